// Opening a document, its format lines, the section, and the entry table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string.h>

#include "tests/decode/decode_util.h"

namespace vwtest {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// One opening line and what opening must make of it: a code byte at column 0, then one byte per
// column, where 0x10 marks a stop, up to a closing 0x11.
struct FormatLineCase {
  const char* name;
  Bytes line;  // the opening format line, as it stands at offset 0
  int32_t result;
  uint16_t spacing;
  std::vector<uint8_t> tabs;
  uint32_t next;  // offset after the line: what a parse that ended consumed
};

std::vector<uint8_t> Tabs(const VwDocState& s) {
  return {s.tabs, s.tabs + (s.tabCount > 0 ? s.tabCount : 0)};
}

TEST(FormatLines, OpeningLine) {
  // More markers than a line can hold. The 251st stands at column 251, so the line ends there
  // without a 0x11, after 252 bytes with the code byte.
  Bytes many(1, '-');
  for (int i = 0; i < 300; ++i) many.push_back(0x10);
  many.push_back(0x11);
  std::vector<uint8_t> first251;
  for (int c = 1; c <= 251; ++c) first251.push_back(static_cast<uint8_t>(c));
  // The only marker stands at column 299, too large for a one-byte entry: 299 - 256 = 43. The 0x11
  // is byte 300, so the line ends at offset 301.
  Bytes wide(300, '-');
  wide[0] = 'W';
  wide[299] = 0x10;
  wide.push_back(0x11);

  // The code byte is also column 0, so a 0x10 there leaves the spacing at 240 and sets a stop at
  // 0. In a cut line the marker already read does not show in the stops, but the spacing of 480
  // from the '2' stands.
  const FormatLineCase cases[] = {
      {"end byte alone", {0x11}, 0, 240, {}, 1},
      {"spacing 2 and a stop at column 1", {'2', 0x10, 0x11}, 0, 480, {1}, 3},
      {"spacing 3", {'3', 0x11}, 0, 720, {}, 2},
      {"spacing H", {'H', 0x11}, 0, 120, {}, 2},
      {"spacing Q", {'Q', 0x11}, 0, 60, {}, 2},
      {"spacing W", {'W', 0x11}, 0, 360, {}, 2},
      {"lower case is no code", {'h', 0x11}, 0, 240, {}, 2},
      {"a marker as the code byte", {0x10, 0x11}, 0, 240, {0}, 2},
      {"stops in the order of their markers", FormatLine('-', {5, 10, 20}), 0, 240, {5, 10, 20}, 22},
      {"the 251st marker ends the line", many, 0, 240, first251, 252},
      {"columns past 255 keep their low byte", wide, 0, 360, {43}, 301},
      {"file ends inside the line", {'2', 0x10, '-'}, 9, 480, {}, 0},
      {"empty file", {}, 9, 240, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = c.line;
    // Past the line the text starts with "<" so the parse's end shows.
    if (c.result == 0) {
      // The file has to reach offset 512, where opening puts the reader. The 'E' marks the first
      // byte after the line, and the 0x11 gives the later read a break to stop at.
      bytes.resize(c.next + 1 > 513 ? c.next + 1 : 513, 0);
      bytes[c.next] = 'E';
      bytes[512] = 0x11;
    }
    Session s(bytes);
    VwFileInfo info;
    ASSERT_EQ(s.Open(&info), c.result);
    EXPECT_EQ(s.proc->docState.spacing, c.spacing);
    EXPECT_THAT(Tabs(s.proc->docState), ElementsAreArray(c.tabs));
    EXPECT_THAT(s.rec.Lines(), IsEmpty()) << "opening sends nothing";
    // The reader stands at the text whatever the parse found.
    s.filter.VwStreamTell(s.reader, s.proc);
    EXPECT_EQ(s.proc->docState.pos, 512u);
    // A cut line has no end to go to. At 512 the 0x11 would have overwritten the 'E'.
    if (c.result == 0 && c.next != 512) {
      // Reading the line again from a record lands just past it.
      VwDocState record = s.proc->docState;
      // The copied rulerPos is still 0, the opening line, so the seek parses that line again and
      // leaves the reader at pos.
      record.pos = c.next;
      s.filter.VwSetData(&record, s.proc);
      ASSERT_EQ(s.filter.VwStreamSeek(s.reader, s.proc), 0);
      s.rec.StopAtEveryBreak();
      s.Read();
      EXPECT_EQ(AfterPrologue(s.rec.Lines()).front(), "Char 69");
    }
  }
}

// A stop is sent as its column times 144: 2 gives 288 and 4 gives 576. The spacing goes first,
// then the stops between properties 21 and 23.
TEST(FormatLines, AnnouncedOnceAfterTheWholeInTextLine) {
  Session s(DocBuilder().InTextFormat(FormatLine('Q', {2, 4})).Text("a").Para().EndText().Data());
  ASSERT_EQ(s.Open(), 0);
  s.rec.StopAtEveryBreak();
  s.Read();
  EXPECT_THAT(AfterPrologue(s.rec.Lines()),
              ElementsAre("Spacing 3 60 0 0", "Property 21 0 0 0", "TabStop 288", "TabStop 576",
                          "Property 23 0 0 0", "Char 97", "Break 1 0"));
}

TEST(FormatLines, InTextLineCutByTheEndOfFile) {
  // Nothing is announced for the line and the stop count stays, but the
  // marker read before the end has taken the first place: the stop at 7
  // is announced as one at 1.
  Session s(DocBuilder().Opening(FormatLine('-', {7})).InTextFormat({'2', 0x10, '-'}).Data());
  ASSERT_EQ(s.Open(), 0);
  const auto out = s.Read();
  EXPECT_TRUE(out.aborted);
  EXPECT_THAT(AfterPrologue(s.rec.Lines()),
              ElementsAre("Property 21 0 0 0", "TabStop 144", "Property 23 0 0 0", "Abort 9"));
  // The old count of 1 is used with the overwritten entry, so 1 x 144 = 144 is sent, where the
  // intact stop would give 7 x 144 = 1008. The new spacing is not sent.
  EXPECT_EQ(s.proc->docState.tabCount, 1);
}

TEST(Open, StateAndFileInformation) {
  Session s(DocBuilder().Opening(FormatLine('3', {4})).Text("x").Data());
  // Whatever the block held before is cleared.
  memset(&s.proc->docState, 0x5A, sizeof s.proc->docState);
  VwFileInfo info;
  memset(&info, 0xEE, sizeof info);
  ASSERT_EQ(s.Open(&info), 0);
  const VwDocState& st = s.proc->docState;
  // Opening leaves pos at 0 although the reader stands at 512; VwStreamTell stores the position.
  EXPECT_EQ(st.pos, 0u);
  EXPECT_EQ(st.rulerPos, 0u);
  EXPECT_EQ(st.spacing, 720);
  EXPECT_EQ(st.font, 1);
  EXPECT_EQ(st.inRegion, 0);
  EXPECT_EQ(st.attrs, 0);
  EXPECT_EQ(st.indent, 0);
  EXPECT_EQ(st.height, 24);
  EXPECT_EQ(st.column, 0);
  EXPECT_EQ(st.tabCount, 1);
  for (size_t i = 1; i < VW_MAX_TABS; ++i) ASSERT_EQ(st.tabs[i], 0) << i;
  EXPECT_EQ(st.reserved[0] | st.reserved[1] | st.reserved[2] | st.reserved[3], 0);

  const uint8_t* b = reinterpret_cast<const uint8_t*>(&info);
  EXPECT_THAT(Bytes(b, b + 8), ElementsAre(0x78, 0, 0, 0, 0, 1, 1, 0));
  // Bytes 8 to 23 keep the fill. The name takes 13 bytes from offset 24, its terminating null
  // included, so the untouched rest starts at 37.
  EXPECT_THAT(Bytes(b + 8, b + 24), ::testing::Each(0xEE));
  EXPECT_STREQ(info.name, "OfficeWriter");
  EXPECT_THAT(Bytes(b + 37, b + sizeof info), ::testing::Each(0xEE));

  // Without a record the state is the same.
  Session t(DocBuilder().Opening(FormatLine('3', {4})).Text("x").Data());
  ASSERT_EQ(t.Open(nullptr), 0);
  EXPECT_EQ(memcmp(&t.proc->docState, &s.proc->docState, sizeof(VwDocState)), 0);
}

TEST(Open, SectionCallsItsRoutineOnce) {
  Session s(DocBuilder().Text("x").Data());
  ASSERT_EQ(s.Open(), 0);
  EXPECT_EQ(s.filter.VwStreamSection(nullptr, s.proc), 0);
  EXPECT_THAT(s.rec.Lines(), ElementsAre("Section 0 0 0"));
}

TEST(Open, NullReaderIsTheEndOfTheFile) {
  Session s(DocBuilder().Text("x").Data());
  const VwDocState before = s.proc->docState;
  // A null reader is answered before any state changes: 9 from open, read and seek, but 0 from
  // tell. Unlike a reader that runs dry, it does not lead to a call of the abort routine.
  EXPECT_EQ(s.filter.VwStreamOpen(nullptr, nullptr, nullptr, nullptr, s.proc), 9);
  EXPECT_EQ(s.filter.VwStreamRead(nullptr, s.proc), 9);
  EXPECT_EQ(s.filter.VwStreamSeek(nullptr, s.proc), 9);
  EXPECT_EQ(s.filter.VwStreamTell(nullptr, s.proc), 0);
  EXPECT_THAT(s.rec.Lines(), IsEmpty());
  EXPECT_EQ(memcmp(&before, &s.proc->docState, sizeof before), 0);
}

// ---- the entry table ------------------------------------------------------

TEST(EntryTable, SlotsWrittenByCount) {
  const Filter& f = TheFilter();
  void* const expected[19] = {
      reinterpret_cast<void*>(f.VwStreamOpen),  reinterpret_cast<void*>(f.VwStreamSection),
      reinterpret_cast<void*>(f.VwStreamRead),  reinterpret_cast<void*>(f.VwStreamTell),
      reinterpret_cast<void*>(f.VwStreamSeek),  reinterpret_cast<void*>(f.VwGetInfo),
      reinterpret_cast<void*>(f.VwGetData),     reinterpret_cast<void*>(f.VwSetData),
      reinterpret_cast<void*>(f.VwLocalUp),     reinterpret_cast<void*>(f.VwLocalDown),
      reinterpret_cast<void*>(f.VwAllocProc),   reinterpret_cast<void*>(f.VwFreeProc),
      reinterpret_cast<void*>(f.VwSetUser),     reinterpret_cast<void*>(f.VwSetSoRtn),
      reinterpret_cast<void*>(f.VwStreamClose), nullptr,
      nullptr,                                  reinterpret_cast<void*>(f.VwStreamReadRecord),
      reinterpret_cast<void*>(f.VwDoSpecial)};
  void* const sentinel = reinterpret_cast<void*>(uintptr_t{0x5E5E5E5E5E5E5E5E});
  // The highest slot each count writes besides 34 and 35, -1 for none.
  struct Case {
    uint16_t count;
    int filledTo;   // 0..filledTo hold the entry points (and nulls)
    int nulledTo;   // filledTo+1..nulledTo are null
  };
  // The counts lie on both sides of each step. Counts 1 and 18 both fill slots 0 to 17, 19 adds
  // slot 18, 23 also nulls slots 19 to 22, and 30 nulls on up to slot 33.
  const Case cases[] = {{0, -1, -1},  {1, 17, 17},  {18, 17, 17},  {19, 18, 18},    {22, 18, 18},
                        {23, 18, 22}, {29, 18, 22}, {30, 18, 33},  {65535, 18, 33}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "count " << c.count);
    void* slots[VW_RTNS_SLOTS];
    for (void*& slot : slots) slot = sentinel;
    f.VwGetRtns(reinterpret_cast<VwRtns*>(slots), c.count);
    for (int i = 0; i < VW_RTNS_SLOTS; ++i) {
      void* want = sentinel;
      // Slots from 34 up become null even for count 0, so the table needs room for them whatever
      // the count. For count 23, slot 20 is null while slot 25 keeps the sentinel.
      if (i >= 34 || (i <= c.nulledTo && i > c.filledTo)) want = nullptr;
      if (i <= c.filledTo) want = expected[i];
      EXPECT_EQ(slots[i], want) << "slot " << i;
    }
  }
}

TEST(EntryTable, EntryPointsThatDoNothing) {
  const Filter& f = TheFilter();
  Session s(DocBuilder().Text("x").Data());
  ASSERT_EQ(s.Open(), 0);
  s.file.ClearLog();
  const VwProc before = *s.proc;
  int scratch = 7;
  EXPECT_EQ(f.VwDoSpecial(s.reader, 0xFFFFFFFFu, &scratch, s.proc), 0);
  // With null for every pointer it must still return 0, so it cannot read through them.
  EXPECT_EQ(f.VwDoSpecial(nullptr, 0, nullptr, nullptr), 0);
  f.VwStreamClose(s.reader, s.proc);
  f.VwStreamReadRecord(s.reader, s.proc);
  f.VwGetSectionDataFunc(&scratch, s.proc);
  f.VwSetSectionDataFunc(&scratch, s.proc);
  EXPECT_EQ(memcmp(&before, s.proc, sizeof before), 0);
  EXPECT_THAT(s.rec.Lines(), IsEmpty());
  EXPECT_THAT(s.file.Log(), IsEmpty());
}

}  // namespace
}  // namespace vwtest
