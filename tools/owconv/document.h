// A decoded document as paragraphs of styled runs, assembled from the
// filter's output calls, and the sink that assembles it. The JSON view is
// made from the whole model; HTML and the index take it a paragraph at a
// time, and the text view needs none of it (stream.h).
#ifndef VUDIR_TOOLS_OWCONV_DOCUMENT_H
#define VUDIR_TOOLS_OWCONV_DOCUMENT_H

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "codepage.h"
#include "host/engine/sink.h"

namespace owconv {

// The character state a run was written in. `attributes` has bit n set
// while the filter's attribute n (2, 4, 10 or 11) is on.
struct Style {
  uint16_t attributes = 0;
  uint32_t font = 1;
  uint32_t height = 24;  // half points
  bool operator==(const Style&) const = default;
};

struct Item {
  enum class Kind : uint8_t { kText, kTab, kSpecial };
  Kind kind = Kind::kText;
  Style style;
  std::string text;    // kText: UTF-8
  uint32_t cells = 0;  // character cells the item takes in the writer's layout
  uint32_t code = 0;   // kSpecial: the filter's special-character kind
};

struct Paragraph {
  std::vector<Item> items;
  uint32_t spacing = 240;          // twips, in force where the paragraph starts
  std::vector<uint32_t> tabStops;  // twips, in force where the paragraph starts
  uint32_t hangingIndent = 0;      // twips: where its continuation lines start, 0 for none
  uint32_t startColumn = 0;        // cell at which its first line starts
  uint32_t property12 = 1;         // the paragraph setting in force at its end
  bool inRegion = false;           // part of it lies in the marked region
  bool complete = true;            // false for text the end of the file cut off
  bool markAfter = false;          // its break was followed by the filter's mark (0xC1)
  std::optional<vwhost::SaveRecord> resume;  // the place decoding it can resume from

  // Its text with tabs as \t; specials shown as in the text output.
  std::string PlainText() const;
};

struct Document {
  std::vector<Paragraph> paragraphs;
  std::optional<uint32_t> regionOffset;  // where the marked region's text starts
  bool complete = false;                 // the filter sent the end of the document
  uint32_t endOffset = 0;                // where it stopped, when not complete
};

// How a special character reads as text: a tab is \t, the mark after a
// 0xC1 break is nothing, anything else the replacement character.
std::string_view SpecialText(uint32_t code);

// Character cells per twip: a cell is 144 twips.
inline uint32_t Cells(uint32_t twips) {
  return twips / VW_TWIPS_PER_COLUMN;
}

// The cell after a tab at `cursor`, with the stops (twips) in force.
uint32_t TabTarget(const std::vector<uint32_t>& stops, uint32_t cursor);

// Takes paragraphs from an assembler one at a time, once nothing can
// change them any more; `doc` holds what is known of the document so far.
class ParagraphSink {
 public:
  virtual ~ParagraphSink() = default;
  virtual void Take(const Paragraph& p, const Document& doc) = 0;
};

class DocumentAssembler final : public vwhost::Sink {
 public:
  // With `stream`, each paragraph goes there as soon as it is final and
  // the document keeps none of them.
  explicit DocumentAssembler(const Codepage& codepage, ParagraphSink* stream = nullptr)
      : codepage_(codepage), stream_(stream) {}

  // Takes the paragraph in progress too, marked incomplete when the file
  // ended inside it.
  Document Finish();

  void Char(uint32_t byte) override {
    Touch();
    if (open_ == nullptr || !(open_->style == style_)) {
      open_ = &Push(Item::Kind::kText, 0);
    }
    open_->text.append(codepage_.Utf8(static_cast<uint8_t>(byte)));
    ++open_->cells;
    ++cursor_;
  }
  void SpecialChar(uint32_t kind) override;
  void CharHeight(uint32_t halfPoints) override { style_.height = halfPoints; }
  void TabStop(const VwTabStop& stop) override { pendingStops_.push_back(stop.position); }
  void Break(uint32_t kind, uint32_t extra) override;
  void Font(uint32_t font) override { style_.font = font; }
  void Spacing(uint32_t, uint32_t twips, uint32_t, uint32_t) override { spacing_ = twips; }
  void RegionBegin(uint32_t, uint32_t offset, uint64_t) override;
  void RegionEnd(uint32_t, uint32_t) override { inRegion_ = false; }
  void Property(uint32_t code, uint32_t v1, uint32_t v2, uint32_t v3) override;
  void Place(const vwhost::SaveRecord& record) override;
  // Where decoding does not stop at every break, a place is needed only
  // after a hanging break: the line after it starts at the indent that the
  // filter's record carries.
  bool WantsPlace() override {
    const bool wanted = hangBeforeBreak_;
    hangBeforeBreak_ = false;
    return wanted;
  }

 private:
  // Called by everything that belongs to the paragraph in progress: the
  // first call fixes the settings the paragraph starts with.
  void Touch() {
    if (started_) return;
    // The paragraph before can no longer gain its mark.
    if (stream_ != nullptr && !document_.paragraphs.empty()) Release();
    started_ = true;
    current_.spacing = spacing_;
    current_.tabStops = stops_;
    if (inRegion_) current_.inRegion = true;
  }
  Item& Push(Item::Kind kind, uint32_t cells);
  void EndParagraph(bool complete);
  void Release();

  const Codepage& codepage_;
  ParagraphSink* const stream_;
  Document document_;
  Paragraph current_;
  bool started_ = false;
  Item* open_ = nullptr;  // the text run characters go on into
  uint32_t cursor_ = 0;   // cell of the next character
  Style style_;
  uint32_t spacing_ = 240;
  std::vector<uint32_t> stops_, pendingStops_;
  uint32_t property12_ = 1;
  bool inRegion_ = false;
  bool ended_ = false;
  bool hangBeforeBreak_ = false;
};

}  // namespace owconv

#endif
