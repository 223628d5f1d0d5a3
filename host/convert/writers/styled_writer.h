// What the views with styled runs (HTML, JSON) take from the filter alike:
// the calls that only change the paragraph's state, with a note that the
// run in progress may have to end. Each writer is final and derives from
// this, so the engine's routines still call straight into it.
#ifndef VUDIR_HOST_CONVERT_WRITERS_STYLED_WRITER_H
#define VUDIR_HOST_CONVERT_WRITERS_STYLED_WRITER_H

#include <stdint.h>

#include <string>

#include "host/convert/paragraph.h"
#include "host/engine/sink.h"

namespace vwconvert {

// What a page says about its document besides the document.
struct PageInfo {
  std::string name;      // the input as the user named it
  std::string encoding;  // the encoding its characters were read in
};

class StyledWriter : public vwengine::Sink {
 public:
  void CharHeight(uint32_t halfPoints) override {
    state_.style.height = halfPoints;
    styleChanged_ = true;
  }
  void TabStop(const VwTabStop& stop) override { state_.TabStop(stop); }
  void Font(uint32_t font) override {
    state_.style.font = font;
    styleChanged_ = true;
  }
  void Spacing(uint32_t, uint32_t twips, uint32_t, uint32_t) override { state_.spacing = twips; }
  void RegionBegin(uint32_t, uint32_t offset, uint64_t) override { state_.RegionBegin(offset); }
  void RegionEnd(uint32_t, uint32_t) override { state_.RegionEnd(); }
  void Property(uint32_t code, uint32_t v1, uint32_t v2, uint32_t) override {
    state_.Property(code, v1, v2);
    styleChanged_ = true;
  }
  void Place(const vwengine::SaveRecord& record) override { state_.Place(record); }
  bool WantsPlace() override { return state_.WantsPlace(); }

 protected:
  // What the views that write a paragraph when it ends do at a break: a
  // paragraph break ends the paragraph (touched, so an empty one is still
  // one), the document's end only one that was started; then the writer
  // sees whether its output still takes more. A writer names this class
  // its friend and calls it from its own Break, so the engine still calls
  // each writer directly.
  template <class Writer>
  static void EndAtBreak(Writer& writer, uint32_t kind) {
    if (kind == VW_BREAK_PARAGRAPH) {
      writer.Touch();
      writer.EndParagraph();
    } else if (kind == VW_BREAK_DOCUMENT && writer.state_.started) {
      writer.EndParagraph();
    }
    writer.Check();
  }

  ParagraphState state_;
  bool styleChanged_ = true;  // the run in progress may no longer fit the state
};

}  // namespace vwconvert

#endif
