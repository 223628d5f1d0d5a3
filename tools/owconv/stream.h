// Renderers that write as the filter's calls arrive instead of keeping the
// document: text, written character by character, and the views that need
// a whole paragraph before its first byte (HTML, the index), written one
// paragraph behind. Memory follows the longest paragraph, not the document.
#ifndef VUDIR_TOOLS_OWCONV_STREAM_H
#define VUDIR_TOOLS_OWCONV_STREAM_H

#include <stdint.h>

#include <string>
#include <vector>

#include "codepage.h"
#include "document.h"
#include "host/engine/sink.h"
#include "output.h"
#include "render.h"

namespace owconv {

// The text view as RenderText makes it from the whole document, written
// as it goes. Plain text needs no place at all; the layout needs one only
// after a hanging break, where the next line starts at the indent the
// filter's record carries.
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
    if (started_) EndParagraph();
  }

  // Nearly every call is this one. The buffer and the encoding's table are
  // members, one load from the sink; a full buffer is left to a call of
  // its own, so the common path saves no register.
  void Char(uint32_t byte) override {
    if (!out_.HasRoom(4)) [[unlikely]] {
      CharAfterFlush(byte);
      return;
    }
    PutChar(byte);
  }
  void SpecialChar(uint32_t kind) override;
  void TabStop(const VwTabStop& stop) override {
    if constexpr (kLayout) pendingStops_.push_back(stop.position);
  }
  void Break(uint32_t kind, uint32_t extra) override;
  void Property(uint32_t code, uint32_t v1, uint32_t v2, uint32_t v3) override;
  void Place(const vwhost::SaveRecord& record) override {
    if constexpr (kLayout) {
      startColumn_ = record.Indent();
      cursor_ = startColumn_;
    }
  }
  bool WantsPlace() override {
    const bool wanted = kLayout && hangBeforeBreak_;
    hangBeforeBreak_ = false;
    return wanted;
  }

 private:
  void PutChar(uint32_t byte) {
    if constexpr (kLayout) {
      if (!started_) Start();
      ++cursor_;
    } else {
      started_ = true;
    }
    out_.Advance(codepage_.Put(out_.Reserve(0), static_cast<uint8_t>(byte)));
  }
  [[gnu::noinline]] void CharAfterFlush(uint32_t byte) {
    out_.Reserve(4);
    PutChar(byte);
  }
  void Start() {
    started_ = true;
    if constexpr (kLayout) out_.Fill(startColumn_, ' ');
  }
  void EndParagraph() {
    out_.Put('\n');
    started_ = false;
    anyParagraph_ = true;
    cursor_ = 0;
    startColumn_ = 0;
  }

  const Codepage codepage_;
  Output& home_;
  Output out_;
  bool started_ = false;
  bool anyParagraph_ = false;
  bool hangBeforeBreak_ = false;
  uint32_t cursor_ = 0;  // cell of the next character
  uint32_t startColumn_ = 0;
  std::vector<uint32_t> stops_, pendingStops_;
};

// HTML, a paragraph at a time: the opening of a paragraph's <p> tells its
// indent and setting, which the filter sends only at its end, and whether
// the mark follows it, which comes after its break.
class HtmlWriter final : public ParagraphSink {
 public:
  HtmlWriter(RenderContext context, Output& out) : context_(std::move(context)), out_(out) {}
  void Take(const Paragraph& p, const Document& doc) override;
  // The rest of the page; the whole page when no paragraph came.
  void End();

 private:
  void Begin();

  RenderContext context_;
  Output& out_;
  std::string scratch_;
  bool begun_ = false;
  bool inRegion_ = false;
};

// The --index lines, one per paragraph that has a place.
class IndexWriter final : public ParagraphSink {
 public:
  explicit IndexWriter(Output& out) : out_(out) {}
  void Take(const Paragraph& p, const Document& doc) override;

 private:
  Output& out_;
  size_t count_ = 0;
};

}  // namespace owconv

#endif
