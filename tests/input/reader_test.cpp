// The buffered reader, run on the filter's own object code: what it asks
// of the host for each pattern of use, and what every take delivers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "input/reader.h"
#include "tests/support/host_services.h"
#include "tests/support/memory_file.h"

extern "C" void VwLocalDown(VwReader* reader, HostIO** ioOut);

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using vwtest::HostOptions;
using vwtest::MemoryFile;

// Neighbouring offsets, and offsets one buffer apart, hold different bytes.
uint8_t Pattern(uint64_t o) {
  return static_cast<uint8_t>(o * 7 + (o >> 8) * 3 + (o >> 32) + 1);
}

vwtest::Bytes PatternBytes(uint64_t from, uint64_t n) {
  vwtest::Bytes bytes(n);
  for (uint64_t i = 0; i < n; ++i) bytes[i] = Pattern(from + i);
  return bytes;
}

// A reader over a file, driven by one-line steps and checked against a
// model of where it stands:
//   take [N]       N takes (default 1), each delivering the model's byte,
//                  or -1 where the model stands outside the file
//   take -1        one take that must yield -1 (a failure); stays put
//   unget          push back the last byte
//   seek T [-1]    VwReaderSeek to T, which must answer 0 (or -1)
//   tell T         the position must be T
//   move X         the host's offset moves to X behind the reader's back
//   fail OP N      the N-th call of OP from now fails (read, seek, tell, tell64)
//   answer24 A     query 24 answers A from now on
//   append N       the file grows by N bytes
//   clear          forget the host calls so far
// After every step the position and the record's invariants are checked.
class Probe {
 public:
  explicit Probe(MemoryFile& file) : file_(file), reader_(VwReaderCreate(file.io())) {}
  ~Probe() {
    HostIO* io = nullptr;
    if (reader_ != nullptr) VwLocalDown(reader_, &io);
  }
  VwReader* reader() { return reader_; }

  void Run(const std::string& step) {
    SCOPED_TRACE("step \"" + step + "\"");
    std::istringstream in(step);
    std::string verb;
    in >> verb;
    int64_t a = 1, b = 0;
    std::string what;
    if (verb == "take") {
      if (!(in >> a)) a = 1;
      if (a == -1) {
        ASSERT_EQ(VwReaderGetByte(reader_), -1);
      } else {
        for (int64_t i = 0; i < a; ++i) {
          const int want = pos_ >= 0 && static_cast<uint64_t>(pos_) < file_.Size()
                               ? Pattern(static_cast<uint64_t>(pos_))
                               : -1;
          const int got = VwReaderGetByte(reader_);
          ASSERT_EQ(got, want) << "take at " << pos_;
          if (got >= 0) ++pos_;
        }
      }
    } else if (verb == "unget") {
      VwReaderUngetByte(reader_);
      --pos_;
    } else if (verb == "seek") {
      in >> a;
      if (!(in >> b)) b = 0;
      ASSERT_EQ(VwReaderSeek(reader_, static_cast<int32_t>(a)), b);
      pos_ = a;
    } else if (verb == "tell") {
      in >> a;
      ASSERT_EQ(VwReaderTell(reader_), static_cast<uint32_t>(a));
    } else if (verb == "move") {
      in >> a;
      file_.MoveOffset(static_cast<uint64_t>(a));
    } else if (verb == "fail") {
      in >> what >> a;
      const MemoryFile::Op op = what == "read"   ? MemoryFile::kRead
                                : what == "seek" ? MemoryFile::kSeek
                                : what == "tell" ? MemoryFile::kTell
                                                 : MemoryFile::kTell64;
      file_.FailAt(op, static_cast<int>(a));
    } else if (verb == "answer24") {
      in >> a;
      file_.AnswerQuery24(static_cast<int32_t>(a));
    } else if (verb == "append") {
      in >> a;
      file_.Append(PatternBytes(file_.Size(), static_cast<uint64_t>(a)));
    } else if (verb == "clear") {
      file_.ClearLog();
    } else {
      FAIL() << "unknown step";
    }
    CheckRecord();
  }

