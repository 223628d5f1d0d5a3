// Block ends: the marked region, the jump to the next block, the end of
// the text.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "tests/decode/decode_util.h"

namespace vwtest {
namespace {

using ::testing::ElementsAreArray;

struct BlockCase {
  const char* name;
  uint32_t at;        // offset of the 0xDE
  uint16_t inRegion;  // before it
  std::vector<std::string> lines;
  uint16_t inRegionAfter;
  uint32_t nextOffset;  // where decoding goes on (0: the text ended)
};

// Decoding is placed right at the 0xDE through a save record. After the
// jump the next block begins with "N" and a paragraph end; zeros fill the
// rest of the file.
TEST(Blocks, BlockEndByPosition) {
  const BlockCase cases[] = {
      {"offset 510 counts as block 0", 510, 0, {"RegionBegin a00a0000 511 0"}, 1, 512},
      {"offset 511 counts as block 1", 511, 0, {"RegionBegin a00a0000 512 0"}, 1, 1024},
      {"block 1 outside the region", 700, 0, {"RegionBegin a00a0000 701 0"}, 1, 1024},
      {"block 1 inside the region ends it first",
       700,
       1,
       {"RegionEnd a00a0000 ffffffff", "RegionBegin a00a0000 701 0"},
       1,
       1024},
      {"block 2 inside the region", 1100, 1, {"RegionEnd a00a0000 ffffffff"}, 0, 1536},
      {"block 2 outside the region", 1100, 0, {}, 0, 1536},
      {"last byte of block 2", 1534, 1, {"RegionEnd a00a0000 ffffffff"}, 0, 1536},
      {"block 3 ends the text", 1535, 1, {"Break 2 0"}, 1, 0},
      {"far into the file", 5000, 0, {"Break 2 0"}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes(6000, 0x00);
    bytes[0] = 0x11;
    bytes[c.at] = 0xDE;
    if (c.nextOffset != 0) {
      bytes[c.nextOffset] = 'N';
      bytes[c.nextOffset + 1] = 0x11;
    }
    Session s(bytes);
    ASSERT_EQ(s.Open(), 0);
    VwDocState record = s.proc->docState;
    record.pos = c.at;
    record.inRegion = c.inRegion;
    s.filter.VwSetData(&record, s.proc);
    ASSERT_EQ(s.filter.VwStreamSeek(s.reader, s.proc), 0);
    s.rec.StopAtEveryBreak();
    s.Read();  // inside the region the stop is ignored and the file runs out
    auto expected = c.lines;
    if (c.nextOffset != 0) expected.insert(expected.end(), {"Char 78", "Break 1 0"});
    auto lines = AfterPrologue(s.rec.Lines());
    if (lines.size() > expected.size()) lines.resize(expected.size());
    EXPECT_THAT(lines, ElementsAreArray(expected));
    EXPECT_EQ(s.proc->docState.inRegion, c.inRegionAfter);
  }
}

TEST(Blocks, WholeDocumentWithRegion) {
  Session s(DocBuilder()
                .Text("one")
                .Para()
                .EndBlock()
                .Text("two")
                .Para()
                .EndBlock()
                .Text("three")
                .Para()
                .EndText()
                .Data());
  ASSERT_EQ(s.Open(), 0);
  const auto out = s.ReadAll();
  ASSERT_FALSE(out.aborted);
  EXPECT_THAT(AfterPrologue(s.rec.Compact()),
              ElementsAreArray({"Text \"one\"", "Break 1 0", "RegionBegin a00a0000 517 0",
                                "Text \"two\"", "Break 1 0", "RegionEnd a00a0000 ffffffff",
                                "Text \"three\"", "Break 1 0", "Break 2 0"}));
}

TEST(Blocks, BlockNumbersDoNotWrapInLargeFiles) {
  // A 0xDE past 16 MiB is in block 32,768 or later: it ends the text, where
  // a 16-bit block number would send decoding back to block 0 for ever.
  constexpr size_t kAt = (size_t{1} << 24) + 100;
  Bytes bytes(kAt + 1000, 0x00);
  bytes[0] = 0x11;
  bytes[kAt] = 0xDE;
  Session s(std::move(bytes));
  ASSERT_EQ(s.Open(), 0);
  const auto out = s.ReadAll(3);
  ASSERT_FALSE(out.aborted);
  EXPECT_THAT(AfterPrologue(s.rec.Lines()), ElementsAreArray({"Break 2 0"}));
}

// Files past 4 GiB: the text ends where the 32-bit offsets end, at 2^32.
// Each document is made up on the fly: zeros (skipped) but for a few bytes
// just below and above the mark, where the reader is placed as reading the
// file from the start would have left it.
struct PastFourGiBCase {
  const char* name;
  std::vector<std::pair<int64_t, uint8_t>> bytes;  // offset from 2^32, byte
  std::vector<std::string> lines;                  // after the prologue
  bool aborted;
};

constexpr uint64_t kFourGiB = uint64_t{1} << 32;

std::unique_ptr<Session> PlacedBelowFourGiB(const std::vector<std::pair<int64_t, uint8_t>>& bytes) {
  auto session = std::make_unique<Session>(kFourGiB + kBlock, [bytes](uint64_t o) -> uint8_t {
    if (o == 0) return 0x11;  // an empty opening format line
    for (const auto& [at, b] : bytes) {
      if (o == kFourGiB + at) return b;
    }
    return 0;
  });
  Session& s = *session;
  s.file.Offer64();
  EXPECT_EQ(s.Open(), 0);
  s.reader->bufPos = static_cast<int64_t>(kFourGiB - 64);
  s.reader->len = 0;
  s.reader->cnt = 0;
  return session;
}

TEST(Blocks, TextEndsAt4GiB) {
  const PastFourGiBCase cases[] = {
      {"0xDE as the last byte with an offset ends the document",
       {{-2, 'A'}, {-1, 0xDE}},
       {"Char 65", "Break 2 0"},
       false},
      {"0xDE at 2^32 lies past the end: end of file, no jump back to block 1",
       {{-1, 'A'}, {0, 0xDE}},
       {"Char 65", "Abort 9"},
       true},
      {"text runs into the mark", {{-1, 'A'}, {0, 'B'}, {1, 0x11}}, {"Char 65", "Abort 9"}, true},
  };
  for (const PastFourGiBCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto session = PlacedBelowFourGiB(c.bytes);
    Session& s = *session;
    s.rec.Clear();
    const auto out = s.Read();
    EXPECT_EQ(out.aborted, c.aborted);
    EXPECT_THAT(AfterPrologue(s.rec.Lines()), ElementsAreArray(c.lines));
  }
}

TEST(Blocks, NoRecordForThePlaceAt4GiB) {
  // A paragraph end as the last byte with an offset, and a host that stops
  // there: the place after it is 2^32, which a record cannot hold.
  const auto session = PlacedBelowFourGiB({{-2, 0x11}, {-1, 0x11}});
  Session& s = *session;
  s.rec.QueueBreakAnswers({1, 1});
  ASSERT_FALSE(s.Read().aborted);
  ASSERT_EQ(s.filter.VwStreamTell(s.reader, s.proc), 0);
  EXPECT_EQ(s.proc->docState.pos, kFourGiB - 1);
  ASSERT_FALSE(s.Read().aborted);
  EXPECT_EQ(s.filter.VwStreamTell(s.reader, s.proc), VW_END_OF_FILE);
  EXPECT_EQ(s.proc->docState.pos, kFourGiB - 1);  // the last record stands
  s.rec.Clear();
  EXPECT_TRUE(s.Read().aborted);
  EXPECT_THAT(AfterPrologue(s.rec.Lines()), ElementsAreArray({"Abort 9"}));
}

}  // namespace
}  // namespace vwtest
