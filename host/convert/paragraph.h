// The rules every view follows for a paragraph, from the filter's calls:
// which paragraph a call belongs to (the mark after a break belongs to the
// one that ended), where a tab goes, which tab stops are in force, and the
// character state. The writers of writers/ each hold one ParagraphState
// and ask it; none of them keeps more of a paragraph than it must.
#ifndef VUDIR_HOST_CONVERT_PARAGRAPH_H
#define VUDIR_HOST_CONVERT_PARAGRAPH_H

#include <stdint.h>

#include <optional>
#include <string_view>
#include <vector>

#include "frame/vudir_ev.h"
#include "host/engine/save_record.h"

namespace vwconvert {

// The ruler's width in character cells: a format line has a byte per
// column and a stop keeps the low 8 bits of its column, so no stop lies
// beyond it. A choice of ours: the indent or tab padding a line gets
// before its text stops here, where the filter would report columns up to
// 65535 that no page shows and that would make a line 250 times as long.
inline constexpr uint32_t kRulerCells = 255;

// A cell is VW_TWIPS_PER_COLUMN twips.
inline uint32_t Cells(uint32_t twips) {
  return twips / VW_TWIPS_PER_COLUMN;
}

// The mark a special character (byte 0xF0) shows as in every view: a
// middle dot, which reads as a placeholder the writer put there. The
// replacement character, which reads as a damaged file, stays for the
// bytes a code page cannot map.
inline constexpr std::string_view kSpecialMark = "\xC2\xB7";  // U+00B7
inline constexpr std::string_view kSpecialMarkEntity = "&#183;";

// How a special character reads as text: a tab is \t, the mark after a
// 0xC1 break is nothing, anything else kSpecialMark.
std::string_view SpecialText(uint32_t code);

// The character state a run is written in. `attributes` has bit n set
// while the filter's attribute n (VW_ATTR_2, _4, _10, _11) is on.
struct Style {
  uint16_t attributes = 0;
  uint32_t font = 1;
  uint32_t height = 24;  // half points
  bool operator==(const Style&) const = default;
  bool Plain() const { return *this == Style{}; }
};

class ParagraphState {
 public:
  // --- what the writers read ---------------------------------------------
  bool started = false;        // a call of the paragraph in progress has come
  bool anyParagraph = false;   // one has ended before it
  uint32_t cursor = 0;         // cell of the next character
  uint32_t startColumn = 0;    // cell its first line starts at (at most kRulerCells)
  uint32_t spacing = 240;      // twips, in force now
  uint32_t hangingIndent = 0;  // twips: where its continuation lines start, 0 for none
  uint32_t property12 = VW_PARAGRAPH_PLAIN;  // the paragraph setting in force
  bool inRegion = false;                     // the marked region is open
  bool touchedRegion = false;                // some of the paragraph lies in it
  std::optional<uint32_t> regionOffset;      // where the region's text starts
  std::vector<uint32_t> stops;               // twips, in force; set by TabStop and Property only
  Style style;
  uint64_t paragraphs = 0;  // ended so far

  // --- the rules ---------------------------------------------------------
  // The mark after a break comes before the filter returns from the break,
  // so it belongs to the paragraph that ended, and a resumed decode, which
  // starts after it, must not see it.
  bool MarkOfLast(uint32_t special) const {
    return special == VW_SPECIAL_AFTER_BREAK && !started && anyParagraph;
  }
  // Called by everything that belongs to the paragraph in progress; true
  // for the call that starts one.
  bool Touch() {
    if (started) return false;
    started = true;
    touchedRegion = inRegion;
    return true;
  }
  void Char() { ++cursor; }
  // The cells a tab at the cursor takes, moving the cursor past them. A
  // tab goes one cell past the first stop beyond the cursor, or two cells
  // on with no stop ahead; before the line's first character it goes no
  // further than the ruler.
  uint32_t Tab();
  // Cells a special character other than a tab takes.
  uint32_t Special(uint32_t code) {
    if (code == VW_SPECIAL_AFTER_BREAK) return 0;
    Char();
    return 1;
  }
  void TabStop(const VwTabStop& stop) { pendingStops_.push_back(stop.position); }
  void Property(uint32_t code, uint32_t v1, uint32_t v2);
  void RegionBegin(uint32_t offset) {
    inRegion = true;
    if (!regionOffset) regionOffset = offset;
    if (started) touchedRegion = true;
  }
  void RegionEnd() { inRegion = false; }
  // Chunks end at paragraph breaks, so a place always opens a paragraph.
  void Place(const vwengine::SaveRecord& record) {
    startColumn = record.Indent() < kRulerCells ? record.Indent() : kRulerCells;
    cursor = padEnd_ = startColumn;
  }
  // A place is needed only after a hanging break where the filter does not
  // stop at every break: the line after it starts at the indent that the
  // filter's record carries.
  bool WantsPlace() {
    const bool wanted = hangBeforeBreak_;
    hangBeforeBreak_ = false;
    return wanted;
  }
  // The paragraph in progress is over; the next starts at column 0.
  void End() {
    started = false;
    anyParagraph = true;
    ++paragraphs;
    cursor = padEnd_ = 0;
    startColumn = 0;
    hangingIndent = 0;
  }

 private:
  [[gnu::noinline]] void TakeStops();

  std::vector<uint32_t> pendingStops_;
  uint32_t noStopFrom_ = UINT32_MAX;  // no stop in force lies past this cell
  bool hangBeforeBreak_ = false;
  // Where the line's indent and leading tabs end: while the cursor stands
  // there, the line has no text yet.
  uint32_t padEnd_ = 0;
};

}  // namespace vwconvert

#endif
