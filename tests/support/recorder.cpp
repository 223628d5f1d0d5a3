/*
 * Turns the filter's calls on the output routines into a list that tests read as lines of text.
 * Install hands the filter one C routine per id; each routine finds its recorder by the first user
 * value, packs its arguments into a Call and passes it to Record, which checks the user values,
 * chooses the answer and stores the call. An abort is stored first and then, by default, jumps
 * back to the innermost Guard. Recorders enter a shared list when built and leave it when
 * destroyed, so a recorder must outlive the filter calls that carry its address.
 */
#include "tests/support/recorder.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

namespace vwtest {
namespace {

// Kept in order of creation, which Find relies on for its fallback. The list is built on first
// use, so it exists whenever a recorder is constructed.
std::vector<Recorder*>& Live() {
  static std::vector<Recorder*> live;
  return live;
}

// Each value brings its own leading space, so the result can follow a name directly: 1 and 0 give
// " 1 0".
std::string Join(const std::vector<uint64_t>& args) {
  std::string text;
  for (uint64_t a : args) text += " " + std::to_string(a);
  return text;
}

std::string HexWord(uint64_t v) {
  char text[24];
  snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(v));
  return text;
}

// The recording routines, one per id, with the types the filter calls
// them through. SOAbort keeps nothing with a destructor on its frame: it
// may leave by longjmp.
extern "C" {
// The braces here and below follow the member order of Call: id, arguments, tab stop, user values.
// The answer is left out and stays 0 unless Record changes it.
int32_t RecChar(uint32_t ch, uint64_t u1, uint64_t u2) {
  return Recorder::Find(u1).Record({VW_SO_CHAR, {ch}, {}, u1, u2});
}
int32_t RecSpecialChar(uint32_t kind, uint64_t u1, uint64_t u2) {
  return Recorder::Find(u1).Record({VW_SO_SPECIAL_CHAR, {kind}, {}, u1, u2});
}
int32_t RecCharHeight(uint32_t height, uint64_t u1, uint64_t u2) {
  return Recorder::Find(u1).Record({VW_SO_CHAR_HEIGHT, {height}, {}, u1, u2});
}
int32_t RecTabStop(const VwTabStop* stop, uint64_t u1, uint64_t u2) {
  // Copied now because the text is made later, when the filter may have reused the record. The
  // pointer is kept as the argument so that null can still be told apart.
  VwTabStop copy{};
  if (stop != nullptr) copy = *stop;
  return Recorder::Find(u1).Record(
      {VW_SO_TAB_STOP, {reinterpret_cast<uint64_t>(stop)}, copy, u1, u2});
}
int32_t RecBreak(uint32_t kind, uint32_t zero, uint64_t u1, uint64_t u2) {
  return Recorder::Find(u1).Record({VW_SO_BREAK, {kind, zero}, {}, u1, u2});
}
int32_t RecSection(uint32_t a, uint32_t b, uint32_t c, uint64_t u1, uint64_t u2) {
  return Recorder::Find(u1).Record({VW_SO_SECTION, {a, b, c}, {}, u1, u2});
}
int32_t RecAbort(uint32_t code, uint64_t u1, uint64_t u2) {
  Recorder* rec = &Recorder::Find(u1);
  // Stored before the jump, so the Abort line is there even when this routine does not return. The
  // Call is built and destroyed inside RecordAbort, because longjmp past a live object with a
  // destructor is undefined behavior.
  const int32_t answer = rec->RecordAbort(code, u1, u2);
  if (jmp_buf* target = rec->AbortTarget()) longjmp(*target, 1);
  return answer;
}
int32_t RecFont(uint32_t font, uint64_t u1, uint64_t u2) {
  return Recorder::Find(u1).Record({VW_SO_FONT, {font}, {}, u1, u2});
}
int32_t RecSpacing(uint32_t kind, uint32_t twips, uint32_t a, uint32_t b, uint64_t u1,
                   uint64_t u2) {
  return Recorder::Find(u1).Record({VW_SO_SPACING, {kind, twips, a, b}, {}, u1, u2});
}
int32_t RecRegionBegin(uint32_t tag, uint32_t offset, uint64_t zero, uint64_t u1, uint64_t u2) {
  return Recorder::Find(u1).Record({VW_SO_REGION_BEGIN, {tag, offset, zero}, {}, u1, u2});
}
int32_t RecRegionEnd(uint32_t tag, uint32_t all, uint64_t u1, uint64_t u2) {
  return Recorder::Find(u1).Record({VW_SO_REGION_END, {tag, all}, {}, u1, u2});
}
int32_t RecProperty(uint32_t code, uint32_t v1, uint32_t v2, uint32_t v3, uint64_t u1,
                    uint64_t u2) {
  return Recorder::Find(u1).Record({VW_SO_PROPERTY, {code, v1, v2, v3}, {}, u1, u2});
}
}  // extern "C"

}  // namespace

