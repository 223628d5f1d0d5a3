// The tables hold together (every name names one format, every extension
// chooses one), and the parsers' edges that no surface reaches easily: a
// number past 64 bits, a size's suffixes, a refusal that leaves the
// request as it was.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "host/request/request.h"
#include "host/request/result.h"

namespace {

using vwrequest::Format;
using vwrequest::FormatRow;

TEST(FormatTable, EveryNameAndExtensionBelongsToOneFormat) {
  // One set holds the aliases and the full names together, so an alias equal to some row's name,
  // its own included, fails just as a repeated alias does: insert's second is false for a value
  // already there.
  std::set<std::string> names, extensions;
  for (const FormatRow& row : vwrequest::kFormats) {
    SCOPED_TRACE(std::string(row.name));
    EXPECT_TRUE(row.extensions[0].starts_with(".")) << "its outputs' extension";
    for (std::string_view name : row.aliases) {
      // Empty entries are passed over, as two rows with a spare slot would otherwise count as
      // sharing the name "".
      if (name.empty()) continue;
      EXPECT_TRUE(names.insert(std::string(name)).second) << name;
      EXPECT_EQ(vwrequest::FormatNamed(name, vwrequest::FormatNames::kAll), row.format);
    }
    EXPECT_TRUE(names.insert(std::string(row.name)).second);
    for (std::string_view ext : row.extensions) {
      if (ext.empty()) continue;
      EXPECT_TRUE(extensions.insert(std::string(ext)).second) << ext;
      // The index is --index's: no output name asks for it.
      EXPECT_EQ(vwrequest::FormatOfOutputName("out" + std::string(ext)),
                row.selectable ? std::optional(row.format) : std::nullopt)
          << ext;
    }
  }
}

TEST(FormatTable, AnOutputNameChoosesByItsLastExtensionOnly) {
  const struct {
    const char* path;
    std::optional<Format> format;
  } cases[] = {
      {"LETTER.HTM", Format::kHtml},  // in any case, as names of one case have them
      {"letter.Markdown", Format::kMarkdown},
      {".md", std::nullopt},  // a name that is only the extension
      {"dir/.MD", std::nullopt},
      {"dir/.markdown", std::nullopt},
      {"letter.md.txt", Format::kText},
      {"letter.txt.md", Format::kMarkdown},
      {"a/b.c/letter.xhtml", Format::kHtml},
      {"letter.htmx", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(vwrequest::FormatOfOutputName(c.path), c.format) << c.path;
}

TEST(Parsers, RefuseAtTheirEdges) {
  uint64_t n = 7;
  const struct {
    const char* text;
    const char* reason;  // empty: taken
  } counts[] = {
      {"1", ""},
      {"256", ""},
      {"0", "'0' (1 to 256)"},
      {"", "'' (a whole number from 1 to 256)"},
      {"-4", "'-4' (a whole number from 1 to 256)"},
      {"5 ", "'5 ' (a whole number from 1 to 256)"},
      {"0x10", "'0x10' (a whole number from 1 to 256)"},
      {"99999999999999999999999", "'99999999999999999999999' (1 to 256)"},
  };
  // The two reasons tell two failures apart: text that is not digits throughout gets the
  // whole-number one, while 0 and the long run of nines are numbers outside 1 to 256 and get the
  // shorter one.
  for (const auto& c : counts) EXPECT_EQ(vwrequest::ParseCount(c.text, 1, 256, &n), c.reason);

  const struct {
    const char* text;
    uint64_t size;  // 0: refused
  } sizes[] = {
      {"100", 100},
      {"64K", 64 << 10},
      {"64k", 64 << 10},
      {"10M", 10 << 20},
      {"4G", 4ull << 30},
      {"1T", 1ull << 40},
      {"0", 0},
      {"K", 0},
      {"64m", 64 << 20},
      {"64MiB", 64 << 20},
      {"64MB", 64 << 20},
      {"2gib", 2ull << 30},
      {"1.5G", 0},
      {"64 M", 0},
      {"64MiBs", 0},
      {"64Mi", 0},
      {"64iB", 0},
      {"64B", 0},
      {"5MM", 0},
      {"16777216T", 0},
      {"16777215T", 16777215ull << 40},
  };
  // The last two rows sit on either side of 64 bits: 16777216T is 2^24 times 2^40, which is 2^64
  // and one too many for a uint64_t, while 16777215T is 2^64 minus 2^40 and fits.
  for (const auto& c : sizes) {
    // Fresh for each row, so a parser that took the text without storing a value would fail the
    // comparison below, where the expected size is never zero.
    uint64_t size = 0;
    const vwrequest::Refusal why = vwrequest::ParseSize(c.text, &size);
    // Zero can stand for refused because the text "0" is itself refused, so no accepted row needs
    // it as a size.
    if (c.size == 0) {
      EXPECT_EQ(why, "'" + std::string(c.text) +
                         "' (bytes, or a whole number with K, M, G or T, as 64M, 64m, "
                         "64MiB or 64MB, all powers of 1024)");
    } else {
      EXPECT_EQ(why, "") << c.text;
      EXPECT_EQ(size, c.size) << c.text;
    }
  }
}

TEST(Parsers, ARefusedFieldLeavesTheRequestAsItWas) {
  vwrequest::ConversionRequest request;
  ASSERT_EQ(vwrequest::SetField(&request, "format", "Markdown"), "");
  ASSERT_EQ(vwrequest::SetField(&request, "font", "3=Serif"), "");
  // The refusals all strike the same request, and the checks after the loop see what they leave
  // together. The font row aims at key 3, which already holds Serif, so clearing or replacing the
  // entry before the name is judged would show.
  for (auto [field, text] : {std::pair{"format", "pdf"},
                             {"encoding", "UTF-8"},
                             {"layout", "yes"},
                             {"from", "abc"},
                             {"font", "3=\x01"},
                             {"colour", "red"}}) {
    EXPECT_NE(vwrequest::SetField(&request, field, text), "") << field;
  }
  EXPECT_EQ(request.format, Format::kMarkdown);
  // This test sets no valid encoding, so the refused UTF-8 must leave the one a new request starts
  // with.
  EXPECT_EQ(request.codepage, vwrequest::DefaultEncoding());
  EXPECT_FALSE(request.layout);
  EXPECT_FALSE(request.from);
  EXPECT_EQ(request.fonts, (std::map<uint32_t, std::string>{{3, "Serif"}}));
}

TEST(Endings, EachHasOneNameAndOneKey) {
  std::set<std::string_view> names, keys;
  for (const vwrequest::EndingRow& row : vwrequest::kEndings) {
    EXPECT_TRUE(names.insert(row.name).second) << row.name;
    EXPECT_TRUE(keys.insert(row.key).second) << row.key;
    // A key is a single word: npos means that no space was found in it.
    EXPECT_EQ(row.key.find(' '), std::string_view::npos) << row.key;
  }
}

}  // namespace
