// Records the calls the filter makes on the host's output routines.
//
//   vwtest::Recorder rec;
//   rec.Install(filter, proc);          // routines 1..141 and VwSetUser
//   rec.QueueBreakAnswers({0, 1});      // go on at the first break, stop at the second
//   auto out = rec.Read(filter, reader, proc);   // VwStreamRead, SOAbort caught
//   EXPECT_FALSE(out.aborted);
//   EXPECT_THAT(rec.Lines(), ElementsAre("Property 8 2 0 0", ..., "Char 65", "Break 1 0"));
//
// Lines: "Char 65", "SpecialChar 1", "CharHeight 24", "TabStop 720",
// "Break 1 0", "Section 0 0 0", "Abort 9", "Font 1", "Spacing 3 240 0 0",
// "RegionBegin a00a0000 700 0", "RegionEnd a00a0000 ffffffff",
// "Property 8 2 1 0". A tab stop whose kind is not 1 or whose reserved word
// is not 0 shows them: "TabStop 720 kind 2 reserved 0".
//
// The lines spell every value as a number, as the contract gives it, and the
// tests compare them with literal lines: an oracle that does not share the
// filter's names for those values.
//
// Every call is checked for its user values: user1 must be the recorder
// (User1()) and user2 the tag kUser2Tag, unless ExpectUsers says otherwise.
#ifndef VUDIR_TESTS_SUPPORT_RECORDER_H
#define VUDIR_TESTS_SUPPORT_RECORDER_H

#include <setjmp.h>
#include <stddef.h>
#include <stdint.h>

#include <deque>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "frame/vudir_ev.h"
#include "tests/support/filter.h"

namespace vwtest {

inline constexpr uint64_t kUser2Tag = 0x05E2'7A90'0000'0002ull;

// The ids of the routines the filter calls.
inline constexpr int kCalledIds[] = {VW_SO_CHAR,         VW_SO_SPECIAL_CHAR, VW_SO_CHAR_HEIGHT,
                                     VW_SO_TAB_STOP,     VW_SO_BREAK,        VW_SO_SECTION,
                                     VW_SO_ABORT,        VW_SO_FONT,         VW_SO_SPACING,
                                     VW_SO_REGION_BEGIN, VW_SO_REGION_END,   VW_SO_PROPERTY};

// "Char", "Break", ... for the ids above; null for others.
const char* RoutineName(int id);

struct Call {
  int id = 0;
  std::vector<uint64_t> args;  // own arguments in order; TabStop: the pointer
  VwTabStop stop{};            // TabStop: the record as it was during the call
  uint64_t user1 = 0, user2 = 0;
  int32_t answer = 0;  // what the routine returned to the filter
  std::string Text() const;
};

class Recorder {
 public:
  Recorder();
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Installs the recording routine for each of `ids` (default: all that
  // the filter calls) and sets the user values to User1(), User2().
  void Install(const Filter& filter, VwProc* proc);
  void Install(const Filter& filter, VwProc* proc, std::initializer_list<int> ids);
  // The same through the entry points themselves, for tests that link the
  // filter's objects instead of loading the library.
  void Install(VwProc* proc, decltype(&::VwSetSoRtn) setSoRtn, decltype(&::VwSetUser) setUser,
               std::initializer_list<int> ids = {});
  // The recording routine for `id`, or null for an id the filter never calls.
  static VwRoutine RoutineFor(int id);

  uint64_t User1() const { return reinterpret_cast<uint64_t>(this); }
  uint64_t User2() const { return kUser2Tag; }
  // For tests that set other user values themselves. Calls that carry
  // other values than a registered recorder in user1 go to the recorder
  // created last.
  void ExpectUsers(uint64_t user1, uint64_t user2) {
    expect1_ = user1;
    expect2_ = user2;
  }

  // Answers of the break routine (the full 32-bit result): queued answers
  // first, one per break call of any kind, then `answer` (default 0).
  void QueueBreakAnswers(std::initializer_list<int32_t> answers);
  void AnswerBreaks(std::function<int32_t(uint32_t kind)> answer) {
    answerBreak_ = std::move(answer);
  }
  // Shorthand: every paragraph break asks to stop.
  void StopAtEveryBreak() {
    AnswerBreaks([](uint32_t kind) { return kind == VW_BREAK_PARAGRAPH ? VW_BREAK_STOP : 0; });
  }

  // What SOAbort does: jump back to the innermost Guard (default) or return
  // 0 to the filter.
  enum class AbortMode { kJump, kReturn };
  void SetAbortMode(AbortMode mode) { abortMode_ = mode; }

  struct Outcome {
    bool aborted = false;  // SOAbort jumped out of the call
    int32_t result = 0;    // the call's result when it returned
  };
  // Runs `call`; an SOAbort inside it comes back here as aborted. Nothing
  // with a destructor may live between this frame and the abort.
  Outcome Guard(const std::function<int32_t()>& call);
  // VwStreamRead under Guard.
  Outcome Read(const Filter& filter, VwReader* reader, VwProc* proc);

  const std::vector<Call>& Calls() const { return calls_; }
  size_t Count(int id) const;
  // One line per call, or only those of `ids`.
  std::vector<std::string> Lines() const;
  std::vector<std::string> Lines(std::initializer_list<int> ids) const;
  // As Lines, with runs of printable characters joined: Text "Dear Sir".
  std::vector<std::string> Compact() const;
  // Lines, and forgets them.
  std::vector<std::string> TakeLines();
  void Clear() { calls_.clear(); }

  // Used by the recording routines.
  static Recorder& Find(uint64_t user1);
  int32_t Record(Call call);
  int32_t RecordAbort(uint32_t code, uint64_t user1, uint64_t user2);
  jmp_buf* AbortTarget() const {
    const bool runaway = returnedAborts_ >= kRunawayAborts;
    return abortMode_ == AbortMode::kJump || runaway ? target_ : nullptr;
  }

 private:
  std::vector<Call> calls_;
  std::deque<int32_t> breakAnswers_;
  std::function<int32_t(uint32_t)> answerBreak_;
  static constexpr int kRunawayAborts = 1000;
  AbortMode abortMode_ = AbortMode::kJump;
  int returnedAborts_ = 0;
  jmp_buf* target_ = nullptr;
  uint64_t expect1_, expect2_;
};

}  // namespace vwtest

#endif
