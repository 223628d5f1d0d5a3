// The writers that take their characters in runs (Chars) write what they
// write taking them one by one (Char): spaces at a text's ends and two
// together, escapes, tabbed cells, styles, and a paragraph that outgrows
// the spill's memory with a text element ending on either side of it.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/convert/codepage.h"
#include "host/convert/output.h"
#include "host/convert/spill.h"
#include "host/convert/writers/html_writer.h"
#if CHAR_RUNS_PACKAGES
#include "host/convert/writers/document_writer.h"
#include "host/convert/writers/docx_writer.h"
#include "host/convert/writers/odt_writer.h"
#endif

namespace {

using vwconvert::Output;

const vwconvert::Codepage& Cp437() {
  return *vwconvert::Codepage::Find("CP437");
}

// '\t' a tab, '~' a special character, '|' a paragraph's break, ^2 and ^4
// toggle attribute 2 and 4; other bytes are characters. With `piece` 0
// each character goes to Char; otherwise a row of them goes to Chars in
// pieces of at most that many.
template <class Writer>
void Feed(Writer& writer, const std::string& script, size_t piece) {
  std::string row;
  const auto deliver = [&] {
    for (size_t at = 0; at < row.size(); at += piece) {
      const size_t n = std::min(piece, row.size() - at);
      writer.Chars(reinterpret_cast<const uint8_t*>(row.data() + at), n);
    }
    row.clear();
  };
  uint16_t on = 0;
  for (size_t i = 0; i < script.size(); ++i) {
    const char c = script[i];
    if (c != '\t' && c != '~' && c != '|' && c != '^') {
      if (piece == 0) {
        writer.Char(static_cast<uint8_t>(c));
      } else {
        row += c;
      }
      continue;
    }
    deliver();
    if (c == '\t') {
      writer.SpecialChar(VW_SPECIAL_TAB);
    } else if (c == '~') {
      writer.SpecialChar(VW_SPECIAL_CHAR);
    } else if (c == '|') {
      writer.Break(VW_BREAK_PARAGRAPH, 0);
    } else {
      const uint32_t a = static_cast<uint32_t>(script[++i] - '0');
      on ^= static_cast<uint16_t>(1u << a);
      writer.Property(VW_PROP_ATTRIBUTE, a, (on >> a) & 1, 0);
    }
  }
  deliver();
}

std::string Html(const std::string& script, size_t piece) {
  Output out;
  {
    vwconvert::HtmlWriter writer(Cp437(), {"x", "CP437"}, out);
    Feed(writer, script, piece);
    writer.Finish(std::nullopt);
  }
  return out.Take();
}

#if CHAR_RUNS_PACKAGES
template <class Format>
std::string Package(const std::string& script, size_t piece) {
  static const Format format;
  static const vwconvert::FontFamilies fonts;
  Output out;
  {
    vwconvert::DocumentWriter writer(format, Cp437(), {"x", "CP437"}, fonts,
                                     vwrequest::PaperOf(vwrequest::kPapers[0].paper), out);
    Feed(writer, script, piece);
    EXPECT_EQ(writer.Finish(std::nullopt), "");
  }
  return out.Take();
}
#endif

// `lead` characters, then a styled text element of words that ends
// `tail` bytes before the spill's memory is full (or past it, negative),
// then more words in the paragraph.
std::string AcrossTheBound(long tail) {
  const long words = 40 * 8;  // "abcdefg " forty times, two spaces once
  const long lead = static_cast<long>(vwconvert::Spill::kMemoryBytes) - tail - words - 400;
  std::string script(static_cast<size_t>(lead), 'x');
  script += "^2";
  for (int i = 0; i < 40; ++i) script += i == 20 ? "abcdef  " : "abcdefg ";
  script += "^2";
  for (int i = 0; i < 200; ++i) script += "word ";
  return script + "|";
}

TEST(CharRuns, WriteWhatCharactersOneByOneWrite) {
  std::vector<std::string> scripts = {
      "one two three|",
      " lead|trail |two  together|   |",
      "escapes & < > \" ' \x82\xE9|",
      "x\ty\t^2z\t^4w w\t^2^4last|",
      "a~b c~|~|",
      "^2styled  start^2plain^4 ^4 end|",
  };
  for (const long tail : {600L, 300L, 40L, 8L, -200L}) scripts.push_back(AcrossTheBound(tail));
  struct Writer {
    const char* name;
    std::function<std::string(const std::string&, size_t)> write;
  };
  std::vector<Writer> writers = {{"html", Html}};
#if CHAR_RUNS_PACKAGES
  writers.push_back({"odt", Package<vwconvert::OdtFormat>});
  writers.push_back({"docx", Package<vwconvert::DocxFormat>});
#endif
  for (const Writer& w : writers) {
    for (size_t s = 0; s < scripts.size(); ++s) {
      const std::string each = w.write(scripts[s], 0);
      for (const size_t piece : {1u, 3u, 256u}) {
        EXPECT_TRUE(w.write(scripts[s], piece) == each)
            << w.name << " script " << s << " piece " << piece;
      }
    }
  }
}

}  // namespace
