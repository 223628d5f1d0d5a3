// The index (--index): a line "PARAGRAPH OFFSET RECORD" for every
// paragraph decoding can resume at, the paragraph counted from 1, written
// when the paragraph begins. The filter stops at every break it may, so
// that every such place is seen.
#ifndef VUDIR_HOST_CONVERT_WRITERS_INDEX_WRITER_H
#define VUDIR_HOST_CONVERT_WRITERS_INDEX_WRITER_H

#include <stdint.h>

#include <optional>

#include "host/convert/output.h"
#include "host/convert/paragraph.h"
#include "host/engine/sink.h"

namespace vwconvert {

class IndexWriter final : public vwengine::Sink {
 public:
  explicit IndexWriter(Output& out) : out_(out) {}

  void Char(uint32_t) override { Touch(); }
  void SpecialChar(uint32_t kind) override {
    if (!state_.MarkOfLast(kind)) Touch();
  }
  void Break(uint32_t kind, uint32_t) override;
  void Place(const vwengine::SaveRecord& record) override { place_ = record; }

 private:
  void Touch() {
    if (!state_.Touch()) return;
    if (place_) Line();
  }
  void Line();

  Output& out_;
  ParagraphState state_;
  std::optional<vwengine::SaveRecord> place_;
};

}  // namespace vwconvert

#endif
