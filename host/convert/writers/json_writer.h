// The JSON view (-f json): one object on one line, written as the
// document is decoded. The members that say how the document ended come
// after its paragraphs, and within a paragraph those known only at its
// end come after its runs; its "text" repeats what the runs hold, so it
// waits in a Spill until the runs are written, and each run is copied
// from it.
//
//   {"file","format","encoding","paragraphs":[{"resume","start_column",
//    "spacing","tab_stops","runs":[...],"text","region","hanging_indent",
//    "property12","complete","mark_after"},...],"region","complete"[,"ends_at"]}
#ifndef VUDIR_HOST_CONVERT_WRITERS_JSON_WRITER_H
#define VUDIR_HOST_CONVERT_WRITERS_JSON_WRITER_H

#include <stdint.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "host/convert/codepage.h"
#include "host/convert/output.h"
#include "host/convert/paragraph.h"
#include "host/convert/spill.h"
#include "host/convert/writers/escaped_chars.h"
#include "host/convert/writers/styled_writer.h"

namespace vwconvert {

class JsonWriter final : public StyledWriter {
 public:
  JsonWriter(const Codepage& codepage, PageInfo page, Output& out);

  // Closes the object; `endedEarlyAt` for a document whose file ended
  // before the filter sent its end.
  void Finish(std::optional<uint64_t> endedEarlyAt);

  // A character is written once, into the paragraph's text; its run
  // copies it from there as the run ends. One compare decides the common
  // path: commonBelow_ is 0 for every reason to leave it (no run open, or
  // one that may no longer fit the state), else the most text_ holds while
  // a character still fits in its memory. It stands in for styleChanged_,
  // which this writer does not read.
  void Char(uint32_t byte) override {
    if (text_.Held() >= commonBelow_) [[unlikely]] {
      CharSlowly(byte);
      return;
    }
    PutChar(byte);
  }
  // The calls that may change a run's style leave the common path too.
  void CharHeight(uint32_t halfPoints) override {
    StyleChanged();
    StyledWriter::CharHeight(halfPoints);
  }
  void Font(uint32_t font) override {
    StyleChanged();
    StyledWriter::Font(font);
  }
  void Property(uint32_t code, uint32_t v1, uint32_t v2, uint32_t v3) override {
    StyleChanged();
    StyledWriter::Property(code, v1, v2, v3);
  }
  void SpecialChar(uint32_t kind) override;
  void Break(uint32_t kind, uint32_t extra) override;
  void Place(const vwengine::SaveRecord& record) override {
    StyledWriter::Place(record);
    place_ = record;
  }

 private:
  void Begin();
  void Touch();
  void PutChar(uint32_t byte) {
    state_.Char();
    const auto b = static_cast<uint8_t>(byte);
    text_.PutPaddedInRoom<EscapedChars::kWidth>(chars_.Padded(b), chars_.Size(b));
  }
  [[gnu::noinline]] void CharSlowly(uint32_t byte);
  void OpenRun();
  void CloseRun();
  void Item();  // the comma before a run after the first
  void EndParagraph(bool complete);
  void Release();
  void Number(uint64_t n);
  void PutOffset(uint32_t offset);
  void PutHex(const vwengine::SaveRecord& record);

  // Marks the style as changed, or the open run as fitting it.
  void StyleChanged() { commonBelow_ = 0; }
  void StyleFits() { commonBelow_ = kCommonBelow; }
  bool StyleMayHaveChanged() const { return commonBelow_ == 0; }
  // text_.Held() < kCommonBelow is text_.HasRoom(EscapedChars::kWidth).
  static constexpr size_t kCommonBelow = Spill::kMemoryBytes - EscapedChars::kWidth + 1;
  size_t commonBelow_ = 0;

  const EscapedChars chars_;
  PageInfo page_;
  Output& out_;
  Spill text_;
  std::optional<vwengine::SaveRecord> place_;
  bool begun_ = false;
  bool ended_ = false;  // a paragraph waits for its mark
  bool markAfter_ = false;
  bool runOpen_ = false;
  size_t runFrom_ = 0;  // where the open run's text starts in text_'s memory
  bool anyRun_ = false;
  Style runStyle_;
  std::optional<uint64_t> firstInRegion_, lastInRegion_;
  // What the last paragraph and run opened and ended with, to be written
  // again: paragraphs in a row mostly share their layout, and their
  // places differ in a few bytes.
  struct Head {
    uint32_t startColumn = 0, spacing = 0;
    std::vector<uint32_t> stops;
    bool operator==(const Head&) const = default;
  };
  std::optional<Head> headFor_;
  std::string head_;
  struct Tail {
    bool region = false, complete = false;
    uint32_t hangingIndent = 0, property12 = 0;
    bool operator==(const Tail&) const = default;
  };
  std::optional<Tail> tailFor_;
  std::string tail_;
  // The last place's offset above its last four digits (0 for none
  // yet), in digits, with room after them for those four.
  static constexpr uint32_t kOffsetLow = 10000;
  uint32_t offsetHigh_ = 0;
  size_t offsetDigits_ = 0;
  std::array<char, 16> offsetText_{};
  vwengine::SaveRecord hexFor_;
  bool hexKnown_ = false;
  std::array<char, vwengine::SaveRecord::kHexSize> hex_{};
  std::optional<Style> runHeadFor_;
  std::string runHead_;
};

}  // namespace vwconvert

#endif
