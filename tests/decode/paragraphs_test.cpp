// Paragraph ends: the three kinds, hanging indents, property 12, stops and
// the break routine's answers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/decode/decode_util.h"

namespace vwtest {
namespace {

using ::testing::ElementsAreArray;

// "abc", a hanging tab to the stop at 8 (column 9), "x", then the end byte.
DocBuilder HangingLine(uint8_t end) {
  DocBuilder doc;
  doc.Opening(FormatLine('-', {8})).Text("abc").HangTab().Text("x").Byte(end);
  return doc;
}

// The hanging tab sends nothing when it is met. The indent is announced just before the break, as
// column 9 x 144 = 1296, and is set back to 0 after it.
TEST(Paragraphs, HangingIndentByEndKind) {
  struct Case {
    uint8_t end;
    bool stop;
    std::vector<std::string> lines;  // after "abcx"
    uint16_t indentAfter;            // in the state when the call returned
    uint16_t nextColumn;             // where the next line starts
  };
  // After 0x11 the next line starts at column 0, after 0x7F and 0xC1 at 9. A stopping answer takes
  // effect only after SpecialChar 4. The closing property 13 is then missing here, because the
  // next chunk's prologue sends it.
  const Case cases[] = {
      {0x11, false, {"Property 13 1296 0 0", "Break 1 0", "Property 13 0 0 0"}, 0, 0},
      {0x11, true, {"Property 13 1296 0 0", "Break 1 0"}, 0, 0},
      {0x7F, false, {"Property 13 1296 0 0", "Break 1 0", "Property 13 0 0 0"}, 0, 9},
      {0x7F, true, {"Property 13 1296 0 0", "Break 1 0"}, 9, 9},
      {0xC1, false,
       {"Property 13 1296 0 0", "Break 1 0", "SpecialChar 4", "Property 13 0 0 0"}, 0, 9},
      {0xC1, true, {"Property 13 1296 0 0", "Break 1 0", "SpecialChar 4"}, 9, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "end 0x" << std::hex << int{c.end} << " stop " << c.stop);
    // The next line is "y" and a stopping 0x11, so its end shows its column.
    Session s(HangingLine(c.end).Text("y").Para().Text("z").Para().EndText().Data());
    ASSERT_EQ(s.Open(), 0);
    // The first answer decides whether the call goes on past the hanging line. The second stops
    // after "y", in the same call or in the next one.
    s.rec.QueueBreakAnswers({c.stop ? 1 : 0, 1});
    s.Read();
    auto lines = AfterPrologue(s.rec.TakeLines());
    std::vector<std::string> expected = {"Char 97", "Char 98", "Char 99", "Char 120"};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    if (!c.stop) expected.insert(expected.end(), {"Char 121", "Break 1 0"});
    EXPECT_THAT(lines, ElementsAreArray(expected));
    if (c.stop) {
      EXPECT_EQ(s.proc->docState.indent, c.indentAfter);
      s.Read();  // the next line, up to its stopping 0x11
    }
    // The 1 added is the "y" itself: a line that starts at 9 ends at 10, one that starts at 0 ends
    // at 1.
    EXPECT_EQ(s.proc->docState.column, c.nextColumn + 1);
    // The hanging indent serves one line only: the line after starts at 0.
    s.rec.StopAtEveryBreak();
    s.Read();
    EXPECT_EQ(s.proc->docState.column, 1) << "line after the next";
  }
}

TEST(Paragraphs, PropertyTwelveEndsWithItsLine) {
  for (uint8_t end : {uint8_t{0x11}, uint8_t{0x7F}, uint8_t{0xC1}}) {
    SCOPED_TRACE(testing::Message() << "end 0x" << std::hex << int{end});
    Session s(DocBuilder().Prop12().Text("A").Byte(end).Text("B").Para().EndText().Data());
    ASSERT_EQ(s.Open(), 0);
    // The first break must not stop, or the return of property 12 to 1 would not show before "B"
    // in this chunk.
    s.rec.QueueBreakAnswers({0, 1});
    s.Read();
    std::vector<std::string> expected = {"Property 12 3 0 0", "Char 65", "Break 1 0"};
    if (end == 0xC1) expected.push_back("SpecialChar 4");
    expected.insert(expected.end(), {"Property 12 1 0 0", "Char 66", "Break 1 0"});
    EXPECT_THAT(AfterPrologue(s.rec.Lines()), ElementsAreArray(expected));
  }
}

TEST(Paragraphs, BreakAnswerStopsOnLowSixteenBitsOfOne) {
  struct Case {
    int32_t answer;
    bool stops;
  };
  // Only the low 16 bits are compared with 1: 0x00010001 gives 1 and stops, while 0xFFFF0002 gives
  // 2 and -1 gives 0xFFFF, so both run on.
  const Case cases[] = {{1, true},          {0x00010001, true}, {int32_t(0xFFFF0001), true},
                        {0, false},         {2, false},         {0x00010000, false},
                        {int32_t(0xFFFF0002), false}, {-1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "answer 0x" << std::hex << c.answer);
    Session s(DocBuilder().Text("AB").Para().Text("C").Para().EndText().Data());
    ASSERT_EQ(s.Open(), 0);
    s.rec.QueueBreakAnswers({c.answer});
    const auto out = s.Read();
    EXPECT_EQ(out.result, 0);
    std::vector<std::string> expected = {"Char 65", "Char 66", "Break 1 0"};
    if (!c.stops) expected.insert(expected.end(), {"Char 67", "Break 1 0", "Break 2 0"});
    EXPECT_THAT(AfterPrologue(s.rec.Lines()), ElementsAreArray(expected));
    if (c.stops) {
      s.filter.VwStreamTell(s.reader, s.proc);
      EXPECT_EQ(s.proc->docState.pos, 515u) << "just after the 0x11";
    }
  }
}

TEST(Paragraphs, StopsAreIgnoredInsideTheRegion) {
  // Block 1 is "A", its end opens the region; block 2 holds two paragraphs.
  Session s(DocBuilder().Text("A").Para().EndBlock().Text("B").Para().Text("C").HangPara()
                .EndBlock().Text("D").Para().EndText().Data());
  ASSERT_EQ(s.Open(), 0);
  // Every break asks for a stop, yet the second read runs through "B" and "C" and returns after
  // "D", the first break outside the region.
  s.rec.StopAtEveryBreak();
  s.Read();
  EXPECT_THAT(AfterPrologue(s.rec.TakeLines()), ElementsAreArray({"Char 65", "Break 1 0"}));
  s.Read();
  EXPECT_THAT(AfterPrologue(s.rec.TakeLines()),
              ElementsAreArray({"RegionBegin a00a0000 515 0", "Char 66", "Break 1 0", "Char 67",
                                "Break 1 0", "RegionEnd a00a0000 ffffffff", "Char 68",
                                "Break 1 0"}));
  // The flag has to be cleared before "D", since the stop after it would otherwise be ignored like
  // those inside the region.
  EXPECT_EQ(s.proc->docState.inRegion, 0);
}

TEST(Paragraphs, AnAbortThatReturnsEndsTheCall) {
  Session s(DocBuilder().Text("AB").Data());
  ASSERT_EQ(s.Open(), 0);
  s.rec.SetAbortMode(Recorder::AbortMode::kReturn);
  const auto out = s.Read();
  // The abort routine came back to the decoder, so the read ends by a normal return and the 9
  // arrives as its result.
  EXPECT_FALSE(out.aborted);
  EXPECT_EQ(out.result, 9);
  EXPECT_EQ(s.rec.Lines().back(), "Abort 9");
  // A second abort would mean that decoding went on after the first had returned.
  EXPECT_EQ(s.rec.Count(VW_SO_ABORT), 1u);
}

}  // namespace
}  // namespace vwtest
