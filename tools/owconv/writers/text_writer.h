// The text view (owconv's default) and its layout (--layout): UTF-8 lines,
// one per paragraph, written character by character as the filter sends
// them. Plain text needs no place at all; the layout needs one only after
// a hanging break, where the next line starts at the indent the filter's
// record carries, and turns tabs into the spaces up to their stops.
#ifndef VUDIR_TOOLS_OWCONV_WRITERS_TEXT_WRITER_H
#define VUDIR_TOOLS_OWCONV_WRITERS_TEXT_WRITER_H

#include <stdint.h>

#include "codepage.h"
#include "host/engine/sink.h"
#include "output.h"
#include "paragraph.h"

namespace owconv {

template <bool kLayout>
class TextWriter final : public vwhost::Sink {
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
  }

  // Nearly every call is this one. The buffer and the encoding's table are
  // members, one load from the sink; a full buffer, and the layout's first
  // character of a line (after its indent), are left to a call of their
  // own, so the common path saves no register.
  void Char(uint32_t byte) override {
    if (!out_.HasRoom(kCharRoom) || (kLayout && !state_.started)) [[unlikely]] {
      CharSlowly(byte);
      return;
    }
    PutChar(byte);
  }
  void SpecialChar(uint32_t kind) override;
  void TabStop(const VwTabStop& stop) override {
    if constexpr (kLayout) state_.TabStop(stop);
  }
  void Break(uint32_t kind, uint32_t extra) override;
  void Property(uint32_t code, uint32_t v1, uint32_t v2, uint32_t) override {
    state_.Property(code, v1, v2);
  }
  void Place(const vwhost::SaveRecord& record) override {
    if constexpr (kLayout) state_.Place(record);
  }
  bool WantsPlace() override { return state_.WantsPlace() && kLayout; }

 private:
  // A character's UTF-8 is copied four bytes at a time (Codepage::Put).
  static constexpr size_t kCharRoom = 4;

  // Char saw the room, or CharSlowly made it.
  void PutChar(uint32_t byte) {
    if constexpr (kLayout) {
      state_.Char();
    } else {
      state_.started = true;
    }
    out_.Advance(codepage_.Put(out_.Reserve(0), static_cast<uint8_t>(byte)));
  }
  [[gnu::noinline]] void CharSlowly(uint32_t byte) {
    out_.Reserve(kCharRoom);
    if (out_.Failed()) StopDecoding();
    if (kLayout && !state_.started) {
      // The indent may use the room just made.
      Start();
      out_.Reserve(kCharRoom);
    }
    PutChar(byte);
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
  Output out_;
  ParagraphState state_;
};

}  // namespace owconv

#endif
