// The debugging view: every output-routine call the filter made, one per
// line, with its arguments as passed and what they mean. Calls inside the
// marked region are indented.
#ifndef VUDIR_TOOLS_OWCONV_RAW_H
#define VUDIR_TOOLS_OWCONV_RAW_H

#include <initializer_list>
#include <string>
#include <string_view>

#include "codepage.h"
#include "host/engine/sink.h"
#include "output.h"

namespace owconv {

class RawSink final : public vwhost::Sink {
 public:
  // With `stream`, lines go there as they pile up; Finish() sends the rest.
  explicit RawSink(const Codepage& codepage, Output* stream = nullptr)
      : codepage_(codepage), stream_(stream) {}

  std::string Take() { return std::move(out_); }
  void Finish() {
    if (stream_ != nullptr) Pass();
  }

  void Char(uint32_t byte) override;
  void SpecialChar(uint32_t kind) override;
  void CharHeight(uint32_t halfPoints) override;
  void TabStop(const VwTabStop& stop) override;
  void Break(uint32_t kind, uint32_t extra) override;
  void Section(uint32_t a, uint32_t b, uint32_t c) override;
  void Abort(uint32_t code) override;
  void Font(uint32_t font) override;
  void Spacing(uint32_t kind, uint32_t twips, uint32_t a, uint32_t b) override;
  void RegionBegin(uint32_t tag, uint32_t offset, uint64_t extra) override;
  void RegionEnd(uint32_t tag, uint32_t all) override;
  void Property(uint32_t code, uint32_t v1, uint32_t v2, uint32_t v3) override;

 private:
  void Line(const char* name, std::initializer_list<uint64_t> args, std::string_view meaning);
  void Pass() {
    stream_->Put(out_);
    out_.clear();
  }
  void Done() {
    if (stream_ != nullptr && out_.size() >= kPassAt) Pass();
  }
  static constexpr size_t kPassAt = 1 << 16;

  const Codepage& codepage_;
  Output* const stream_;
  std::string out_;
  int depth_ = 0;
};

}  // namespace owconv

#endif