 private:
  void CheckRecord() {
    const VwReader* r = reader_;
    ASSERT_EQ(VwReaderTell(r), static_cast<uint32_t>(pos_));
    ASSERT_GE(r->cnt, 0);
    ASSERT_LE(static_cast<uint32_t>(r->cnt), r->len);
    ASSERT_LE(r->len, r->bufSize);
    if (r->len > 0) {
      ASSERT_EQ(r->ptr, r->buf + (r->len - static_cast<uint32_t>(r->cnt)));
    }
  }

  MemoryFile& file_;
  VwReader* reader_;
  int64_t pos_ = 0;
};

struct ReaderCase {
  const char* name;
  uint64_t size;
  std::vector<std::string> steps;
  std::vector<std::string> log;  // every host call from the last "clear" on
  void (*setup)(MemoryFile&) = nullptr;
};

const char* const kInfo = "info 24";
const char* const kTell = "tell";
const char* const kTell64 = "tell64";
constexpr uint64_t kB = 2048;  // the buffer without option 112

void With64(MemoryFile& f) {
  f.Offer64();
}

const ReaderCase kCases[] = {
    {"SequentialFillsTwiceThenPartThenNothing",
     2 * kB + 100,
     {"tell 0", "take 4196", "take", "tell 4196"},
     {kInfo, kTell, "read 2048 -> 2048", kInfo, kTell, "read 2048 -> 2048", kInfo, kTell,
      "read 2048 -> 100", kInfo, kTell, "read 2048 -> 0"}},
    {"FirstRefillSeeksOnlyWhenTheHostIsNotAtZero",
     10,
     {"move 7", "take 10"},
     {kInfo, kTell, "seek 0 0", "read 2048 -> 10"}},
    {"TakeAfterTheEndAsksAgainAndSeesTheFileGrow",
     10,
     {"take 10", "take", "take", "append 5", "take 5", "take"},
     {kInfo, kTell, "read 2048 -> 10", kInfo, kTell, "read 2048 -> 0", kInfo, kTell,
      "read 2048 -> 0", kInfo, kTell, "read 2048 -> 5", kInfo, kTell, "read 2048 -> 0"}},
    {"PushBackOfTheByteARefillDeliveredCostsNoRefill",
     kB + 10,
     {"take", "unget", "take", "take 2047", "take", "unget", "take", "unget", "take 10"},
     {kInfo, kTell, "read 2048 -> 2048", kInfo, kTell, "read 2048 -> 10"}},
    {"SeeksInsideTheBufferAskNothing",
     3000,
     {"take 100", "clear", "seek 1000", "take", "seek 5", "take 3", "seek 0", "take", "seek 2047",
      "take", "unget", "take"},
     {}},
    {"SeekJustPastTheBufferGoesToTheHost",
     3000,
     {"take", "clear", "seek 2048", "take 952", "take"},
     {"seek 0 2048", kInfo, kTell, "read 2048 -> 952", kInfo, kTell, "read 2048 -> 0"}},
    {"SeekJustBeforeTheBufferGoesToTheHost",
     5000,
     {"take 2049", "clear", "seek 2047", "take 2"},
     {"seek 0 2047", kInfo, kTell, "read 2048 -> 2048"}},
    {"SeekWithAnEmptyBufferGoesToTheHost",
     10,
     {"seek 0", "take 10"},
     {"seek 0 0", kInfo, kTell, "read 2048 -> 10"}},
    {"SixtyFourBitPairRefillsButSeeksGoThrough32Bits",
     2 * kB + 10,
     {"take 2058", "seek 100", "take", "take 2047", "move 9", "take"},
     {kInfo, kTell64, "read 2048 -> 2048", kInfo, kTell64, "read 2048 -> 2048", "seek 0 100", kInfo,
      kTell64, "read 2048 -> 2048", kInfo, kTell64, "seek64 0 2148", "read 2048 -> 1958"},
     With64},
    {"QueryAnswerIsAskedAgainAtEveryRefill",
     3 * kB,
     {"take 2048", "answer24 1", "take 2048", "answer24 0", "take"},
     {kInfo, kTell64, "read 2048 -> 2048", kInfo, kTell, "read 2048 -> 2048", kInfo, kTell64,
      "read 2048 -> 2048"},
     With64},
    {"NonzeroQueryAnswerKeepsThe32BitPair",
     10,
     {"take 10", "move 3", "take"},
     {kInfo, kTell, "read 2048 -> 10", kInfo, kTell, "seek 0 10", "read 2048 -> 0"},
     [](MemoryFile& f) { f.Offer64().AnswerQuery24(1); }},
    {"Seek64AloneIsNotEnough",
     10,
     {"move 3", "take"},
     {kInfo, kTell, "seek 0 0", "read 2048 -> 10"},
     [](MemoryFile& f) { f.Offer64(true, false); }},
    {"Tell64AloneIsNotEnough",
     10,
     {"move 3", "take"},
     {kInfo, kTell, "seek 0 0", "read 2048 -> 10"},
     [](MemoryFile& f) { f.Offer64(false, true); }},
    {"OffsetMovedBehindTheReadersBackIsSoughtBack",
     5000,
     {"take 2048", "move 4000", "take"},
     {kInfo, kTell, "read 2048 -> 2048", kInfo, kTell, "seek 0 2048", "read 2048 -> 2048"}},
    {"FailedReadYieldsMinusOneAndTheNextTakeAsksAgain",
     5000,
     {"take 2048", "fail read 1", "take -1", "tell 2048", "take"},
     {kInfo, kTell, "read 2048 -> 2048", kInfo, kTell, "read 2048 -> fail", kInfo, kTell,
      "read 2048 -> 2048"}},
    {"FailedSeekInARefillIsTriedAgainByTheNextTake",
     10,
     {"move 3", "fail seek 1", "take -1", "tell 0", "take 10"},
     {kInfo, kTell, "seek 0 0 -> fail", kInfo, kTell, "seek 0 0", "read 2048 -> 10"}},
    {"FailedTellAtZeroReadsWithoutSeeking",
     10,
     {"fail tell 1", "take 10"},
     {kInfo, "tell -> fail", "read 2048 -> 10"}},
    {"FailedTellElsewhereSeeks",
     3000,
     {"take 2048", "fail tell 1", "take"},
     {kInfo, kTell, "read 2048 -> 2048", kInfo, "tell -> fail", "seek 0 2048", "read 2048 -> 952"}},
    {"FailedTell64ElsewhereSeeks64",
     3000,
     {"take 2048", "fail tell64 1", "take"},
     {kInfo, kTell64, "read 2048 -> 2048", kInfo, "tell64 -> fail", "seek64 0 2048",
      "read 2048 -> 952"},
     With64},
    {"FailedPositionedSeekLeavesTheTargetForTheNextRefill",
     5000,
     {"take", "clear", "fail seek 1", "seek 3000 -1", "tell 3000", "take"},
     {"seek 0 3000 -> fail", kInfo, kTell, "seek 0 3000", "read 2048 -> 2000"}},
    {"TargetsFrom2To31OnEmptyTheBufferAndAskNothing",
     3000,
     {"take 10", "clear", "seek -2147483648 -1", "take", "take", "seek -1 -1", "take", "seek 2000",
      "take"},
     {"seek 0 2000", kInfo, kTell, "read 2048 -> 1000"}},
    {"ShortReadsAreTakenAsTheyCome",
     250,
     {"take 250", "take"},
     {kInfo, kTell, "read 2048 -> 100", kInfo, kTell, "read 2048 -> 100", kInfo, kTell,
      "read 2048 -> 50", kInfo, kTell, "read 2048 -> 0"},
     [](MemoryFile& f) { f.ShortReads(100); }},
    {"AfterAShortReadTheBufferEndsAtWhatCame",
     3000,
     {"take 50", "clear", "seek 99", "take", "seek 100", "take"},
     {"seek 0 100", kInfo, kTell, "read 2048 -> 100"},
     [](MemoryFile& f) { f.ShortReads(100); }},
};

