#include "host/convert/writers/document_writer.h"

#include <errno.h>
#include <string.h>

#include <algorithm>

#include "host/convert/writers/xml_out.h"

namespace vwconvert {

namespace {

// Below single spacing a line would overlap the next; as in HTML, it is
// drawn single.
constexpr uint32_t kSingleSpacing = 240;

}  // namespace

DocumentWriter::DocumentWriter(const PackageFormat& format, const Codepage& codepage, PageInfo page,
                               const FontFamilies& fonts, const vwrequest::PaperRow& paper,
                               Output& out)
    : format_(format),
      chars_(codepage, XmlEscape),
      page_(std::move(page)),
      fonts_(fonts),
      paper_(paper),
      out_(out),
      marksSpaces_(format.MarksSpaces()),
      markedSpace_(marksSpaces_ ? uint32_t{' '} : uint32_t{0x100}),
      unmarkedGap_(chars_[' '] == " " ? ~uint32_t{0} : 0),
      textElements_(!format.TextClose().empty()),
      markedSpaceText_(format.MarkedSpace()),
      mostPerChar_(std::max(EscapedChars::kWidth, markedSpaceText_.size())),
      tab_(std::string(format.Tab())),
      plainText_(std::string(format.TextOpen(false))),
      keptText_(std::string(format.TextOpen(true))),
      textClose_(std::string(format.TextClose())),
      closeThenTab_(textClose_.text + tab_.text),
      zip_(out),
      content_(zip_.Stream()) {
  const std::string_view plain = format.TextOpen(false), kept = format.TextOpen(true);
  size_t same = 0;
  while (same < plain.size() && same < kept.size() && plain[same] == kept[same]) ++same;
  if (kept.size() > plain.size() &&
      kept.substr(same + kept.size() - plain.size()) == plain.substr(same)) {
    keepAt_ = same;
    keepBytes_ = kept.size() - plain.size();
  }
  format_.Leading(zip_);
  zip_.Begin(format_.BodyMember());
  format_.BodyHead(&scratch_);
  content_.Put(scratch_);
  Check();
}

DocumentWriter::~DocumentWriter() = default;

DocumentWriter::Markup::Markup(std::string words) : text(std::move(words)) {
  text.copy(padded.data(), padded.size());
}

// A failed output is the output's to report; a member that could not be
// made is the package's.
void DocumentWriter::Check() {
  if (problem_.empty()) problem_ = zip_.Problem();
  if (!problem_.empty() || content_.Failed() || out_.Failed()) StopDecoding();
}

void DocumentWriter::Touch() {
  if (!state_.Touch()) return;
  if (ended_) Release();
  opening_.look.firstCells = state_.startColumn;
  opening_.look.lineTwips = state_.spacing < kSingleSpacing ? 0 : state_.spacing;
  // A stop at or before the paragraph's start is never reached by its tabs.
  opening_.look.stopCells.clear();
  for (uint32_t twips : state_.stops) {
    const uint32_t cells = Cells(twips) + 1;
    if (opening_.look.stopCells.empty() || cells > opening_.look.stopCells.back()) {
      opening_.look.stopCells.push_back(cells);
    }
  }
  spaceEnd_ = state_.cursor;
  runOpen_ = false;
}

void DocumentWriter::OpenRun() {
  Touch();
  styleChanged_ = false;
  const Style look = RunLook(state_.style);
  if (runOpen_ && look == runLook_) return;
  CloseRun();
  runOpen_ = true;
  textOpen_ = false;
  textReady_ = !textElements_;
  runLook_ = look;
  runNumber_ = look.Plain() ? std::nullopt : runLooks_.Number(look);
  scratch_.clear();
  format_.RunOpen(&scratch_, runNumber_);
  body_.Put(scratch_);
}

void DocumentWriter::CloseRun() {
  if (runOpen_) {
    CloseText();
    body_.Put(format_.RunClose(runNumber_));
  }
  runOpen_ = false;
}

void DocumentWriter::Space() {
  body_.Put(state_.cursor == spaceEnd_ ? format_.MarkedSpace() : std::string_view(" "));
  state_.Char();
  spaceEnd_ = state_.cursor;
}

// A text element opens keeping its spaces, and the words that say so are
// taken out at its close when it turns out to need them (no space at
// either end, none two together), so that most text, and a table's cell,
// costs its characters and its tags: a branch on each space would cost
// prose more than the taking out does. An element too long to be still in
// memory keeps them, which is never wrong.
void DocumentWriter::OpenText() {
  textAt_ = body_.Size();
  Put(keptText_);
  textOpen_ = true;
  textReady_ = true;
  spaces_ = kLastSpace;  // a space first is kept as two together are
}

void DocumentWriter::EndText() {
  if (spaces_ == 0 && keepBytes_ != 0) {
    body_.EraseHeld(textAt_ + keepAt_, keepBytes_);
  }
  textOpen_ = false;
  textReady_ = !textElements_;
}

void DocumentWriter::CloseText() {
  if (!textOpen_) return;
  EndText();
  Put(textClose_);
}

// Char opens the run, and its text where the format has text elements:
// mostly on a run's first character. The rest go through one loop that
// does what Char does, with what it keeps in registers.
void DocumentWriter::Chars(const uint8_t* bytes, size_t n) {
  while (n != 0 && (!runOpen_ || styleChanged_ || !textReady_)) {
    Char(*bytes++);
    --n;
  }
  if (n == 0) return;
  if (!body_.HasRoom(n * mostPerChar_)) [[unlikely]] {
    CharsNearTheBound(bytes, n);
  } else if (!marksSpaces_) {
    PutRun<false, true>(bytes, n);
  } else if (!textElements_) {
    PutRun<true, false>(bytes, n);
  } else {
    PutRun<true, true>(bytes, n);
  }
}

// Each part of Char's bookkeeping only where it is read: where (the end of
// the last space) only by a format that marks spaces, and what the text
// element's spaces were only by one with text elements.
template <bool kMarkedSpaces, bool kTextSpaces>
void DocumentWriter::PutRun(const uint8_t* bytes, size_t n) {
  const uint32_t markedSpace = markedSpace_, unmarkedGap = unmarkedGap_;
  uint32_t cursor = state_.cursor, spaceEnd = spaceEnd_;
  // The two bits of `spaces_` apart: whether the last character was a
  // space, and whether two have come together (or one first).
  unsigned lastSpace = spaces_ & kLastSpace, together = spaces_ & kKeepSpaces;
  // Whether a space here would be marked, Char's test of the cells since
  // the last space: after a space it is, after anything else only where
  // every space is.
  const unsigned everySpace = unmarkedGap == 0;
  unsigned marks = ((cursor - spaceEnd) & unmarkedGap) == 0;
  char* at = body_.InRoom();
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = bytes[i];
    const unsigned space = b == ' ';
    if constexpr (kMarkedSpaces) {
      if (b == markedSpace && marks) [[unlikely]] {
        const std::string_view text = cursor == spaceEnd ? markedSpaceText_ : " ";
        memcpy(at, text.data(), text.size());
        at += text.size();
        spaceEnd = ++cursor;
        continue;
      }
      if (space) spaceEnd = cursor + 1;
      marks = space | everySpace;
    }
    if constexpr (kTextSpaces) {
      together |= lastSpace & space;
      lastSpace = space;
    }
    ++cursor;
    at = chars_.PutAt(at, b);
  }
  body_.EndInRoom(at);
  state_.cursor = cursor;
  spaceEnd_ = spaceEnd;
  spaces_ = static_cast<uint8_t>(lastSpace | (together != 0 ? kKeepSpaces : 0));
}