const char* RoutineName(int id) {
  switch (id) {
    case VW_SO_CHAR: return "Char";
    case VW_SO_SPECIAL_CHAR: return "SpecialChar";
    case VW_SO_CHAR_HEIGHT: return "CharHeight";
    case VW_SO_TAB_STOP: return "TabStop";
    case VW_SO_BREAK: return "Break";
    case VW_SO_SECTION: return "Section";
    case VW_SO_ABORT: return "Abort";
    case VW_SO_FONT: return "Font";
    case VW_SO_SPACING: return "Spacing";
    case VW_SO_REGION_BEGIN: return "RegionBegin";
    case VW_SO_REGION_END: return "RegionEnd";
    case VW_SO_PROPERTY: return "Property";
    default: return nullptr;
  }
}

std::string Call::Text() const {
  const char* name = RoutineName(id);
  // An id without a name still gets a readable line, such as "Routine5" for an unnamed id 5.
  std::string text = name != nullptr ? name : "Routine" + std::to_string(id);
  switch (id) {
    case VW_SO_TAB_STOP:
      text += " " + std::to_string(stop.position);
      if (stop.kind != 1 || stop.reserved != 0) {
        text += " kind " + std::to_string(stop.kind) + " reserved " + std::to_string(stop.reserved);
      }
      // The address itself stays out of the text, since it can differ from run to run; only a null
      // pointer is marked.
      if (args[0] == 0) text += " (null)";
      return text;
    case VW_SO_REGION_BEGIN:
      return text + " " + HexWord(args[0]) + " " + std::to_string(args[1]) + " " +
             std::to_string(args[2]);
    case VW_SO_REGION_END: return text + " " + HexWord(args[0]) + " " + HexWord(args[1]);
    default: return text + Join(args);
  }
}

Recorder::Recorder() : expect1_(User1()), expect2_(User2()) {
  Live().push_back(this);
}

