/*
 * Writes each call it receives as one line: the name, the arguments and, where known, a meaning.
 * The overrides go through Line, except TabStop, which builds its own, and both end with Done,
 * which hands the text to the stream once 64 KiB have piled up. Without a stream everything stays
 * in out_ until Take. depth_ links the region calls to the indent of the lines between them.
 */
#include "raw.h"

#include <stdio.h>

#include "document.h"

namespace owconv {

namespace {

// The longest result, 0x with 16 digits and the closing zero, takes 19 bytes.
std::string Hex(uint64_t v) {
  char text[24];
  snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
  return text;
}

// A character as a quoted string, with quote and backslash escaped.
std::string Quoted(std::string_view utf8) {
  // Going byte by byte can't split a character: in UTF-8 the bytes of a longer one are all 0x80 or
  // above.
  std::string q = "\"";
  for (char c : utf8) {
    if (c == '"' || c == '\\') q += '\\';
    q += c;
  }
  return q + '"';
}

}  // namespace

// NAME(arg, arg, ...)  meaning
void RawSink::Line(const char* name, std::initializer_list<uint64_t> args,
                   std::string_view meaning) {
  out_.append(2 * static_cast<size_t>(depth_), ' ');
  out_ += name;
  out_ += '(';
  bool first = true;
  for (uint64_t a : args) {
    if (!first) out_ += ", ";
    first = false;
    // 65535 is written in decimal, 65536 as 0x10000.
    out_ += a > 0xFFFF ? Hex(a) : std::to_string(a);
  }
  out_ += ')';
  if (!meaning.empty()) {
    out_ += "  ";
    out_ += meaning;
  }
  out_ += '\n';
  Done();
}

void RawSink::Char(uint32_t byte) {
  // The argument is shown as passed; only its low 8 bits are looked up in the code page.
  Line("SOEmitChar", {byte}, Quoted(codepage_.Utf8(static_cast<uint8_t>(byte))));
}

void RawSink::SpecialChar(uint32_t kind) {
  const char* meaning = kind == 1 ? "tab" : kind == 4 ? "after a 0xC1 break" : "special character";
  Line("SOEmitSpecialChar", {kind}, meaning);
}

void RawSink::CharHeight(uint32_t halfPoints) {
  Line("SOEmitCharHeight", {halfPoints}, "half points");
}

void RawSink::TabStop(const VwTabStop& stop) {
  std::string meaning = "stop at " + std::to_string(stop.position) + " twips, column " +
                        std::to_string(Cells(stop.position));
  // Kind and reserved are shown only when they differ from 1 and 0.
  if (stop.kind != 1 || stop.reserved != 0) {
    meaning += " (kind " + std::to_string(stop.kind) + ", " + std::to_string(stop.reserved) + ")";
  }
  out_.append(2 * static_cast<size_t>(depth_), ' ');
  out_ += "SOEmitTabStop(" + std::to_string(stop.position) + ")  " + meaning + '\n';
  Done();
}

void RawSink::Break(uint32_t kind, uint32_t extra) {
  Line("SOEmitBreak", {kind, extra},
       kind == VW_BREAK_PARAGRAPH   ? "paragraph end"
       : kind == VW_BREAK_DOCUMENT ? "end of the document"
                   : "");
}

void RawSink::Section(uint32_t a, uint32_t b, uint32_t c) {
  Line("SOEmitSection", {a, b, c}, "section");
}

void RawSink::Abort(uint32_t code) {
  Line("SOAbort", {code}, code == VW_END_OF_FILE ? "end of file" : "");
}

void RawSink::Font(uint32_t font) {
  Line("SOEmitFont", {font}, "font " + std::to_string(font));
}

void RawSink::Spacing(uint32_t kind, uint32_t twips, uint32_t a, uint32_t b) {
  Line("SOEmitSpacing", {kind, twips, a, b}, "line spacing " + std::to_string(twips) + " twips");
}

void RawSink::RegionBegin(uint32_t tag, uint32_t offset, uint64_t extra) {
  Line("SOEmitRegionBegin", {tag, offset, extra},
       "marked region from offset " + std::to_string(offset));
  // Raised after its own line, and lowered before the end's, so the two stand level around the
  // indented calls.
  ++depth_;
}

void RawSink::RegionEnd(uint32_t tag, uint32_t all) {
  // An end without a begin must not take the depth below 0, since Line casts it to size_t and
  // would ask for a huge indent.
  if (depth_ > 0) --depth_;
  Line("SOEmitRegionEnd", {tag, all}, "end of the marked region");
}

void RawSink::Property(uint32_t code, uint32_t v1, uint32_t v2, uint32_t v3) {
  std::string meaning;
  switch (code) {
    case VW_PROP_ATTRIBUTE:
      meaning = "attribute " + std::to_string(v1) + (v2 ? " on" : " off");
      break;
    case VW_PROP_PARAGRAPH: meaning = "paragraph setting " + std::to_string(v1); break;
    case VW_PROP_INDENT:
      meaning = v1 ? "hanging indent " + std::to_string(v1) + " twips, column " +
                         std::to_string(Cells(v1))
                   : "no hanging indent";
      break;
    case VW_PROP_TABS_BEGIN: meaning = "tab stops follow"; break;
    case VW_PROP_TABS_END: meaning = "end of the tab stops"; break;
    // An unknown code still gets its line, just without a meaning.
    default: break;
  }
  Line("SOEmitProperty", {code, v1, v2, v3}, meaning);
}

}  // namespace owconv
