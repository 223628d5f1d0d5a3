// The one place where the filter calls the host's output routines. The
// decoder speaks to an Output; only this file knows slots and casts.
#ifndef VUDIR_FRAME_OUTPUT_H
#define VUDIR_FRAME_OUTPUT_H

#include "frame/slot_map.h"
#include "frame/vudir_ev.h"

namespace vw {

// Takes the user values, and the character routine that nearly every byte
// goes to, once: the host installs routines and user values between entry
// point calls, never during one.
class Output {
 public:
  explicit Output(const VwProc* proc)
      : proc_(proc),
        char_(Routine<SOEmitCharFn, VW_SO_CHAR>()),
        user1_(proc->user1),
        user2_(proc->user2) {}

  void Char(uint32_t ch) const { char_(ch, user1_, user2_); }
  // The character routine with its user values, to be held in locals by a
  // loop that sends a byte per iteration: copies that nothing else can
  // reach stay in registers across the calls, where members of an object
  // whose address has escaped would be loaded again after each call.
  struct CharSink {
    SOEmitCharFn routine;
    uint64_t user1, user2;
    void operator()(uint32_t ch) const { routine(ch, user1, user2); }
  };
  CharSink Chars() const { return {char_, user1_, user2_}; }
  void SpecialChar(uint32_t kind) const {
    Routine<SOEmitSpecialCharFn, VW_SO_SPECIAL_CHAR>()(kind, user1_, user2_);
  }
  void CharHeight(uint32_t height) const {
    Routine<SOEmitCharHeightFn, VW_SO_CHAR_HEIGHT>()(height, user1_, user2_);
  }
  void TabStop(const VwTabStop* stop) const {
    Routine<SOEmitTabStopFn, VW_SO_TAB_STOP>()(stop, user1_, user2_);
  }
  // True when the host asks the decoder to stop here.
  bool ParagraphBreak() const {
    const int32_t answer = Routine<SOEmitBreakFn, VW_SO_BREAK>()(1, 0, user1_, user2_);
    return static_cast<uint16_t>(answer) == 1;
  }
  void DocumentEnd() const { Routine<SOEmitBreakFn, VW_SO_BREAK>()(2, 0, user1_, user2_); }
  void Section() const { Routine<SOEmitSectionFn, VW_SO_SECTION>()(0, 0, 0, user1_, user2_); }
  void Abort() const { Routine<SOAbortFn, VW_SO_ABORT>()(VW_END_OF_FILE, user1_, user2_); }
  void Font(uint32_t font) const { Routine<SOEmitFontFn, VW_SO_FONT>()(font, user1_, user2_); }
  void Spacing(uint32_t twips) const {
    Routine<SOEmitSpacingFn, VW_SO_SPACING>()(3, twips, 0, 0, user1_, user2_);
  }
  void RegionBegin(uint32_t offset) const {
    Routine<SOEmitRegionBeginFn, VW_SO_REGION_BEGIN>()(VW_REGION_TAG, offset, 0, user1_, user2_);
  }
  void RegionEnd() const {
    Routine<SOEmitRegionEndFn, VW_SO_REGION_END>()(VW_REGION_TAG, 0xFFFFFFFFu, user1_, user2_);
  }
  void Property(uint32_t code, uint32_t v1) const {
    Routine<SOEmitPropertyFn, VW_SO_PROPERTY>()(code, v1, 0, 0, user1_, user2_);
  }
  void Attribute(uint32_t attribute, bool on) const {
    Routine<SOEmitPropertyFn, VW_SO_PROPERTY>()(VW_PROP_ATTRIBUTE, attribute, on ? 1 : 0, 0, user1_,
                                                user2_);
  }

 private:
  template <typename Fn, int kId>
  Fn Routine() const {
    constexpr RoutineSlot slot = SlotOf(kId);
    static_assert(slot.table >= 0);
    const VwRoutine* table = slot.table == 0 ? proc_->rtnA : proc_->rtnB;
    return reinterpret_cast<Fn>(table[slot.index]);
  }

  const VwProc* proc_;
  SOEmitCharFn char_;
  uint64_t user1_;
  uint64_t user2_;
};

}  // namespace vw

#endif