Recorder::~Recorder() {
  auto& live = Live();
  // Removes by address, so recorders may be destroyed in any order and the last entry is still the
  // newest one alive.
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

// Compares user1 with known addresses and never follows it, so a wrong value does no harm here.
// Such a call goes to the newest recorder, where Record reports the mismatch unless ExpectUsers
// announced those values.
Recorder& Recorder::Find(uint64_t user1) {
  auto& live = Live();
  for (Recorder* r : live) {
    if (reinterpret_cast<uint64_t>(r) == user1) return *r;
  }
  if (live.empty()) {
    fprintf(stderr, "an output routine was called with no Recorder alive\n");
    // With no recorder there is nothing to return a reference to, so the process ends.
    abort();
  }
  return *live.back();
}

void Recorder::Install(const Filter& filter, VwProc* proc) {
  Install(proc, filter.VwSetSoRtn, filter.VwSetUser);
}

void Recorder::Install(const Filter& filter, VwProc* proc, std::initializer_list<int> ids) {
  Install(proc, filter.VwSetSoRtn, filter.VwSetUser, ids);
}

void Recorder::Install(VwProc* proc, decltype(&::VwSetSoRtn) setSoRtn,
                       decltype(&::VwSetUser) setUser, std::initializer_list<int> ids) {
  // A failed assertion leaves only this function; the calling test goes on without routines
  // installed unless it checks for the failure.
  ASSERT_NE(setSoRtn, nullptr);
  ASSERT_NE(setUser, nullptr);
  // An empty list stands for every id in kCalledIds, also when a caller passes one on purpose.
  if (ids.size() == 0) {
    for (int id : kCalledIds) setSoRtn(static_cast<int16_t>(id), RoutineFor(id), proc);
  } else {
    // An id without a recording routine is set to null here.
    for (int id : ids) setSoRtn(static_cast<int16_t>(id), RoutineFor(id), proc);
  }
  setUser(User1(), User2(), proc);
}

VwRoutine Recorder::RoutineFor(int id) {
  // The casts hide each routine's real signature, so the compiler does not notice when one above
  // stops matching the way the filter calls it.
  switch (id) {
    case VW_SO_CHAR: return reinterpret_cast<VwRoutine>(&RecChar);
    case VW_SO_SPECIAL_CHAR: return reinterpret_cast<VwRoutine>(&RecSpecialChar);
    case VW_SO_CHAR_HEIGHT: return reinterpret_cast<VwRoutine>(&RecCharHeight);
    case VW_SO_TAB_STOP: return reinterpret_cast<VwRoutine>(&RecTabStop);
    case VW_SO_BREAK: return reinterpret_cast<VwRoutine>(&RecBreak);
    case VW_SO_SECTION: return reinterpret_cast<VwRoutine>(&RecSection);
    case VW_SO_ABORT: return reinterpret_cast<VwRoutine>(&RecAbort);
    case VW_SO_FONT: return reinterpret_cast<VwRoutine>(&RecFont);
    case VW_SO_SPACING: return reinterpret_cast<VwRoutine>(&RecSpacing);
    case VW_SO_REGION_BEGIN: return reinterpret_cast<VwRoutine>(&RecRegionBegin);
    case VW_SO_REGION_END: return reinterpret_cast<VwRoutine>(&RecRegionEnd);
    case VW_SO_PROPERTY: return reinterpret_cast<VwRoutine>(&RecProperty);
    default: return nullptr;
  }
}

void Recorder::QueueBreakAnswers(std::initializer_list<int32_t> answers) {
  breakAnswers_.insert(breakAnswers_.end(), answers.begin(), answers.end());
}

int32_t Recorder::Record(Call call) {
  // A mismatch fails the test but does not stop it: the call is still stored and answered.
  if (call.user1 != expect1_ || call.user2 != expect2_) {
    ADD_FAILURE() << call.Text() << " came with user values " << std::hex << call.user1 << ", "
                  << call.user2 << " instead of " << expect1_ << ", " << expect2_;
  }
  if (call.id == VW_SO_BREAK) {
    // The queue goes first and is shared by all kinds of break. With 0 and 1 queued, the third
    // break is the first to reach the function set by AnswerBreaks; without one the answer stays
    // 0.
    if (!breakAnswers_.empty()) {
      call.answer = breakAnswers_.front();
      breakAnswers_.pop_front();
    } else if (answerBreak_) {
      call.answer = answerBreak_(static_cast<uint32_t>(call.args[0]));
    }
  }
  calls_.push_back(std::move(call));
  return calls_.back().answer;
}

Recorder::Outcome Recorder::Guard(const std::function<int32_t()>& call) {
  jmp_buf here;
  // Guards can nest. The outer target is put back at the end, because `here` dies with this frame
  // and must not be jumped to afterwards.
  jmp_buf* const outer = target_;
  target_ = &here;
  Outcome outcome;
  // setjmp gives 0 on the way in and 1 when RecAbort jumps back. No local of this frame changes
  // between setjmp and a jump, so their values still hold in the else branch.
  if (setjmp(here) == 0) {
    outcome.result = call();
  } else {
    outcome.aborted = true;
  }
  target_ = outer;
  return outcome;
}

Recorder::Outcome Recorder::Read(const Filter& filter, VwReader* reader, VwProc* proc) {
  if (filter.VwStreamRead == nullptr) {
    // The empty outcome returned here looks like a read that returned 0; only the recorded failure
    // tells them apart.
    ADD_FAILURE() << "VwStreamRead is not exported";
    return {};
  }
  return Guard([&] { return filter.VwStreamRead(reader, proc); });
}

// Out of the abort routine's frame, so that the call's storage is gone
// before the jump.
int32_t Recorder::RecordAbort(uint32_t code, uint64_t u1, uint64_t u2) {
  if (abortMode_ == AbortMode::kJump && target_ == nullptr) {
    ADD_FAILURE() << "SOAbort outside Recorder::Guard: it returns to the filter";
  }
  // A filter that goes on reading after an abort that returned would call
  // it for ever; jump out after a while so the test fails instead of hanging.
  if (abortMode_ == AbortMode::kReturn && ++returnedAborts_ == kRunawayAborts) {
    ADD_FAILURE() << "SOAbort called " << kRunawayAborts << " times: the filter does not stop";
  }
  return Record({VW_SO_ABORT, {code}, {}, u1, u2});
}

size_t Recorder::Count(int id) const {
  return static_cast<size_t>(
      std::count_if(calls_.begin(), calls_.end(), [id](const Call& c) { return c.id == id; }));
}

std::vector<std::string> Recorder::Lines() const {
  std::vector<std::string> lines;
  for (const Call& c : calls_) lines.push_back(c.Text());
  return lines;
}

std::vector<std::string> Recorder::Lines(std::initializer_list<int> ids) const {
  std::vector<std::string> lines;
  for (const Call& c : calls_) {
    // The lines keep the order of the calls, whatever the order of ids.
    if (std::find(ids.begin(), ids.end(), c.id) != ids.end()) lines.push_back(c.Text());
  }
  return lines;
}

// Characters 72 and 105, a break, then character 33 give Text "Hi", the break's own line and Text
// "!". Only codes 0x20 to 0x7E are joined; any other call or character ends the run.
std::vector<std::string> Recorder::Compact() const {
  std::vector<std::string> lines;
  bool inText = false;
  for (const Call& c : calls_) {
    const bool printable = c.id == VW_SO_CHAR && c.args[0] >= 0x20 && c.args[0] < 0x7F;
    if (!printable) {
      inText = false;
      lines.push_back(c.Text());
      continue;
    }
    if (!inText) lines.push_back("Text \"\"");
    inText = true;
    // Inserts before the closing quote, the last character of the line. A quote in the text is not
    // escaped.
    lines.back().insert(lines.back().size() - 1, 1, static_cast<char>(c.args[0]));
  }
  return lines;
}

std::vector<std::string> Recorder::TakeLines() {
  // The text is made before the calls are dropped. Queued break answers and the abort count stay
  // as they are.
  std::vector<std::string> lines = Lines();
  calls_.clear();
  return lines;
}

}  // namespace vwtest
