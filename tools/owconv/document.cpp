#include "document.h"

namespace owconv {

namespace {

constexpr uint32_t kSpecialTab = VW_SPECIAL_TAB, kSpecialAfterBreak = VW_SPECIAL_AFTER_BREAK;
constexpr uint32_t kBreakParagraph = VW_BREAK_PARAGRAPH, kBreakDocument = VW_BREAK_DOCUMENT;

}  // namespace

// A tab goes to the first stop beyond the cursor, and the text after it
// starts one cell past the stop, as the writer's column count has it (a
// hanging indent reached by a tab is reported in the same cells). With no
// stop ahead it takes two cells.
uint32_t TabTarget(const std::vector<uint32_t>& stops, uint32_t cursor) {
  for (uint32_t twips : stops) {
    if (Cells(twips) > cursor) return Cells(twips) + 1;
  }
  return cursor + 2;
}

std::string_view SpecialText(uint32_t code) {
  switch (code) {
    case kSpecialTab: return "\t";
    case kSpecialAfterBreak: return "";
    default: return "\xEF\xBF\xBD";  // U+FFFD
  }
}

std::string Paragraph::PlainText() const {
  std::string text;
  for (const Item& item : items) {
    switch (item.kind) {
      case Item::Kind::kText: text += item.text; break;
      case Item::Kind::kTab: text += '\t'; break;
      case Item::Kind::kSpecial: text += SpecialText(item.code); break;
    }
  }
  return text;
}

Item& DocumentAssembler::Push(Item::Kind kind, uint32_t cells) {
  Item& item = current_.items.emplace_back();
  item.kind = kind;
  item.style = style_;
  item.cells = cells;
  open_ = nullptr;
  return item;
}

void DocumentAssembler::SpecialChar(uint32_t kind) {
  // The mark comes right after its paragraph's break, before the filter
  // returns, so it belongs to the paragraph that ended: a resumed decode,
  // which starts after it, must not see it.
  if (kind == kSpecialAfterBreak && !started_ && !document_.paragraphs.empty()) {
    document_.paragraphs.back().markAfter = true;
    return;
  }
  Touch();
  if (kind == kSpecialTab) {
    const uint32_t target = TabTarget(stops_, cursor_);
    Push(Item::Kind::kTab, target - cursor_);
    cursor_ = target;
    return;
  }
  const uint32_t cells = kind == kSpecialAfterBreak ? 0 : 1;
  Push(Item::Kind::kSpecial, cells).code = kind;
  cursor_ += cells;
}

void DocumentAssembler::Break(uint32_t kind, uint32_t) {
  if (kind == kBreakParagraph) {
    Touch();
    EndParagraph(true);
  } else if (kind == kBreakDocument) {
    if (started_) EndParagraph(true);
    ended_ = true;
  }
}

void DocumentAssembler::RegionBegin(uint32_t, uint32_t offset, uint64_t) {
  inRegion_ = true;
  if (!document_.regionOffset) document_.regionOffset = offset;
  if (started_) current_.inRegion = true;
}

void DocumentAssembler::Property(uint32_t code, uint32_t v1, uint32_t v2, uint32_t) {
  switch (code) {
    case VW_PROP_ATTRIBUTE:
      if (v1 < 16) {
        const uint16_t bit = static_cast<uint16_t>(1u << v1);
        style_.attributes =
            static_cast<uint16_t>(v2 ? style_.attributes | bit : style_.attributes & ~bit);
      }
      break;
    case VW_PROP_PARAGRAPH: property12_ = v1; break;
    case VW_PROP_INDENT:
      // The paragraph's hanging indent comes just before its break; the 0
      // that follows the break only clears it again.
      if (v1 != 0) current_.hangingIndent = v1;
      hangBeforeBreak_ = v1 != 0;
      break;
    case VW_PROP_TABS_BEGIN: pendingStops_.clear(); break;
    case VW_PROP_TABS_END: stops_ = pendingStops_; break;
    default: break;
  }
}

void DocumentAssembler::Place(const vwhost::SaveRecord& record) {
  // Chunks end at paragraph breaks, so a place always opens a paragraph.
  current_.resume = record;
  current_.startColumn = record.Indent();
  cursor_ = current_.startColumn;
}

void DocumentAssembler::EndParagraph(bool complete) {
  current_.property12 = property12_;
  current_.complete = complete;
  document_.paragraphs.push_back(std::move(current_));
  current_ = Paragraph();
  started_ = false;
  open_ = nullptr;
  cursor_ = 0;
}

void DocumentAssembler::Release() {
  stream_->Take(document_.paragraphs.back(), document_);
  document_.paragraphs.pop_back();
}

Document DocumentAssembler::Finish() {
  if (started_) EndParagraph(false);
  document_.complete = ended_;
  if (stream_ != nullptr && !document_.paragraphs.empty()) Release();
  return std::move(document_);
}

}  // namespace owconv
