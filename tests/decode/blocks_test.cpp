// Block ends: the marked region, the jump to the next block, the end of
// the text.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/decode/decode_util.h"

namespace vwtest {
namespace {

using ::testing::ElementsAreArray;

struct BlockCase {
  const char* name;
  uint32_t at;       // offset of the 0xDE
  uint16_t inRegion; // before it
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
      {"block 1 inside the region ends it first", 700, 1,
       {"RegionEnd a00a0000 ffffffff", "RegionBegin a00a0000 701 0"}, 1, 1024},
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
  Session s(DocBuilder().Text("one").Para().EndBlock().Text("two").Para().EndBlock().Text("three")
                .Para().EndText().Data());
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

}  // namespace
}  // namespace vwtest
