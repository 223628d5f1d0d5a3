// File names as diagnostics show them: whatever the bytes, one line of
// valid UTF-8 that reads back to one name.
#include "host/batch/diagnostics.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Printable, EscapesWhatIsNotPrintableUtf8) {
  const struct {
    const char* what;
    // A std::string, since one name has a NUL inside and needs its length of 3 given.
    std::string name;
    std::string shown;
  } cases[] = {
      {"plain", "dir/letter.ow", "dir/letter.ow"},
      {"UTF-8 kept", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x84",
       "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x84"},
      {"newline, tab, return", "a\nb\tc\rd", "a\\nb\\tc\\rd"},
      {"escape and delete", "\x1B[31m\x7F", "\\x1b[31m\\x7f"},
      {"NUL inside", std::string("a\0b", 3), "a\\x00b"},
      {"backslash", "a\\nb", "a\\\\nb"},
      {"C1 control", "a\xC2\x85z", "a\\u0085z"},
      {"line separator", "a\xE2\x80\xA8z", "a\\u2028z"},
      {"lone continuation byte", "a\x80z", "a\\x80z"},
      {"Latin-1 byte", "caf\xE9", "caf\\xe9"},
      {"overlong slash", "\xC0\xAF", "\\xc0\\xaf"},
      {"surrogate", "\xED\xA0\x80", "\\xed\\xa0\\x80"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {"cut short at the end", "a\xE2\x82", "a\\xe2\\x82"},
      {"cut short before ASCII", "\xE2\x82z", "\\xe2\\x82z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(owconv::Printable(c.name), c.shown) << c.what;
  }
}

}  // namespace
