// The word-processor views (-f odt, -f docx): the document as a package of
// XML, a paragraph per paragraph and a run per change of the character
// state, through the vocabulary of a PackageFormat. As in HTML, a
// paragraph's setting is known only at its end, so its content waits in a
// Spill; finished paragraphs go to the body's member, deflated into the
// package as they come, and the styles they use are named by their look
// and written once the body is done: only then is the widest line known,
// and with it the size of the text.
#ifndef VUDIR_HOST_CONVERT_WRITERS_DOCUMENT_WRITER_H
#define VUDIR_HOST_CONVERT_WRITERS_DOCUMENT_WRITER_H

#include <stdint.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "host/convert/codepage.h"
#include "host/convert/output.h"
#include "host/convert/paragraph.h"
#include "host/convert/spill.h"
#include "host/convert/writers/escaped_chars.h"
#include "host/convert/writers/package_format.h"
#include "host/convert/writers/styled_writer.h"

namespace vwconvert {

class DocumentWriter final : public StyledWriter {
 public:
  // Writes the package into `out` as the document is decoded; it is whole
  // once Finish() says so.
  DocumentWriter(const PackageFormat& format, const Codepage& codepage, PageInfo page,
                 const FontFamilies& fonts, const vwrequest::PaperRow& paper, Output& out);
  ~DocumentWriter() override;
  DocumentWriter(const DocumentWriter&) = delete;
  DocumentWriter& operator=(const DocumentWriter&) = delete;

  // Ends the body, with a notice for a document that ended at
  // `endedEarlyAt`, and writes the package to the output: an empty
  // string, or why the package could not be made.
  std::string Finish(std::optional<uint64_t> endedEarlyAt);
  // Why decoding was stopped other than by the output, or empty.
  const std::string& Problem() const { return problem_; }

  void Char(uint32_t byte) override {
    if (!runOpen_ || styleChanged_) [[unlikely]]
      OpenRun();
    const auto b = static_cast<uint8_t>(byte);
    const unsigned space = b == ' ';
    // Only a space the format must mark leaves the common path, by one
    // compare: a branch on every space would be mispredicted about once a
    // word. Any other space is a character like the rest, noting where it
    // ends.
    if (((b ^ markedSpace_) | ((state_.cursor - spaceEnd_) & unmarkedGap_)) == 0) [[unlikely]] {
      Space();
      return;
    }
    if (!textReady_) [[unlikely]]
      OpenText();
    spaces_ = static_cast<uint8_t>((spaces_ & kKeepSpaces) | (spaces_ & space) << 1 | space);
    spaceEnd_ += (state_.cursor + 1 - spaceEnd_) & (0u - space);
    state_.Char();
    body_.PutPadded<EscapedChars::kWidth>(chars_.Padded(b), chars_.Size(b));
  }
  // The engine hands the characters over in runs (vwengine::Sink::Chars).
  static constexpr bool kTakesRuns = true;
  void Chars(const uint8_t* bytes, size_t n) override;
  // A tab inside a run, the usual end of a table's cell, takes the short
  // way; it cannot be the mark after a break.
  void SpecialChar(uint32_t kind) override {
    if (kind == VW_SPECIAL_TAB && runOpen_ && !styleChanged_) [[likely]] {
      Tab();
    } else {
      SpecialCharSlowly(kind);
    }
  }
  void Break(uint32_t kind, uint32_t) override { EndAtBreak(*this, kind); }
  // A place starts a paragraph's next line: the one before may be its
  // widest.
  void Place(const vwengine::SaveRecord& record) override {
    widestCells_ = std::max(widestCells_, state_.cursor);
    StyledWriter::Place(record);
  }

 private:
  friend class StyledWriter;  // EndAtBreak

  struct Opening {
    ParagraphLook look;
    bool inRegion = false;
  };

  void Touch();
  [[gnu::noinline]] void OpenRun();
  void CloseRun();
  [[gnu::noinline]] void Space();
  [[gnu::noinline]] void OpenText();
  void Tab();
  [[gnu::noinline]] void SpecialCharSlowly(uint32_t kind);
  template <bool kMarkedSpaces, bool kTextSpaces>
  void PutRun(const uint8_t* bytes, size_t n);
  [[gnu::noinline]] void CharsNearTheBound(const uint8_t* bytes, size_t n);
  void EndText();
  void CloseText();
  void EndParagraph();
  void Release();
  void Check();

  const PackageFormat& format_;
  const EscapedChars chars_;
  PageInfo page_;
  const FontFamilies& fonts_;
  const vwrequest::PaperRow& paper_;
  uint32_t widestCells_ = 0;  // the widest line so far, for the page's text size
  Output& out_;
  const bool marksSpaces_;
  // The byte of a space that may have to be marked: a space, or with a
  // format that marks none, a value no byte has.
  const uint32_t markedSpace_;
  // Masks the cells since the last space's end: all set when only a space
  // at the paragraph's start or after another is marked, none when every
  // space is (the character table's space is not a plain one).
  const uint32_t unmarkedGap_;
  const bool textElements_;                 // PackageFormat::TextOpen
  const std::string_view markedSpaceText_;  // PackageFormat::MarkedSpace
  // The most a character of a run can put: its text padded, or a marked
  // space.
  const size_t mostPerChar_;
  // The markup that comes by the character, asked of the format once and
  // padded, so that putting it is a copy of fixed size.
  struct Markup {
    static constexpr size_t kWidth = 32;
    explicit Markup(std::string words);
    std::string text;
    alignas(kWidth) std::array<char, kWidth> padded{};
  };
  void Put(const Markup& markup) {
    if (markup.text.size() <= Markup::kWidth) [[likely]] {
      body_.PutPadded<Markup::kWidth>(markup.padded.data(), markup.text.size());
    } else {
      body_.Put(markup.text);
    }
  }
  const Markup tab_, plainText_, keptText_, textClose_;
  const Markup closeThenTab_;  // the text's close and a tab, the usual end of a cell
  // What to take out of a kept text element's opening to make it plain:
  // `keepBytes_` bytes `keepAt_` into it (none if the format's two
  // openings do not differ so).
  size_t keepAt_ = 0, keepBytes_ = 0;
  ZipPackage zip_;
  Output& content_;  // the body's member in `zip_`
  Spill body_;
  Opening opening_;
  bool ended_ = false;  // a paragraph waits to be written
  bool runOpen_ = false;
  Style runLook_;
  std::optional<unsigned> runNumber_;
  // The run's text element, opened keeping its spaces at `textAt_` in the
  // body; whether its last character was a space, and whether it has
  // started with one or held two together, in one byte that each
  // character updates without a branch.
  bool textOpen_ = false;
  bool textReady_ = true;  // a character goes straight in
  uint64_t textAt_ = 0;
  static constexpr uint8_t kLastSpace = 1, kKeepSpaces = 2;
  uint8_t spaces_ = 0;
  uint32_t spaceEnd_ = 0;  // the cursor after a space, or at the paragraph's start
  bool inRegion_ = false;
  unsigned regions_ = 0;
  StyleTable<ParagraphLook> paragraphLooks_{kMaxParagraphStyles};
  RunStyles runLooks_{kMaxTextStyles};
  std::string scratch_;
  std::string problem_;
};

}  // namespace vwconvert

#endif