void PrintTo(const ReaderCase& c, std::ostream* os) {
  *os << c.name;
}

class ReaderPattern : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(ReaderPattern, HostCalls) {
  const ReaderCase& c = GetParam();
  MemoryFile file(PatternBytes(0, c.size));
  if (c.setup != nullptr) c.setup(file);
  Probe probe(file);
  ASSERT_NE(probe.reader(), nullptr);
  for (const std::string& step : c.steps) {
    probe.Run(step);
    if (HasFatalFailure()) return;
  }
  EXPECT_THAT(file.Log(), ElementsAreArray(c.log));
}

INSTANTIATE_TEST_SUITE_P(Reader, ReaderPattern, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct OptionCase {
  const char* name;
  bool present;
  uint32_t kib;
  uint32_t bufSize;
};

void PrintTo(const OptionCase& c, std::ostream* os) {
  *os << c.name;
}

constexpr uint32_t k64MiB = 64u << 20;

class BufferOption : public ::testing::TestWithParam<OptionCase> {};

TEST_P(BufferOption, SetsTheSizeOfEveryRead) {
  const OptionCase& c = GetParam();
  if (c.present) {
    HostOptions::Get().SetBufferKiB(c.kib);
  } else {
    HostOptions::Get().Fail(static_cast<int32_t>(c.kib));
  }
  MemoryFile file(PatternBytes(0, 10));
  file.PoisonBuffers(false);  // a 64 MiB buffer would be filled in vain
  Probe probe(file);
  ASSERT_NE(probe.reader(), nullptr);
  EXPECT_THAT(HostOptions::Get().Log(), ElementsAre("option 112 size 16"));
  EXPECT_EQ(probe.reader()->bufSize, c.bufSize);
  probe.Run("take 10");
  EXPECT_EQ(file.Log().back(), "read " + std::to_string(c.bufSize) + " -> 10");
}

// Sizes the option cannot sensibly ask for fall back to the default (0) or
// stop at 64 MiB, never wrapping in 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Reader, BufferOption,
    ::testing::Values(OptionCase{"Absent", false, static_cast<uint32_t>(-1), 2048},
                      OptionCase{"FailsWith5", false, 5, 2048}, OptionCase{"Four", true, 4, 4096},
                      OptionCase{"Zero", true, 0, 2048}, OptionCase{"One", true, 1, 1024},
                      OptionCase{"Sixty4", true, 64, 65536},
                      OptionCase{"Largest", true, 65536, k64MiB},
                      OptionCase{"OneMore", true, 65537, k64MiB},
                      OptionCase{"WrapsToZero", true, 4194304, k64MiB},
                      OptionCase{"WrapsTo1KiB", true, 4194305, k64MiB},
                      OptionCase{"All32Bits", true, 0xFFFFFFFFu, k64MiB}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Reader, TextEndsAt2To32) {
  // A file larger than 4 GiB, made up on the fly, read with the 64-bit pair
  // from just below the 4 GiB mark. The offsets of the contract are 32 bits
  // wide: the last byte they can name is the last one delivered, and the
  // end comes without asking the host again.
  const uint64_t start = (1ull << 32) - kB;
  MemoryFile file((1ull << 32) + kB, Pattern);
  file.Offer64();
  VwReader* r = VwReaderCreate(file.io());
  ASSERT_NE(r, nullptr);
  r->bufPos = static_cast<int64_t>(start);  // as if read there sequentially
  file.MoveOffset(start);

  for (uint64_t o = start; o < (1ull << 32); ++o) ASSERT_EQ(VwReaderGetByte(r), Pattern(o));
  EXPECT_EQ(VwReaderTell(r), 0u);  // the position wraps, as it always has
  EXPECT_EQ(VwReaderOffset(r), 1ull << 32);
  EXPECT_EQ(VwReaderGetByte(r), -1);
  EXPECT_EQ(VwReaderGetByte(r), -1);
  EXPECT_EQ(r->bufPos, static_cast<int64_t>(1ull << 32));
  EXPECT_EQ(VwReaderOffset(r), 1ull << 32);
  EXPECT_THAT(file.Log(), ElementsAre(kInfo, kTell64, "read 2048 -> 2048"));
  HostIO* io = nullptr;
  VwLocalDown(r, &io);
  EXPECT_EQ(io, file.io());
}

}  // namespace
