/*
 * Writes an index line when a paragraph's first item arrives while a place is held. Line then
 * drops the place, so a paragraph that gets no new one adds no line, though it is still counted.
 */
#include "host/convert/writers/index_writer.h"

#include <charconv>

namespace vwconvert {

void IndexWriter::Line() {
  char line[24 + 1 + 12 + 1 + vwengine::SaveRecord::kHexSize + 1];
  char* p = std::to_chars(line, line + 24, state_.paragraphs + 1).ptr;
  *p++ = ' ';
  p = std::to_chars(p, p + 12, place_->Offset()).ptr;
  *p++ = ' ';
  p = place_->HexTo(p);
  *p++ = '\n';
  out_.Put(std::string_view(line, static_cast<size_t>(p - line)));
  place_.reset();
}

void IndexWriter::Break(uint32_t kind, uint32_t) {
  if (kind == VW_BREAK_PARAGRAPH) {
    Touch();
    state_.End();
  } else if (kind == VW_BREAK_DOCUMENT && state_.started) {
    state_.End();
  }
  if (out_.Failed()) StopDecoding();
}

}  // namespace vwconvert
