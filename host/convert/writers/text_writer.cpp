/*
 * Handles the less frequent calls of the text view, starting a paragraph if none is open and
 * rearming the fast path after writing.
 */
#include "host/convert/writers/text_writer.h"

namespace vwconvert {

template <bool kLayout>
void TextWriter<kLayout>::SpecialChar(uint32_t kind) {
  // The text view does not show the mark of the paragraph that ended.
  if (state_.MarkOfLast(kind)) return;
  if (!state_.started) Start();
  if (kind == VW_SPECIAL_TAB) {
    if constexpr (kLayout) {
      out_.Fill(state_.Tab(), ' ');
    } else {
      out_.Put('\t');
    }
  } else {
    out_.Put(SpecialText(kind));
    state_.Special(kind);
  }
  Rearm();
  if (out_.Failed()) StopDecoding();
}

template <bool kLayout>
void TextWriter<kLayout>::Break(uint32_t kind, uint32_t) {
  if (kind == VW_BREAK_PARAGRAPH) {
    // An empty paragraph is started too, so it still gives a line; the document's end adds none.
    if (!state_.started) Start();
    EndParagraph();
  } else if (kind == VW_BREAK_DOCUMENT && state_.started) {
    EndParagraph();
  }
  Rearm();
  if (out_.Failed()) StopDecoding();
}

// The members above are defined only here, so both variants must be instantiated here.
template class TextWriter<false>;
template class TextWriter<true>;

}  // namespace vwconvert
