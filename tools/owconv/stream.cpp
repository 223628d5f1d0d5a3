/*
 * Turns the filter's calls into text as they arrive, and finished paragraphs into HTML or index
 * lines. TextWriter opens a line at its first output and closes it at a break. HtmlWriter puts the
 * head before the first paragraph and needs End last, for the tail.
 */
#include "stream.h"

namespace owconv {

namespace {

constexpr uint32_t kSpecialTab = VW_SPECIAL_TAB, kSpecialAfterBreak = VW_SPECIAL_AFTER_BREAK;
constexpr uint32_t kBreakParagraph = VW_BREAK_PARAGRAPH, kBreakDocument = VW_BREAK_DOCUMENT;

}  // namespace

template <bool kLayout>
void TextWriter<kLayout>::SpecialChar(uint32_t kind) {
  // The mark after a break belongs to the paragraph that ended, which the
  // text view does not show.
  if (kind == kSpecialAfterBreak && !started_ && anyParagraph_) return;
  if (!started_) Start();
  if (kind == kSpecialTab) {
    if constexpr (kLayout) {
      // With cursor_ at 3 and a target of 8, five spaces are written and cursor_ becomes 8.
      const uint32_t target = TabTarget(stops_, cursor_);
      out_.Fill(target - cursor_, ' ');
      cursor_ = target;
    } else {
      out_.Put('\t');
    }
    return;
  }
  out_.Put(SpecialText(kind));
  if (kind != kSpecialAfterBreak) ++cursor_;
}

template <bool kLayout>
void TextWriter<kLayout>::Break(uint32_t kind, uint32_t) {
  if (kind == kBreakParagraph) {
    // An empty paragraph still gets its indent and its line.
    if (!started_) Start();
    EndParagraph();
  } else if (kind == kBreakDocument && started_) {
    EndParagraph();
  }
}

template <bool kLayout>
void TextWriter<kLayout>::Property(uint32_t code, uint32_t v1, uint32_t, uint32_t) {
  switch (code) {
    // Kept until WantsPlace reads and clears it.
    case VW_PROP_INDENT: hangBeforeBreak_ = v1 != 0; break;
    case VW_PROP_TABS_BEGIN:
      if constexpr (kLayout) pendingStops_.clear();
      break;
    case VW_PROP_TABS_END:
      // Stops take effect only once the list is complete; until then tabs use the old ones.
      if constexpr (kLayout) stops_ = pendingStops_;
      break;
    default: break;
  }
}

template class TextWriter<false>;
template class TextWriter<true>;

void HtmlWriter::Begin() {
  begun_ = true;
  scratch_.clear();
  AppendHtmlHead(&scratch_, context_);
  out_.Put(scratch_);
}

void HtmlWriter::Take(const Paragraph& p, const Document& doc) {
  if (!begun_) Begin();
  scratch_.clear();
  AppendHtmlParagraph(&scratch_, p, doc, &inRegion_);
  out_.Put(scratch_);
}

void HtmlWriter::End() {
  if (!begun_) Begin();
  scratch_.clear();
  AppendHtmlTail(&scratch_, inRegion_);
  out_.Put(scratch_);
}

void IndexWriter::Take(const Paragraph& p, const Document&) {
  ++count_;
  // Counted before this test, so numbers follow the document: if only the second paragraph has a
  // place, its line starts with 2.
  if (!p.resume) return;
  std::string line = std::to_string(count_) + ' ' + std::to_string(p.resume->Offset()) + ' ' +
                     p.resume->Hex() + '\n';
  out_.Put(line);
}

}  // namespace owconv
