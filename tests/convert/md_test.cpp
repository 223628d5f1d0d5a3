// The Markdown writer on its own: what it escapes, how it opens and
// closes emphasis, and which paragraphs make a table. The pandoc check
// (pandoc_check.py) reads its output back; these pin the choices.
#include <gtest/gtest.h>

#include <string>

#include "host/convert/codepage.h"
#include "host/convert/convert.h"
#include "host/convert/output.h"
#include "host/convert/spill.h"
#include "host/convert/writers/md_writer.h"

namespace {

using vwconvert::MarkdownWriter;

// A paragraph per line; '\t' a tab; ^2 ^4 ^a ^b toggle attribute 2, 4,
// 10, 11; ^s a special character.
std::string Markdown(const std::string& script) {
  vwconvert::Output out;
  MarkdownWriter writer(*vwconvert::Codepage::Find("CP437"), {}, out);
  uint16_t on = 0;
  for (size_t i = 0; i < script.size(); ++i) {
    const char c = script[i];
    if (c == '\n') {
      writer.Break(VW_BREAK_PARAGRAPH, 0);
    } else if (c == '\t') {
      writer.SpecialChar(VW_SPECIAL_TAB);
    } else if (c == '^' && script[++i] == 's') {
      writer.SpecialChar(VW_SPECIAL_CHAR);
    } else if (c == '^') {
      const uint32_t a = script[i] == 'a' ? 10 : script[i] == 'b' ? 11 : script[i] - '0';
      on ^= static_cast<uint16_t>(1u << a);
      writer.Property(VW_PROP_ATTRIBUTE, a, (on >> a) & 1, 0);
    } else {
      writer.Char(static_cast<uint8_t>(c));
    }
  }
  writer.Finish(std::nullopt);
  return out.Take();
}

TEST(MarkdownWriter, EscapesWhatWouldReadAsMarkup) {
  const struct {
    const char* text;
    const char* md;
  } kCases[] = {
      {"# x", "\\# x"},
      {"a # b", "a # b"},
      {"- x", "\\- x"},
      {"+ x", "\\+ x"},
      {"=", "\\="},
      {"1. x", "1\\. x"},
      {"123456789) x", "123456789\\) x"},
      {"1234567890. x", "1234567890. x"},  // ten digits number no list
      {"x 1. y", "x 1. y"},
      {"> *a* _b_ `c` [d] <e> & ~f~ |g| \\",
       "\\> \\*a\\* \\_b\\_ \\`c\\` \\[d\\] \\<e\\> & \\~f\\~ \\|g\\| \\\\"},
      {"a:b@c $d", "a\\:b\\@c \\$d"},
      // Before a space or the line's end, these are no markup.
      {"Note: a & b $ c @ d end:", "Note: a & b $ c @ d end:"},
      {"&amp; $x$ a@b.c http://w", "\\&amp; \\$x$ a\\@b.c http\\://w"},
      {": x", "\\: x"},  // a line's first character is markup before a space too
      {"a:\tb", "a:&#9;b"},
      {"www.x and w.", "www\\.x and w\\."},
      {"  two", "&#32; two"},
      {"a  b   c", "a&#32; b&#32;&#32; c"},
      {"end ", "end&#32;"},
      {"\tlead", "&#9;lead"},
      {"", ""},
      {"^s", "\xC2\xB7"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Markdown(std::string(c.text) + "\n"), std::string(c.md) + "\n") << c.text;
  }
}

TEST(MarkdownWriter, EmphasisOpensAndClosesAsMeant) {
  const struct {
    const char* text;
    const char* md;
  } kCases[] = {
      {"a ^2b^2 c", "a **b** c"},
      {"a ^4b^4 c", "a *b* c"},
      {"^ax^a ^by^b", "~~x~~ <u>y</u>"},
      {"in^2si^2de", "i&#110;**si**de"},
      {"(^2.^2)", "(**.**)"},
      // Bold inside italic and after it: '_' where '*' would touch '*'.
      {"^4a ^2b^2^4", "*a __b__*"},
      {"^2a^2^4b^4", "**a**_b_"},
      // A space at a run's edge is an entity, and so is a letter where
      // the run would otherwise not open (here, or once the character
      // after it became one).
      {"a^2 b^2", "&#97;**&#32;b**"},
      {"x^2.y^2", "&#120;**.y**"},
      // Carried into the next paragraph and across cells.
      {"^2a\nb^2", "**a**\n\n**b**"},
      // Before markup and a space or the end, a colon is no markup either.
      {"^2Note:^2 x ^4y:^4", "**Note:** x *y:*"},
      {"^2a:^2b", "**a\\:**&#98;"},
      {"^2a\tb\nc\td^2", "| **a** | **b** |\n| --- | --- |\n| **c** | **d** |"},
      // Each cell closes what it opened, whatever the cell before it had.
      {"^2a\t^4b\t^2c^4\nd\te\t f.",
       "| **a** | **_b_** | *c* |\n| --- | --- | --- |\n| d | e | &#32;f. |"},
      {"^2a \tb:\t^4.\n^2cc\t((\t^4d",
       "| **a&#32;** | **b:** | **_._** |\n| --- | --- | --- |\n| *cc* | *((* | d |"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Markdown(std::string(c.text) + "\n"), std::string(c.md) + "\n") << c.text;
  }
}

// Without stops a tab goes two cells on, so "a\t" and "cd\t" end their
// tabs at different columns.
TEST(MarkdownWriter, TabsLinedUpInTwoRowsOrMoreMakeATable) {
  const struct {
    const char* text;
    const char* md;
  } kCases[] = {
      {"a\tb\nc\td\ne\tf", "| a | b |\n| --- | --- |\n| c | d |\n| e | f |"},
      {"a\tb", "a&#9;b"},
      {"a\tb\ncd\te", "a&#9;b\n\ncd&#9;e"},
      {"a\tb\tc\nd\te", "a&#9;b&#9;c\n\nd&#9;e"},
      {"\ta\n\tb", "&#9;a\n\n&#9;b"},  // an indent, not a cell
      {"a\tb\nc\td\nplain", "| a | b |\n| --- | --- |\n| c | d |\n\nplain"},
      {"x|\t\\\nzz\t ", "| x\\| | \\\\ |\n| --- | --- |\n| zz | &#32; |"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Markdown(std::string(c.text) + "\n"), std::string(c.md) + "\n") << c.text;
  }
}

// A first row longer than a spill's memory waits in its file, and its
// tabs become cell borders on the way out.
TEST(MarkdownWriter, HeldRowsPastTheSpillsMemory) {
  const std::string cell(vwconvert::Spill::kMemoryBytes + 100, 'x');
  const std::string md = Markdown(cell + "\ty\n" + cell + "\tz\n");
  EXPECT_EQ(md, "| " + cell + " | y |\n| --- | --- |\n| " + cell + " | z |\n");
}

// A paragraph's tabs are held as a row's cell borders and written again
// on the way out: wherever the held pieces end, in memory or in the
// file, and past the tabs a row may have.
TEST(MarkdownWriter, TabsOfAParagraphThatIsNoRow) {
  constexpr size_t kPiece = size_t{64} << 10, kMemory = vwconvert::Spill::kMemoryBytes;
  for (size_t n : {kPiece - 2, kPiece - 1, kPiece, kMemory - 1, kMemory + kPiece - 1}) {
    const std::string text(n, 'x');
    const std::string md = Markdown(text + "\ty\tz\n");
    EXPECT_EQ(md.compare(0, n, text), 0) << n;
    EXPECT_EQ(md.substr(n), "&#9;y&#9;z\n") << n;
  }
  std::string many, written;
  for (size_t i = 0; i <= MarkdownWriter::kMostTableColumns; ++i) {
    many += "a\t";
    written += "a&#9;";
  }
  EXPECT_EQ(Markdown(many + "\n" + many + "\n"), written + "\n\n" + written + "\n");
}

// The most a document byte can make (the format table's mostBytesPerByte): a table's first
// row of one-character cells, each character one that must be an entity,
// with every attribute closed before each tab and opened after it. Each
// script character but '^' is one byte of the document, as is each toggle.
TEST(MarkdownWriter, TheWorstByteStaysWithinTheBound) {
  std::string row;
  for (size_t i = 0; i + 1 < MarkdownWriter::kMostTableColumns; ++i) row += "\xDB\t";
  const std::string script = "^2^4^a^b" + row + "\n" + row + "\n";
  const size_t documentBytes = script.size() - 4;
  const double perByte = static_cast<double>(Markdown(script).size()) / documentBytes;
  const double bound = vwrequest::RowOf(vwconvert::Format::kMarkdown).mostBytesPerByte;
  EXPECT_LE(perByte, bound);
  EXPECT_GT(perByte, bound - 4) << "the bound is far above the worst case";
}

}  // namespace
