// The text view (owconv's default) and its layout (--layout): UTF-8 lines,
// one per paragraph, written character by character as the filter sends
// them. Plain text needs no place at all; the layout needs one only after
// a hanging break, where the next line starts at the indent the filter's
// record carries, and turns tabs into the spaces up to their stops.
#ifndef VUDIR_HOST_CONVERT_WRITERS_TEXT_WRITER_H
#define VUDIR_HOST_CONVERT_WRITERS_TEXT_WRITER_H

#include <stdint.h>

#include "host/convert/codepage.h"
#include "host/convert/output.h"
#include "host/convert/paragraph.h"
#include "host/engine/sink.h"

namespace vwconvert {

template <bool kLayout>
class TextWriter final : public vwengine::Sink {
 public:
  // Holds `out` until it is destroyed, when `out` has everything back.
  TextWriter(const Codepage& codepage, Output& out)
      : codepage_(codepage), home_(out), out_(std::move(out)) {}
  ~TextWriter() override { home_ = std::move(out_); }
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  // Ends the paragraph the file's end cut off.
  void Finish() {
    if (state_.started) EndParagraph();
    Rearm();
  }

  // Nearly every call is this one. The buffer and the encoding's table are
  // members, one load from the sink, and one comparison sends everything
  // else the slow way: a buffer without room, and for the layout also a
  // paragraph's first character (after its indent), so that the common
  // path stores nothing but the character and the buffer's new end. The
  // plain text takes its first characters the common way and says there
  // that the paragraph has begun; measured, a comparison that is taken
  // once a paragraph costs it more than that store.
  void Char(uint32_t byte) override {
    char* at = out_.Reserve(0);
    if (!GoesTheCommonWay(at)) [[unlikely]] {
      CharSlowly(byte);
      return;
    }
    if constexpr (kLayout) {
      state_.Char();
    } else {
      state_.started = true;
    }
    out_.Advance(codepage_.Put(at, static_cast<uint8_t>(byte)));
  }
  void SpecialChar(uint32_t kind) override;
  void TabStop(const VwTabStop& stop) override {
    if constexpr (kLayout) state_.TabStop(stop);
  }
  void Break(uint32_t kind, uint32_t extra) override;
  void Property(uint32_t code, uint32_t v1, uint32_t v2, uint32_t) override {
    state_.Property(code, v1, v2);
  }
  void Place(const vwengine::SaveRecord& record) override {
    if constexpr (kLayout) state_.Place(record);
  }
  bool WantsPlace() override { return state_.WantsPlace() && kLayout; }

 private:
  // A character's UTF-8 is copied four bytes at a time (Codepage::Put).
  static constexpr size_t kCharRoom = 4;

  [[gnu::noinline]] void CharSlowly(uint32_t byte) {
    out_.Reserve(kCharRoom);
    if (out_.Failed()) StopDecoding();
    if (!state_.started) {
      // The indent may use the room just made.
      Start();
      out_.Reserve(kCharRoom);
    }
    state_.Char();
    out_.Advance(codepage_.Put(out_.Reserve(0), static_cast<uint8_t>(byte)));
    Rearm();
  }
  bool GoesTheCommonWay(const char* at) const {
    if constexpr (kLayout) {
      return reinterpret_cast<uintptr_t>(at) <= fastUntil_;
    } else {
      return out_.HasRoom(kCharRoom);
    }
  }
  // Called after every write but Char's own, which may have moved or
  // grown the buffer: the last place at which the layout's Char may go
  // the common way, or none outside a paragraph.
  void Rearm() {
    fastUntil_ = state_.started && out_.Room() >= kCharRoom
                     ? reinterpret_cast<uintptr_t>(out_.Reserve(0) + (out_.Room() - kCharRoom))
                     : 0;
  }
  void Start() {
    state_.Touch();
    if constexpr (kLayout) out_.Fill(state_.startColumn, ' ');
  }
  void EndParagraph() {
    out_.Put('\n');
    state_.End();
  }

  const Codepage codepage_;
  Output& home_;
  uintptr_t fastUntil_ = 0;
  Output out_;
  ParagraphState state_;
};

}  // namespace vwconvert

#endif
