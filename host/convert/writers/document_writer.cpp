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
      textElements_(!format.TextClose().empty()),
      spacesWait_(marksSpaces_ || textElements_),
      tab_(std::string(format.Tab())),
      plainText_(std::string(format.TextOpen(false))),
      keptText_(std::string(format.TextOpen(true))),
      textClose_(std::string(format.TextClose())),
      closeThenTab_(textClose_.text + tab_.text),
      zip_(out),
      content_(zip_.Stream()) {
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
  text_ = Text::kNone;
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

// Where text lies in elements of its own, an element is opened keeping its
// spaces only when it starts with one, ends with one or holds two
// together: most text, and a table's cell, costs its characters and its
// tags and no more.
void DocumentWriter::Space() {
  if (!textElements_) {
    body_.Put(state_.cursor == spaceEnd_ ? format_.MarkedSpace() : std::string_view(" "));
    state_.Char();
    spaceEnd_ = state_.cursor;
    return;
  }
  state_.Char();
  switch (text_) {
    case Text::kNone:
      Put(keptText_);
      body_.Put(" ");
      text_ = Text::kKept;
      textReady_ = true;
      break;
    case Text::kKept: body_.Put(" "); break;
    case Text::kPlain:  // with a space held back (Char holds the first)
      Put(textClose_);
      Put(keptText_);
      body_.Put("  ");
      heldSpace_ = false;
      text_ = Text::kKept;
      textReady_ = true;
      break;
  }
}

void DocumentWriter::OpenText() {
  Put(plainText_);
  text_ = Text::kPlain;
  textReady_ = true;
}

// A space held back at the element's end goes into one that keeps it.
void DocumentWriter::CloseText() {
  if (text_ == Text::kNone) return;
  if (heldSpace_) {
    Put(textClose_);
    Put(keptText_);
    body_.Put(" ");
    heldSpace_ = false;
  }
  Put(textClose_);
  text_ = Text::kNone;
  textReady_ = !textElements_;
}

void DocumentWriter::SpecialChar(uint32_t kind) {
  if (state_.MarkOfLast(kind)) return;
  if (!runOpen_ || styleChanged_) OpenRun();
  if (kind == VW_SPECIAL_TAB) {
    if (text_ == Text::kPlain && !heldSpace_) {
      Put(closeThenTab_);
      text_ = Text::kNone;
      textReady_ = false;
    } else {
      CloseText();
      Put(tab_);
    }
    state_.Tab();
    // The reader may collapse a space after the tab's element as well.
    spaceEnd_ = state_.cursor;
  } else {
    const std::string_view text = SpecialText(kind);
    if (!text.empty() && !textReady_) ReadyText();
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
