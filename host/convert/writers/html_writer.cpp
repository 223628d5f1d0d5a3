#include "host/convert/writers/html_writer.h"

#include <algorithm>

#include "host/convert/names.h"

namespace vwconvert {

namespace {

// The four character attributes, by the filter's numbers, as the HTML
// classes that style them.
struct AttributeClass {
  unsigned number;
  const char* cssClass;
};
constexpr AttributeClass kAttributeClasses[] = {
    {VW_ATTR_2, "a2"}, {VW_ATTR_4, "a4"}, {VW_ATTR_10, "a10"}, {VW_ATTR_11, "a11"}};

// Single line spacing, in twips. A closer spacing is drawn at the height
// of the text at least (a unitless line-height follows each run's font),
// so that no line overlaps the next; the spacing asked for is kept in an
// attribute.
constexpr uint32_t kSingleSpacing = 240;

// The text of the page's <style> elements, exactly as written (a
// policy allows them by their hashes: HtmlStyleElements).
constexpr char kStyleSheet[] =
    "\n"
    "body{font-family:monospace;font-size:12pt}\n"
    "p{margin:0;white-space:pre-wrap}\n"
    ".a2{font-weight:bold}\n"
    ".a4{font-style:italic}\n"
    ".a10{text-decoration:line-through}\n"
    ".a11{text-decoration:underline}\n"
    ".a10.a11{text-decoration:underline line-through}\n"
    ".special{color:#555;background:#e4e4e4}\n"
    ".region{margin:1em 0;padding:0.5em 1ch;border-left:0.5ch solid #888;background:#f4f4f4}\n";

constexpr char kEndedEarlyStyle[] =
    "\n"
    ".ended-early{margin:1em 0;padding:0.5em 1ch;border:2px solid #b00;color:#b00}\n";

std::string_view HtmlEscape(char c) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    default: return {};
  }
}

void AppendEscaped(std::string* out, std::string_view text) {
  for (char c : text) {
    const std::string_view e = HtmlEscape(c);
    if (e.empty()) {
      *out += c;
    } else {
      *out += e;
    }
  }
}

// Half points as CSS points, without a trailing ".0".
std::string Points(uint32_t halfPoints) {
  return std::to_string(halfPoints / 2) + (halfPoints % 2 ? ".5pt" : "pt");
}

std::string TwipsAsPoints(uint32_t twips) {
  // 20 twips to the point; keep two decimals when they are needed.
  std::string text = std::to_string(twips / 20);
  if (const uint32_t rest = twips % 20; rest != 0) {
    const uint32_t hundredths = rest * 5;
    text += hundredths < 10 ? ".0" : ".";
    text += std::to_string(hundredths % 10 == 0 ? hundredths / 10 : hundredths);
  }
  return text + "pt";
}

void AppendRunOpen(std::string* out, const Style& style) {
  *out += "<span";
  std::string classes;
  for (const AttributeClass& a : kAttributeClasses) {
    if (style.attributes & (1u << a.number)) {
      if (!classes.empty()) classes += ' ';
      classes += a.cssClass;
    }
  }
  if (!classes.empty()) *out += " class=\"" + classes + "\"";
  if (style.font != Style{}.font) *out += " data-font=\"" + std::to_string(style.font) + "\"";
  if (style.height != Style{}.height) {
    *out += " style=\"font-size:" + Points(style.height) + "\"";
  }
  *out += '>';
}

}  // namespace

std::array<std::string_view, 2> HtmlStyleElements() {
  return {kStyleSheet, kEndedEarlyStyle};
}

HtmlWriter::HtmlWriter(const Codepage& codepage, PageInfo page, Output& out)
    : chars_(codepage, HtmlEscape), page_(std::move(page)), out_(out) {
  for (uint32_t cells = 0; cells < kPaddedTabs; ++cells) {
    char* at = tabs_[cells].text.data();
    at = std::copy(kTabOpen.begin(), kTabOpen.end(), at);
    at = std::fill_n(at, cells, ' ');
    std::copy(kTabClose.begin(), kTabClose.end(), at);
  }
}

void HtmlWriter::Head() {
  headWritten_ = true;
  scratch_ =
      "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\"/>\n"
      "<meta name=\"generator\" content=\"owconv\"/>\n<title>";
  AppendEscaped(&scratch_, PrintableName(page_.name));
  scratch_ += "</title>\n<style>";
  scratch_ += kStyleSheet;
  scratch_ += "</style>\n</head>\n<body>\n";
  out_.Put(scratch_);
}

void HtmlWriter::Touch() {
  if (!state_.Touch()) return;
  // The paragraph before can no longer gain its mark.
  if (ended_) Release();
  opening_ = Opening{};
  opening_.spacing = state_.spacing;
  opening_.startColumn = state_.startColumn;
  empty_ = true;
  runOpen_ = false;
}

void HtmlWriter::OpenRun() {
  Touch();
  styleChanged_ = false;
  if (runOpen_ && state_.style == runStyle_) return;
  CloseRun();
  runOpen_ = true;
  runStyle_ = state_.style;
  runPlain_ = runStyle_.Plain();
  empty_ = false;
  if (!runPlain_) body_.Put(RunTag(runStyle_));
}

const std::string& HtmlWriter::RunTag(const Style& style) {
  if (lastTag_ < runTags_.size() && runTags_[lastTag_].style == style) {
    return runTags_[lastTag_].tag;
  }
  for (size_t i = 0; i < runTags_.size(); ++i) {
    if (runTags_[i].style == style) {
      lastTag_ = i;
      return runTags_[i].tag;
    }
  }
  // A document with more styles than the cache holds replaces them in
  // turn: memory stays bounded, and the common case still hits.
  if (runTags_.size() < kRunTagsKept) {
    runTags_.push_back({style, {}});
    lastTag_ = runTags_.size() - 1;
  } else {
    lastTag_ = nextReplaced_;
    nextReplaced_ = (nextReplaced_ + 1) % kRunTagsKept;
  }
  RunTagOf& entry = runTags_[lastTag_];
  entry.style = style;
  entry.tag.clear();
  AppendRunOpen(&entry.tag, style);
  return entry.tag;
}

