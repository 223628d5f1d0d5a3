// What every byte value of the text sends and how it moves the column.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "tests/decode/decode_util.h"

namespace vwtest {
namespace {

using ::testing::ElementsAreArray;

// What one byte value should do when it opens the text with an x behind it. The x is part of the
// expectation: a byte that takes it as its argument leaves no Char 120, and one that ends the
// paragraph stops before it is reached.
struct ByteEffect {
  std::vector<std::string> lines;  // after the prologue, up to the stop
  uint16_t column;                 // where the line stood at the stop
};

// Each byte stands in "<byte> x 0x11" at the start of the text, with no tab
// stops; every paragraph break asks to stop.
const std::map<int, ByteEffect>& Effects() {
  // Holds just the bytes with an effect of their own; the test works out the rest. The column
  // counts the x too: 0x10 moves two and x one, so 3. After 0x9F the x is an argument, 0x78 - 0x31
  // = 71, and the column stays 0.
  static const std::map<int, ByteEffect> effects = {
      {0x00, {{"Char 120", "Break 1 0"}, 1}},
      {0xFA, {{"Char 120", "Break 1 0"}, 1}},
      {0x01, {{"Char 120", "Break 1 0"}, 1}},  // x is taken literally
      {0x9F, {{"Font 71", "Break 1 0"}, 0}},   // x - 0x31
      {0x04, {{"Property 12 3 0 0", "Char 120", "Break 1 0"}, 1}},
      {0x10, {{"SpecialChar 1", "Char 120", "Break 1 0"}, 3}},  // no stop: +2
      {0x1A, {{"Char 120", "Property 13 144 0 0", "Break 1 0"}, 2}},
      {0x1E, {{"SpecialChar 1", "Char 120", "Break 1 0"}, 2}},
      {0x11, {{"Break 1 0"}, 0}},
      {0x7F, {{"Break 1 0"}, 0}},
      {0xC1, {{"Break 1 0", "SpecialChar 4"}, 0}},
      {0x13, {{"Property 8 2 1 0", "Char 120", "Break 1 0"}, 1}},
      {0xFE, {{"Property 8 4 1 0", "Char 120", "Break 1 0"}, 1}},
      {0x18, {{"Property 8 11 1 0", "Char 120", "Break 1 0"}, 1}},
      {0x19, {{"Property 8 10 1 0", "Char 120", "Break 1 0"}, 1}},
      {0x20, {{"Char 32", "Char 120", "Break 1 0"}, 2}},
      {0xF0, {{"SpecialChar 6", "Char 120", "Break 1 0"}, 2}},
      // "x 0x11" becomes a format line; the text then ends at block 3.
      {0xB3, {{"Spacing 3 240 0 0", "Property 21 0 0 0", "Property 23 0 0 0", "Break 2 0"}, 0}},
      // Block 1 ends at once: the region opens and the text goes on at 1024.
      {0xDE, {{"RegionBegin a00a0000 513 0", "Break 2 0"}, 0}},
  };
  return effects;
}

TEST(ByteCodes, EveryByteValue) {
  int withoutMeaning = 0;
  for (int b = 0; b <= 0xFF; ++b) {
    SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << b);
    ByteEffect expected;
    // The table is asked first, so an entry wins over the general rules below it.
    if (auto it = Effects().find(b); it != Effects().end()) {
      expected = it->second;
    } else if (b >= 0x21 && b <= 0x7E) {
      // A printable byte sends itself and takes one column, and the x takes the second.
      expected = {{"Char " + std::to_string(b), "Char 120", "Break 1 0"}, 2};
    } else {
      expected = {{"Char 120", "Break 1 0"}, 1};  // passed over
      ++withoutMeaning;
    }
    Session s(DocBuilder().Byte(static_cast<uint8_t>(b)).Text("x").Para().EndText().Data());
    ASSERT_EQ(s.Open(), 0);
    // Has to come before the read: the stop at the first break is what leaves the column of that
    // line in docState to compare.
    s.rec.StopAtEveryBreak();
    const auto out = s.Read();
    ASSERT_FALSE(out.aborted);
    EXPECT_EQ(out.result, 0);
    EXPECT_THAT(AfterPrologue(s.rec.Lines()), ElementsAreArray(expected.lines));
    EXPECT_EQ(s.proc->docState.column, expected.column);
  }
  // 256 values less the 19 in the table and the 94 from 0x21 to 0x7E leave 143. A table entry
  // added or dropped outside that range changes this number.
  EXPECT_EQ(withoutMeaning, 143);
}

// The three bytes stand between characters here, so a column they moved would show: a and b alone
// make 2.
TEST(ByteCodes, CarriageReturnLineFeedAndTabAreNothing) {
  Session s(DocBuilder().Text("a\r\n\tb").Para().EndText().Data());
  ASSERT_EQ(s.Open(), 0);
  s.rec.StopAtEveryBreak();
  s.Read();
  EXPECT_THAT(AfterPrologue(s.rec.Lines()), ElementsAreArray({"Char 97", "Char 98", "Break 1 0"}));
  EXPECT_EQ(s.proc->docState.column, 2);
}

// The lines leave out the closing paragraph break, which the test appends; font is the number
// docState holds at the stop, 1 where the text sets none.
struct TwoByteCase {
  const char* name;
  Bytes text;
  std::vector<std::string> lines;
  uint16_t font;
};

// The byte after 0x01 or 0x9F is used up as an argument, even 0x11, so the one break comes from
// the paragraph end added behind the text. Font numbers are 16 bits: 0x30 - 0x31 gives 65535 and
// 0x11 - 0x31 gives 65504.
TEST(ByteCodes, TwoByteCodesAndRuns) {
  const TwoByteCase cases[] = {
      {"literal high byte", {0x01, 0xE9}, {"Char 233"}, 1},
      {"literal paragraph end", {0x01, 0x11}, {"Char 17"}, 1},
      {"literal literal", {0x01, 0x01, 'a'}, {"Char 1", "Char 97"}, 1},
      {"font 2", {0x9F, 0x33}, {"Font 2"}, 2},
      {"font 0", {0x9F, 0x31}, {"Font 0"}, 0},
      {"font below 0x31 wraps", {0x9F, 0x30}, {"Font 65535"}, 65535},
      {"font byte is not interpreted", {0x9F, 0x11, 'a'}, {"Font 65504", "Char 97"}, 65504},
      {"run of zeros", {0x00, 0x00, 0x00, 'A'}, {"Char 65"}, 1},
      {"FA run then zero run", {0xFA, 0xFA, 0x00, 0x00, 'B'}, {"Char 66"}, 1},
      {"run ends at a control byte", {0x00, 0x00, 0x13, 'C'}, {"Property 8 2 1 0", "Char 67"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session s(DocBuilder().Raw(c.text).Para().EndText().Data());
    ASSERT_EQ(s.Open(), 0);
    s.rec.StopAtEveryBreak();
    s.Read();
    auto expected = c.lines;
    expected.push_back("Break 1 0");
    EXPECT_THAT(AfterPrologue(s.rec.Lines()), ElementsAreArray(expected));
    EXPECT_EQ(s.proc->docState.font, c.font);
  }
}

TEST(ByteCodes, AttributeTogglesSwitchOnAndOff) {
  Session s(DocBuilder().Toggle2().Toggle8().Text("a").Toggle2().Toggle16().Toggle4().Para()
                .EndText().Data());
  ASSERT_EQ(s.Open(), 0);
  s.rec.StopAtEveryBreak();
  s.Read();
  EXPECT_THAT(AfterPrologue(s.rec.Lines()),
              ElementsAreArray({"Property 8 2 1 0", "Property 8 11 1 0", "Char 97",
                                "Property 8 2 0 0", "Property 8 10 1 0", "Property 8 4 1 0",
                                "Break 1 0"}));
  // Flag 2 was switched twice and is clear again; the other three, switched once, are still set at
  // the paragraph's end.
  EXPECT_EQ(s.proc->docState.attrs, VW_ATTR_FLAG_4 | VW_ATTR_FLAG_11 | VW_ATTR_FLAG_10);
}

}  // namespace
}  // namespace vwtest
