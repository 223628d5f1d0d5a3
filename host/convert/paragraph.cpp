#include "host/convert/paragraph.h"

namespace vwconvert {

std::string_view SpecialText(uint32_t code) {
  switch (code) {
    case VW_SPECIAL_TAB: return "\t";
    case VW_SPECIAL_AFTER_BREAK: return "";
    default: return kSpecialMark;
  }
}

// The text after a tab starts one cell past the stop, as the writer's
// column count has it (a hanging indent reached by a tab is reported in
// the same cells).
uint32_t ParagraphState::Tab() {
  uint32_t target = cursor + 2;
  // A wide row's cells lie past every stop: once a tab has found none
  // beyond its cell, the later ones at or past that cell need not look.
  if (cursor < noStopFrom_) {
    auto stop = stops.begin();
    for (; stop != stops.end() && Cells(*stop) <= cursor; ++stop) {
    }
    if (stop != stops.end()) {
      target = Cells(*stop) + 1;
    } else {
      noStopFrom_ = cursor;
    }
  }
  const bool leading = cursor == padEnd_;
  if (leading && target > kRulerCells) target = cursor < kRulerCells ? kRulerCells : cursor;
  const uint32_t cells = target - cursor;
  cursor = target;
  if (leading) padEnd_ = cursor;
  return cells;
}

// Out of the way of the calls that only set a field: the copy would have
// every one of them save and restore the registers it uses.
void ParagraphState::TakeStops() {
  stops = pendingStops_;
  noStopFrom_ = UINT32_MAX;
}

void ParagraphState::Property(uint32_t code, uint32_t v1, uint32_t v2) {
  switch (code) {
    case VW_PROP_ATTRIBUTE:
      if (v1 < 16) {
        const uint16_t bit = static_cast<uint16_t>(1u << v1);
        style.attributes =
            static_cast<uint16_t>(v2 ? style.attributes | bit : style.attributes & ~bit);
      }
      break;
    case VW_PROP_PARAGRAPH: property12 = v1; break;
    case VW_PROP_INDENT:
      // The paragraph's hanging indent comes just before its break; the 0
      // that follows the break only clears it again.
      if (v1 != 0) hangingIndent = v1;
      hangBeforeBreak_ = v1 != 0;
      break;
    case VW_PROP_TABS_BEGIN: pendingStops_.clear(); break;
    case VW_PROP_TABS_END: TakeStops(); break;
    default: break;
  }
}

}  // namespace vwconvert
