// Tab moves, next-stop tabs and hanging-indent tabs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/decode/decode_util.h"

namespace vwtest {
namespace {

using ::testing::ElementsAreArray;

struct TabCase {
  const char* name;
  std::vector<unsigned> stops;  // of the opening format line
  Bytes line;                   // the text before the paragraph end
  uint16_t column;              // where the line stands at its end
};

Bytes Chars(size_t n) { return Bytes(n, 'x'); }
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(Tabs, ColumnAfterTabMoves) {
  const TabCase cases[] = {
      {"first tab to the first stop", {5, 10}, {0x10}, 6},
      {"second tab to the second stop", {5, 10}, {0x10, 0x10}, 11},
      {"past the last stop adds two", {5, 10}, {0x10, 0x10, 0x10}, 13},
      {"a tab at a stop goes to the next", {5, 10}, Cat({Chars(5), {0x10}}), 11},
      {"tab just before a stop", {5}, Cat({Chars(4), {0x10}}), 6},
      {"hanging tab just before a stop", {5}, Cat({Chars(4), {0x1A}}), 6},
      {"hanging tab without a stop adds one", {}, {0x1A}, 1},
      {"next-stop tab then tab", {5, 10}, {0x1E, 0x10}, 11},
      {"next-stop tab moves one column", {5, 10}, {0x1E}, 1},
      // Column 300 is 44 in the low 8 bits: stop 50 is the target, but it
      // lies behind the column, so the tab adds two.
      {"column beyond 255 compares its low byte", {5, 50}, Cat({Chars(300), {0x10}}), 302},
      {"a stop at column 0 is never beyond the column", {0, 3}, {0x10}, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session s(DocBuilder().Opening(FormatLine('-', c.stops)).Raw(c.line).Para().EndText().Data());
    ASSERT_EQ(s.Open(), 0);
    s.rec.StopAtEveryBreak();
    s.Read();
    EXPECT_EQ(s.proc->docState.column, c.column);
  }
}

TEST(Tabs, HangingTabSetsTheParagraphIndent) {
  // Stop 8, column 3: the hanging tab reaches column 9 and sends nothing.
  Session s(DocBuilder().Opening(FormatLine('-', {8})).Text("abc").HangTab().Text("x").Para()
                .Text("y").Para().EndText().Data());
  ASSERT_EQ(s.Open(), 0);
  s.Read();
  EXPECT_THAT(AfterPrologue(s.rec.Lines()),
              ElementsAreArray({"Char 97", "Char 98", "Char 99", "Char 120",
                                "Property 13 1296 0 0", "Break 1 0", "Property 13 0 0 0",
                                "Char 121", "Break 1 0", "Break 2 0"}));
}

TEST(Tabs, InTextFormatLineServesTheNextTabOfTheSameLine) {
  Session s(DocBuilder().Opening(FormatLine('-', {5})).Tab()
                .InTextFormat(FormatLine('2', {3, 20})).Tab().Para().EndText().Data());
  ASSERT_EQ(s.Open(), 0);
  s.rec.StopAtEveryBreak();
  s.Read();
  // After the first tab the column is 6 and the search goes on at place 1
  // of the new stops: 20.
  EXPECT_EQ(s.proc->docState.column, 21);
  EXPECT_EQ(s.proc->docState.rulerPos, 514u);
  EXPECT_THAT(AfterPrologue(s.rec.Lines()),
              ElementsAreArray({"SpecialChar 1", "Spacing 3 480 0 0", "Property 21 0 0 0",
                                "TabStop 432", "TabStop 2880", "Property 23 0 0 0",
                                "SpecialChar 1", "Break 1 0"}));
}

TEST(Tabs, TabIndexCannotOverflowIntoNegativePlaces) {
  // 40,000 next-stop tabs push the search start past every stop; a tab then
  // finds no target and adds two. Reading a place before the stops would be
  // reported by the sanitizers.
  DocBuilder doc;
  doc.Opening(FormatLine('-', {5, 10})).Run(0x1E, 40000).Tab().HangTab().Para().EndText();
  Session s(doc.Data());
  ASSERT_EQ(s.Open(), 0);
  s.rec.StopAtEveryBreak();
  s.Read();
  EXPECT_EQ(s.proc->docState.column, static_cast<uint16_t>(40000 + 2 + 1));
  EXPECT_EQ(s.rec.Count(VW_SO_SPECIAL_CHAR), 40001u);
}

}  // namespace
}  // namespace vwtest
