// The file name a client gives in a Content-Disposition, as each client
// writes it: kept as data, and a name that could climb out of a folder or
// end early for a C reader refused.
#include "serve/content_disposition.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace owserve {
namespace {

using namespace std::string_literals;

TEST(ContentDisposition, FileNameAsClientsWriteIt) {
  const struct {
    std::string value;
    std::optional<std::string> name;
  } cases[] = {
      {"attachment; filename=letter.ow", "letter.ow"},
      {"attachment; filename=\"region notes.ow\"", "region notes.ow"},
      {"form-data; name=\"file\"; filename=\"a\\\"b.ow\"", "a\"b.ow"},
      {"inline;filename = \"x.ow\" ", "x.ow"},
      // The extended name wins, wherever it stands.
      {"attachment; filename*=UTF-8''r%C3%A9gion.ow; filename=\"region.ow\"", "r\u00e9gion.ow"},
      {"attachment; filename=\"region.ow\"; FILENAME*=utf-8'en'r%C3%A9gion.ow", "r\u00e9gion.ow"},
      {"attachment; filename*=ISO-8859-1''r%E9gion.ow", "r\u00e9gion.ow"},
      // One that cannot be read leaves the plain one.
      {"attachment; filename*=UTF-8''bad%G1; filename=plain.ow", "plain.ow"},
      {"attachment; filename*=KOI8-R''x; filename=plain.ow", "plain.ow"},
      {"attachment; filename*=UTF-8''a%00b", "a\0b"s},
      {"attachment", std::nullopt},
      {"attachment; name=\"file\"", std::nullopt},
      {"attachment; filename=\"never closed", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(DispositionFileName(c.value), c.name) << c.value;
}

TEST(ContentDisposition, NamesThatAreRefused) {
  const struct {
    std::string name;
    bool refused;
  } cases[] = {
      {"letter.ow", false},
      {"notes/letter.ow", false},
      {"..letter.ow", false},
      {"letter..ow", false},
      {"", false},
      {"..", true},
      {"../letter.ow", true},
      {"a/../b.ow", true},
      {"a\\..\\b.ow", true},
      {"a/..", true},
      {"a\0b.ow"s, true},
  };
  for (const auto& c : cases) EXPECT_EQ(NameRefusal(c.name) != nullptr, c.refused) << c.name;
}

}  // namespace
}  // namespace owserve
