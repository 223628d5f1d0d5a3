// How the filter calls the host's output routines: each routine through
// its own id's slot with its arguments and both user values, and the one
// result it reads, the paragraph break's.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "frame/output.h"
#include "tests/support/vwtest.h"

namespace {

using ::testing::ElementsAre;
using vwtest::Recorder;
using vwtest::TheFilter;

class Routines : public ::testing::Test {
 protected:
  void SetUp() override {
    proc_ = TheFilter().VwAllocProc();
    ASSERT_NE(proc_, nullptr);
    TheFilter().VwLocalUp(file_.io(), &reader_, proc_);
    // Has to follow VwLocalUp, which sets every slot back to the dummy and would throw the
    // recorder's routines out.
    rec_.Install(TheFilter(), proc_);
  }
  // No null checks are needed if SetUp stopped early: VwLocalDown and VwFreeProc both accept null,
  // as the instance tests check.
  void TearDown() override {
    HostIO* io = nullptr;
    TheFilter().VwLocalDown(reader_, &io);
    TheFilter().VwFreeProc(proc_);
  }

  vwtest::MemoryFile file_;
  VwProc* proc_ = nullptr;
  VwReader* reader_ = nullptr;
  Recorder rec_;
};

// Pairs one call on Output with the line the recorder must print for it: the routine's name, then
// its arguments without the user values.
struct EmitCase {
  const char* line;
  std::function<void(const vw::Output&)> emit;
};

// Some methods share a routine and differ only in arguments: ParagraphBreak and DocumentEnd are
// Break 1 and Break 2, and Attribute(11, true) goes out as Property 8 with 11 and 1.
TEST_F(Routines, EachGoesThroughItsIdWithItsArguments) {
  static VwTabStop stop{1, 0, 720};
  const EmitCase cases[] = {
      {"Char 65", [](const vw::Output& o) { o.Char('A'); }},
      {"SpecialChar 6", [](const vw::Output& o) { o.SpecialChar(6); }},
      {"CharHeight 24", [](const vw::Output& o) { o.CharHeight(24); }},
      {"TabStop 720", [](const vw::Output& o) { o.TabStop(&stop); }},
      {"Break 1 0", [](const vw::Output& o) { o.ParagraphBreak(); }},
      {"Break 2 0", [](const vw::Output& o) { o.DocumentEnd(); }},
      {"Section 0 0 0", [](const vw::Output& o) { o.Section(); }},
      {"Font 7", [](const vw::Output& o) { o.Font(7); }},
      {"Spacing 3 360 0 0", [](const vw::Output& o) { o.Spacing(360); }},
      {"RegionBegin a00a0000 1027 0", [](const vw::Output& o) { o.RegionBegin(1027); }},
      {"RegionEnd a00a0000 ffffffff", [](const vw::Output& o) { o.RegionEnd(); }},
      {"Property 12 3 0 0", [](const vw::Output& o) { o.Property(12, 3); }},
      {"Property 8 11 1 0", [](const vw::Output& o) { o.Attribute(11, true); }},
      {"Property 8 10 0 0", [](const vw::Output& o) { o.Attribute(10, false); }},
  };
  const vw::Output out(proc_);
  for (const EmitCase& c : cases) {
    // Cleared for each case, so the single expected line also proves that the method made no
    // second call.
    rec_.Clear();
    c.emit(out);
    EXPECT_THAT(rec_.Lines(), ElementsAre(c.line));
  }
  // The record itself reached the host, not a copy elsewhere.
  rec_.Clear();
  out.TabStop(&stop);
  // The printed line shows only the value 720, which a copy would match as well, so the address is
  // compared.
  EXPECT_EQ(rec_.Calls()[0].args[0], reinterpret_cast<uint64_t>(&stop));
}

TEST_F(Routines, UserValuesGoWithEveryCall) {
  // The recorder checks them on each call; other values must come through
  // unchanged, all 64 bits.
  const uint64_t u1 = 0xFFFFFFFF00000001ull, u2 = 0x8000000000000000ull;
  TheFilter().VwSetUser(u1, u2, proc_);
  // The recorder has to be told the new pair, or its own check on each call would still expect the
  // former values.
  rec_.ExpectUsers(u1, u2);
  const vw::Output out(proc_);
  out.Char('x');
  out.Spacing(240);
  out.RegionBegin(5);
  out.Attribute(2, true);
  ASSERT_EQ(rec_.Calls().size(), 4u);
  for (const vwtest::Call& c : rec_.Calls()) {
    EXPECT_EQ(c.user1, u1);
    EXPECT_EQ(c.user2, u2);
  }
}

// The upper half is ignored both ways: 0x00010001 stops because its low half is 1, while
// 0x00010000 goes on although it is not zero. For -1 the low half is 0xFFFF, so that goes on too.
TEST_F(Routines, BreakStopsOnlyWhenTheLow16BitsAreOne) {
  const struct {
    int32_t answer;
    bool stops;
  } cases[] = {
      {1, true},           {0x00010001, true}, {static_cast<int32_t>(0xFFFF0001u), true},
      {0, false},          {2, false},         {0x00010000, false},
      {0x00010002, false}, {-1, false},        {static_cast<int32_t>(0x80000000u), false},
  };
  const vw::Output out(proc_);
  for (const auto& c : cases) {
    // One answer is queued for the one break that follows, so none is left over for the next case.
    rec_.QueueBreakAnswers({c.answer});
    EXPECT_EQ(out.ParagraphBreak(), c.stops) << std::hex << c.answer;
  }
}

TEST_F(Routines, WithoutABreakRoutineTheDecoderGoesOn) {
  // Null puts SODummy in the slot; it returns 0, which is not the stop answer.
  TheFilter().VwSetSoRtn(VW_SO_BREAK, nullptr, proc_);
  EXPECT_FALSE(vw::Output(proc_).ParagraphBreak());
}

TEST_F(Routines, AbortLeavesTheCallOrReturnsWhenToldTo) {
  const vw::Output out(proc_);
  bool after = false;
  // Guard catches the abort when the recorder's routine jumps out. The flag then stays false,
  // which shows that nothing after Abort ran.
  const Recorder::Outcome jumped = rec_.Guard([&] {
    out.Abort();
    after = true;
    return 5;
  });
  EXPECT_TRUE(jumped.aborted);
  EXPECT_FALSE(after);
  EXPECT_THAT(rec_.TakeLines(), ElementsAre("Abort 9"));

  // In this mode the host's routine comes back, so Abort returns too and the lambda reaches its
  // own result, 5.
  rec_.SetAbortMode(Recorder::AbortMode::kReturn);
  const Recorder::Outcome returned = rec_.Guard([&] {
    out.Abort();
    return 5;
  });
  EXPECT_FALSE(returned.aborted);
  EXPECT_EQ(returned.result, 5);
}

TEST_F(Routines, CompactViewJoinsRunsOfPrintableCharacters) {
  const vw::Output out(proc_);
  // The cast keeps a character from being sign-extended where char is signed.
  for (char c : std::string("Hi!")) out.Char(static_cast<uint8_t>(c));
  out.Char(0x0A);
  out.Char(' ');
  out.ParagraphBreak();
  out.Char(0xE9);
  // Char 10 ends the first run, so the space after it starts a new one, and the break ends that in
  // turn. 0xE9 is outside the printable range and stays a call of its own, shown as 233.
  EXPECT_THAT(rec_.Compact(),
              ElementsAre("Text \"Hi!\"", "Char 10", "Text \" \"", "Break 1 0", "Char 233"));
  EXPECT_THAT(rec_.Lines({VW_SO_BREAK}), ElementsAre("Break 1 0"));
  // Compact only changes the view: the calls behind it are still three for "Hi!" and one each for
  // the line feed, the space and 0xE9.
  EXPECT_EQ(rec_.Count(VW_SO_CHAR), 6u);
}

}  // namespace
