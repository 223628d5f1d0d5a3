// The one place where the filter calls the host's output routines. The
// decoder speaks to an Output; only this file knows slots and casts.
#ifndef VUDIR_FRAME_OUTPUT_H
#define VUDIR_FRAME_OUTPUT_H

#include "frame/slot_map.h"
#include "frame/vudir_ev.h"

namespace vw {

// Every call takes the routine and the user values from the instance block
// at the moment it is made: a host may install another routine or change
// the user values from inside any output routine, and the very next call
// goes to the new routine with the new values. Nothing is cached, so there
// is nothing to bring up to date.
class Output {
 public:
  explicit Output(const VwProc* proc) : proc_(proc) {}

  void Char(uint32_t ch) const { Chars()(ch); }
  // The character call for a loop that sends a byte per iteration. It holds
  // the addresses of the character slot and of the user values, which stay
  // in registers across the calls; the three words behind them are loaded
  // afresh for every call, next to the indirect call itself.
  struct CharSink {
    const VwRoutine* slot;
    const uint64_t* users;  // user1, then user2
    void operator()(uint32_t ch) const {
      const auto routine = reinterpret_cast<SOEmitCharFn>(*slot);
      routine(ch, users[0], users[1]);
    }
  };
  CharSink Chars() const { return {&SlotOf<VW_SO_CHAR>(), &proc_->user1}; }

  void SpecialChar(uint32_t kind) const { Call<SOEmitSpecialCharFn, VW_SO_SPECIAL_CHAR>(kind); }
  void CharHeight(uint32_t height) const { Call<SOEmitCharHeightFn, VW_SO_CHAR_HEIGHT>(height); }
  void TabStop(const VwTabStop* stop) const { Call<SOEmitTabStopFn, VW_SO_TAB_STOP>(stop); }
  // True when the host asks the decoder to stop here.
  bool ParagraphBreak() const {
    const int32_t answer = Call<SOEmitBreakFn, VW_SO_BREAK>(VW_BREAK_PARAGRAPH, 0u);
    return (static_cast<uint32_t>(answer) & VW_BREAK_ANSWER_MASK) == VW_BREAK_STOP;
  }
  void DocumentEnd() const { Call<SOEmitBreakFn, VW_SO_BREAK>(VW_BREAK_DOCUMENT, 0u); }
  void Section() const { Call<SOEmitSectionFn, VW_SO_SECTION>(0u, 0u, 0u); }
  void Abort() const { Call<SOAbortFn, VW_SO_ABORT>(uint32_t{VW_END_OF_FILE}); }
  void Font(uint32_t font) const { Call<SOEmitFontFn, VW_SO_FONT>(font); }
  void Spacing(uint32_t twips) const {
    Call<SOEmitSpacingFn, VW_SO_SPACING>(VW_SPACING_KIND, twips, 0u, 0u);
  }
  void RegionBegin(uint32_t offset) const {
    Call<SOEmitRegionBeginFn, VW_SO_REGION_BEGIN>(VW_REGION_TAG, offset, uint64_t{0});
  }
  void RegionEnd() const {
    Call<SOEmitRegionEndFn, VW_SO_REGION_END>(VW_REGION_TAG, VW_REGION_END_ALL);
  }
  void Property(uint32_t code, uint32_t v1) const {
    Call<SOEmitPropertyFn, VW_SO_PROPERTY>(code, v1, 0u, 0u);
  }
  void Attribute(uint32_t attribute, bool on) const {
    Call<SOEmitPropertyFn, VW_SO_PROPERTY>(uint32_t{VW_PROP_ATTRIBUTE}, attribute, on ? 1u : 0u,
                                           0u);
  }

 private:
  template <int kId>
  const VwRoutine& SlotOf() const {
    constexpr RoutineSlot slot = vw::SlotOf(kId);
    static_assert(slot.table >= 0);
    return (slot.table == 0 ? proc_->rtnA : proc_->rtnB)[slot.index];
  }

  template <typename Fn, int kId, typename... Args>
  int32_t Call(Args... args) const {
    return reinterpret_cast<Fn>(SlotOf<kId>())(args..., proc_->user1, proc_->user2);
  }

  const VwProc* proc_;
};

}  // namespace vw

#endif