// Where the spill may fill up, each character goes on its own, so that
// the spill moves to its file where it would have, and a text element
// keeps its spaces where it would have.
void DocumentWriter::CharsNearTheBound(const uint8_t* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) Char(bytes[i]);
}

void DocumentWriter::Tab() {
  if (textOpen_) {
    EndText();
    Put(closeThenTab_);
  } else {
    Put(tab_);
  }
  state_.Tab();
  // The reader may collapse a space after the tab's element as well.
  spaceEnd_ = state_.cursor;
}

void DocumentWriter::SpecialCharSlowly(uint32_t kind) {
  if (state_.MarkOfLast(kind)) return;
  if (!runOpen_ || styleChanged_) OpenRun();
  if (kind == VW_SPECIAL_TAB) {
    Tab();
  } else {
    const std::string_view text = SpecialText(kind);
    if (!text.empty()) {
      if (!textReady_) OpenText();
      spaces_ &= kKeepSpaces;
    }
    body_.Put(text);
    state_.Special(kind);
  }
}

void DocumentWriter::EndParagraph() {
  CloseRun();
  // As in HTML: the continuation lines start at the hanging indent, the
  // first line where it starts, the larger of the two being the margin.
  uint32_t hang = Cells(state_.hangingIndent);
  if (hang > kRulerCells) hang = kRulerCells;
  opening_.look.leftCells = hang > state_.startColumn ? hang : state_.startColumn;
  opening_.inRegion = state_.touchedRegion;
  widestCells_ = std::max(widestCells_, state_.cursor);
  state_.End();
  ended_ = true;
}

void DocumentWriter::Release() {
  ended_ = false;
  scratch_.clear();
  if (opening_.inRegion != inRegion_) {
    if (opening_.inRegion) {
      format_.RegionOpen(&scratch_, ++regions_);
    } else {
      format_.RegionClose(&scratch_, regions_);
    }
    inRegion_ = opening_.inRegion;
  }
  format_.ParagraphOpen(&scratch_, paragraphLooks_.Number(opening_.look));
  content_.Put(scratch_);
  if (!body_.MoveTo(content_) && problem_.empty()) {
    problem_ = std::string("cannot read a temporary file back: ") + strerror(errno);
  }
  content_.Put(format_.ParagraphClose());
}

std::string DocumentWriter::Finish(std::optional<uint64_t> endedEarlyAt) {
  if (!problem_.empty()) return problem_;
  if (state_.started) EndParagraph();
  if (ended_) Release();
  scratch_.clear();
  if (inRegion_) format_.RegionClose(&scratch_, regions_);
  if (endedEarlyAt) {
    scratch_ += format_.NoticeOpen();
    AppendXml(&scratch_, EndedEarlyNotice(*endedEarlyAt));
    scratch_ += format_.NoticeClose();
  }
  const PageSetup setup = FitPage(paper_, widestCells_);
  format_.BodyTail(setup, &scratch_);
  content_.Put(scratch_);
  zip_.End();

  const PackageParts parts{setup, page_, fonts_, paragraphLooks_, runLooks_, endedEarlyAt};
  zip_.Begin(format_.StylesMember());
  WriteStyles(format_, parts, zip_.Stream());
  zip_.End();
  format_.Trailing(parts, zip_);
  return zip_.Finish();
}

}  // namespace vwconvert