// The characters of a run are put as Char puts them, with the spill's
// room asked once for all of them.
void HtmlWriter::Chars(const uint8_t* bytes, size_t n) {
  if (!runOpen_ || styleChanged_) [[unlikely]]
    OpenRun();
  if (!body_.HasRoom(n * EscapedChars::kWidth)) [[unlikely]] {
    CharsNearTheBound(bytes, n);
    return;
  }
  state_.cursor += static_cast<uint32_t>(n);
  char* at = body_.InRoom();
  for (size_t i = 0; i < n; ++i) at = chars_.PutAt(at, bytes[i]);
  body_.EndInRoom(at);
}

// Where the spill may fill up, each character goes on its own, so that
// the spill moves to its file where it would have.
void HtmlWriter::CharsNearTheBound(const uint8_t* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) Char(bytes[i]);
}

void HtmlWriter::CloseRun() {
  if (runOpen_ && !runPlain_) body_.Put("</span>");
  runOpen_ = false;
}

void HtmlWriter::SpecialChar(uint32_t kind) {
  if (state_.MarkOfLast(kind)) {
    opening_.markAfter = true;
    return;
  }
  // The run's span stays open around it, the tab's or the mark's own span
  // nested inside, so that a row of tabbed cells in one style is one span.
  if (!runOpen_ || styleChanged_) OpenRun();
  if (kind == VW_SPECIAL_TAB) {
    const uint32_t cells = state_.Tab();
    if (cells < kPaddedTabs) [[likely]] {
      body_.PutPadded<kTabWidth>(tabs_[cells].text.data(),
                                 kTabOpen.size() + cells + kTabClose.size());
      return;
    }
    scratch_.assign(kTabOpen);
    scratch_.append(cells, ' ');
  } else {
    scratch_.assign("<span class=\"special\" data-code=\"");
    scratch_ += std::to_string(kind);
    scratch_ += "\">";
    scratch_ += SpecialText(kind);
    state_.Special(kind);
  }
  scratch_ += "</span>";
  body_.Put(scratch_);
}

void HtmlWriter::EndParagraph() {
  CloseRun();
  opening_.hangingIndent = state_.hangingIndent;
  opening_.property12 = state_.property12;
  opening_.inRegion = state_.touchedRegion;
  state_.End();
  ended_ = true;
}

void HtmlWriter::Release() {
  ended_ = false;
  if (!headWritten_) Head();
  scratch_.clear();
  if (opening_.inRegion != inRegion_) {
    if (opening_.inRegion) {
      scratch_ += "<div class=\"region\"";
      if (state_.regionOffset) {
        scratch_ += " data-offset=\"" + std::to_string(*state_.regionOffset) + "\"";
      }
      scratch_ += ">\n";
    } else {
      scratch_ += "</div>\n";
    }
    inRegion_ = opening_.inRegion;
  }
  if (!tagOf_ || !(*tagOf_ == opening_)) {
    tagOf_ = opening_;
    tag_ = Tag(opening_);
  }
  scratch_ += tag_;
  out_.Put(scratch_);
  body_.MoveTo(out_);
  // An empty line keeps its height.
  out_.Put(empty_ ? "<br/></p>\n" : "</p>\n");
}

std::string HtmlWriter::Tag(const Opening& p) {
  uint32_t hang = Cells(p.hangingIndent);
  if (hang > kRulerCells) hang = kRulerCells;
  const uint32_t left = hang > p.startColumn ? hang : p.startColumn;
  std::string style =
      p.spacing < kSingleSpacing ? "line-height:1" : "line-height:" + TwipsAsPoints(p.spacing);
  if (left != 0) style += ";padding-left:" + std::to_string(left) + "ch";
  if (left != p.startColumn) {
    style += ";text-indent:-" + std::to_string(left - p.startColumn) + "ch";
  }
  std::string tag = "<p style=\"" + style + "\"";
  if (p.spacing < kSingleSpacing) tag += " data-spacing=\"" + TwipsAsPoints(p.spacing) + "\"";
  if (p.property12 != VW_PARAGRAPH_PLAIN) {
    tag += " data-property12=\"" + std::to_string(p.property12) + "\"";
  }
  if (p.markAfter) tag += " data-mark-after=\"1\"";
  return tag + '>';
}

void HtmlWriter::Finish(std::optional<uint64_t> endedEarlyAt) {
  if (state_.started) {
    EndParagraph();
    // The file's end cut it off: it has no mark to wait for.
  }
  if (ended_) Release();
  if (!headWritten_) Head();
  scratch_.clear();
  if (inRegion_) scratch_ += "</div>\n";
  if (endedEarlyAt) {
    // The head went out before the end was known, so the notice and its
    // machine-readable twin close the page.
    const std::string at = std::to_string(*endedEarlyAt);
    scratch_ += "<style>";
    scratch_ += kEndedEarlyStyle;
    scratch_ +=
        "</style>\n<p class=\"ended-early\" role=\"note\">The document ends early, at offset " +
        at + ": what followed is missing.</p>\n<meta name=\"owconv-ended-early\" content=\"" + at +
        "\"/>\n";
  }
  scratch_ += "</body>\n</html>\n";
  out_.Put(scratch_);
}

}  // namespace vwconvert
