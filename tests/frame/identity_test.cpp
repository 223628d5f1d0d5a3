// Who the filter says it is: the information queries, the identity record
// and the version marker, read through the library's exports. Query numbers
// and answers are written out as numbers and bytes on purpose: the tables
// are an oracle of the contract, independent of the names the filter uses.
#include <dlfcn.h>
#include <elf.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <link.h>
#include <string.h>

#include <string>
#include <vector>

#include "tests/support/vwtest.h"

namespace {

using vwtest::TheFilter;

constexpr uint8_t kSentinel = 0xEE;
constexpr size_t kAnswerRoom = 32;  // more than the longest answer, to see what lies past it

struct Answer {
  int32_t result;
  std::vector<uint8_t> bytes;  // the whole buffer afterwards
};

Answer Ask(uint16_t query) {
  Answer a{0, std::vector<uint8_t>(kAnswerRoom, kSentinel)};
  a.result = TheFilter().VwGetInfo(a.bytes.data(), query);
  return a;
}

// How many bytes from the front differ from the sentinel, counting up to
// the last one touched.
size_t Written(const std::vector<uint8_t>& bytes) {
  size_t n = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != kSentinel) n = i + 1;
  }
  return n;
}

TEST(GetInfo, QueriesOutsideTheTableAnswerZeroAndWriteNothing) {
  ASSERT_NE(TheFilter().VwGetInfo, nullptr);
  for (uint32_t q = 0; q <= 0xFFFF; ++q) {
    if (q >= 1 && q <= 13) continue;
    const Answer a = Ask(static_cast<uint16_t>(q));
    ASSERT_EQ(a.result, 0) << "query " << q;
    ASSERT_EQ(Written(a.bytes), 0u) << "query " << q;
  }
}

struct FixedCase {
  uint16_t query;
  std::vector<uint8_t> bytes;  // exactly what is written, little-endian
};

void PrintTo(const FixedCase& c, std::ostream* os) {
  *os << "query " << c.query;
}

class FixedAnswer : public ::testing::TestWithParam<FixedCase> {};

TEST_P(FixedAnswer, WritesExactlyItsBytes) {
  const FixedCase& c = GetParam();
  const Answer a = Ask(c.query);
  EXPECT_EQ(a.result, 1);
  std::vector<uint8_t> want(kAnswerRoom, kSentinel);
  std::copy(c.bytes.begin(), c.bytes.end(), want.begin());
  EXPECT_EQ(a.bytes, want);
}

// Values that happen to equal the sentinel byte would hide a write; none do.
INSTANTIATE_TEST_SUITE_P(
    GetInfo, FixedAnswer,
    ::testing::Values(FixedCase{1, {20, 0}}, FixedCase{2, {0x18, 0x01}}, FixedCase{3, {0, 0}},
                      FixedCase{4, {0x90, 0x01}}, FixedCase{5, {0xB8, 0x01}}, FixedCase{6, {1, 0}},
                      FixedCase{7, {0x1B, 0x04}}, FixedCase{10, {0, 0}}, FixedCase{11, {0, 0}},
                      FixedCase{12, {0x78, 0x56, 0x34, 0x12}}, FixedCase{13, {0, 0, 0, 0}}),
    [](const auto& info) { return "Query" + std::to_string(info.param.query); });

bool IsDigit(uint8_t c) {
  return c >= '0' && c <= '9';
}
int Two(const uint8_t* p) {
  return (p[0] == ' ' ? 0 : p[0] - '0') * 10 + (p[1] - '0');
}

TEST(GetInfo, BuildDateIsTwelveBytesMonthDayYear) {
  const Answer a = Ask(8);
  ASSERT_EQ(a.result, 1);
  ASSERT_EQ(Written(a.bytes), 12u);
  const uint8_t* d = a.bytes.data();
  EXPECT_EQ(d[11], 0);
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  bool month = false;
  for (const char* m : kMonths) month = month || memcmp(d, m, 3) == 0;
  EXPECT_TRUE(month) << std::string(d, d + 3);
  EXPECT_EQ(d[3], ' ');
  EXPECT_TRUE((d[4] == ' ' || IsDigit(d[4])) && IsDigit(d[5]));
  EXPECT_GE(Two(d + 4), 1);
  EXPECT_LE(Two(d + 4), 31);
  EXPECT_EQ(d[6], ' ');
  for (int i = 7; i < 11; ++i) EXPECT_TRUE(IsDigit(d[i])) << i;
}

TEST(GetInfo, BuildTimeIsNineBytesHoursMinutesSeconds) {
  const Answer a = Ask(9);
  ASSERT_EQ(a.result, 1);
  ASSERT_EQ(Written(a.bytes), 9u);
  const uint8_t* t = a.bytes.data();
  EXPECT_EQ(t[8], 0);
  EXPECT_EQ(t[2], ':');
  EXPECT_EQ(t[5], ':');
  for (int i : {0, 1, 3, 4, 6, 7}) ASSERT_TRUE(IsDigit(t[i])) << i;
  EXPECT_LT(Two(t), 24);
  EXPECT_LT(Two(t + 3), 60);
  EXPECT_LE(Two(t + 6), 60);
}

TEST(GetInfo, AnswersDoNotChangeFromCallToCall) {
  for (uint16_t q = 1; q <= 13; ++q) EXPECT_EQ(Ask(q).bytes, Ask(q).bytes) << "query " << q;
}

// The size of an exported object, as its symbol records it.
size_t SymbolSize(const void* address) {
  Dl_info info;
  void* entry = nullptr;
  if (dladdr1(address, &info, &entry, RTLD_DL_SYMENT) == 0 || entry == nullptr) return 0;
  return static_cast<const ElfW(Sym)*>(entry)->st_size;
}

TEST(Identity, OverlayRecordHoldsIdTypeAndName) {
  const auto* id = TheFilter().VwOwOverlayId;
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(SymbolSize(id), 360u);
  const auto* raw = reinterpret_cast<const uint8_t*>(id);
  std::vector<uint8_t> want(360, 0);
  want[0] = 0x1B;
  want[1] = 0x04;
  want[2] = 0x78;
  memcpy(&want[3], "OfficeWriter", 12);
  EXPECT_EQ(std::vector<uint8_t>(raw, raw + 360), want);
  // Query 7 reads the record itself.
  EXPECT_EQ(Ask(7).bytes[0] | Ask(7).bytes[1] << 8, id->id);
}

TEST(Identity, VersionPointsAtAnEmptyStringBeforeTheMarker) {
  const char* const* version = TheFilter().version;
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(SymbolSize(version), sizeof(void*));
  const char* marker = *version;
  ASSERT_NE(marker, nullptr);
  EXPECT_STREQ(marker, "");
  const std::string text = "KVX_VER=8.5.8.210.2512230113";
  ASSERT_EQ(text.size(), 28u);
  EXPECT_EQ(std::string(marker + 1, 28), text);
  EXPECT_EQ(marker[29], '\0');
}

}  // namespace
