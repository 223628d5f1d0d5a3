// Recording the place at chunk ends and coming back to it, in any order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <random>

#include "tests/decode/decode_util.h"

namespace vwtest {
namespace {

using ::testing::ElementsAreArray;

Bytes Letter() {
  DocBuilder doc;
  doc.Opening(FormatLine('2', {4, 12, 30}));
  doc.Text("Dear").Tab().Toggle2().Text("Sir").Toggle2().Para();
  doc.HangTab().Text("first point").HangPara().Text("continued").Para();
  doc.Toggle8().Text("under").InTextFormat(FormatLine('3', {6})).Tab().Text("x").Para();
  doc.Toggle16().Prop12().Text("prop").HangParaSpecial().Font(4).Text("font").Para();
  doc.EndBlock().Text("region one").Para().Text("region two").HangPara().EndBlock();
  doc.Text("after").Toggle8().Para().HangTab().Text("h").HangParaSpecial().Text("end").Para();
  return doc.EndText().Data();
}

struct Place {
  uint8_t record[VW_SAVE_SIZE];
  VwDocState state;                 // after the return: what the next chunk starts from
  std::vector<std::string> chunk;   // what the next read sent
};

VwDocState Comparable(VwDocState s) {
  // Only these describe the place; column is set by the next read.
  s.column = 0;
  for (int i = s.tabCount; i < VW_MAX_TABS; ++i) s.tabs[i] = 0;
  return s;
}

TEST(SaveRestore, EveryChunkEndInShuffledOrder) {
  Session s(Letter());
  ASSERT_EQ(s.Open(), 0);
  s.rec.StopAtEveryBreak();
  std::vector<Place> places;
  for (bool ended = false; !ended;) {
    ASSERT_LT(places.size(), 100u);
    Place p;
    ASSERT_EQ(s.filter.VwStreamTell(s.reader, s.proc), 0);
    s.filter.VwGetData(p.record, s.proc);
    p.state = Comparable(s.proc->docState);
    const auto out = s.Read();
    ASSERT_FALSE(out.aborted);
    p.chunk = s.rec.TakeLines();
    ended = p.chunk.back() == "Break 2 0";
    places.push_back(p);
  }
  ASSERT_GT(places.size(), 8u);
  // The first place is the start of the text.
  uint32_t firstPos;
  memcpy(&firstPos, places[0].record, sizeof firstPos);
  EXPECT_EQ(firstPos, 512u);

  std::vector<size_t> order(places.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::mt19937 random(7);
  for (int round = 0; round < 3; ++round) {
    std::shuffle(order.begin(), order.end(), random);
    for (size_t i : order) {
      SCOPED_TRACE(testing::Message() << "place " << i);
      s.filter.VwSetData(places[i].record, s.proc);
      ASSERT_EQ(s.filter.VwStreamSeek(s.reader, s.proc), 0);
      EXPECT_THAT(s.rec.Lines(), ::testing::IsEmpty()) << "a return sends nothing";
      const VwDocState now = Comparable(s.proc->docState);
      EXPECT_EQ(memcmp(&now, &places[i].state, sizeof now), 0);
      s.Read();
      EXPECT_THAT(s.rec.TakeLines(), ElementsAreArray(places[i].chunk));
    }
  }
}

TEST(SaveRestore, RecordRoundTripsUnchanged) {
  Session s(Letter());
  ASSERT_EQ(s.Open(), 0);
  s.rec.StopAtEveryBreak();
  s.Read();
  s.Read();
  s.filter.VwStreamTell(s.reader, s.proc);
  uint8_t a[VW_SAVE_SIZE], b[VW_SAVE_SIZE];
  s.filter.VwGetData(a, s.proc);
  s.filter.VwStreamTell(s.reader, s.proc);  // twice: the same place
  s.filter.VwSetData(a, s.proc);
  s.filter.VwGetData(b, s.proc);
  EXPECT_EQ(memcmp(a, b, sizeof a), 0);
  EXPECT_EQ(memcmp(a, &s.proc->docState, sizeof a), 0);
}

TEST(SaveRestore, RecordInsideTheRegionDecodesAsInside) {
  // A record that says the place lies in the region: stops are ignored
  // from there on, as they are for text reached by decoding.
  Session s(DocBuilder().Text("a").Para().Text("b").Para().Text("c").Para().EndText().Data());
  ASSERT_EQ(s.Open(), 0);
  s.filter.VwStreamTell(s.reader, s.proc);
  VwDocState record = s.proc->docState;
  record.inRegion = 1;
  s.filter.VwSetData(&record, s.proc);
  ASSERT_EQ(s.filter.VwStreamSeek(s.reader, s.proc), 0);
  s.rec.StopAtEveryBreak();
  s.Read();
  EXPECT_THAT(AfterPrologue(s.rec.Compact()),
              ElementsAreArray({"Text \"a\"", "Break 1 0", "Text \"b\"", "Break 1 0", "Text \"c\"",
                                "Break 1 0", "Break 2 0"}));
}

TEST(SaveRestore, PrologueAnnouncesTheRestoredState) {
  Session s(DocBuilder().Opening(FormatLine('H', {3})).Text("abc").Para()
                .InTextFormat(FormatLine('Q', {2, 9})).Text("x").Para().EndText().Data());
  ASSERT_EQ(s.Open(), 0);
  VwDocState record = s.proc->docState;
  record.pos = 528;       // the x after the 11-byte format line
  record.rulerPos = 517;  // its format line
  record.attrs = VW_ATTR_FLAG_2 | VW_ATTR_FLAG_10;
  record.font = 7;
  record.height = 30;
  record.indent = 4;
  record.spacing = 1;  // rebuilt from the format line
  s.filter.VwSetData(&record, s.proc);
  ASSERT_EQ(s.filter.VwStreamSeek(s.reader, s.proc), 0);
  s.rec.StopAtEveryBreak();
  s.Read();
  EXPECT_THAT(s.rec.Lines(),
              ElementsAreArray({"Property 8 2 1 0", "Property 8 4 0 0", "Property 8 11 0 0",
                                "Property 8 10 1 0", "Spacing 3 60 0 0", "Property 13 0 0 0",
                                "Property 12 1 0 0", "Property 21 0 0 0", "TabStop 288",
                                "TabStop 1296", "Property 23 0 0 0", "CharHeight 30", "Font 7",
                                "Char 120", "Break 1 0"}));
  EXPECT_EQ(s.proc->docState.column, 5) << "the line started at the restored indent";
}

TEST(SaveRestore, FormatLineCutByTheEndOfFile) {
  // The record names a format line the file ends inside: 9, the reader is
  // still moved, and the stops stay as they were.
  Session s(DocBuilder().Opening(FormatLine('-', {3})).Text("ab").Data());
  ASSERT_EQ(s.Open(), 0);
  VwDocState record = s.proc->docState;
  record.pos = 513;
  record.rulerPos = 512;  // "ab" and the end of the file: no 0x11
  s.filter.VwSetData(&record, s.proc);
  EXPECT_EQ(s.filter.VwStreamSeek(s.reader, s.proc), 9);
  EXPECT_EQ(s.proc->docState.tabCount, 1);
  s.Read();
  EXPECT_THAT(AfterPrologue(s.rec.Lines()), ElementsAreArray({"Char 98", "Abort 9"}));
}

}  // namespace
}  // namespace vwtest
