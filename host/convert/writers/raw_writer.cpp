/*
 * Turns each call into one readable line, assembled in a single reused buffer. Call starts the
 * buffer over with indent, name and arguments, the routine appends what they mean, and Send ends
 * the line and hands it to the output. Since the buffer is shared, nothing may be appended before
 * Call has run. Characters skip this path and copy lines made in the constructor.
 */
#include "host/convert/writers/raw_writer.h"

#include <stdio.h>

#include <charconv>

#include "host/convert/paragraph.h"

namespace vwconvert {

void RawWriter::Number(uint64_t n) {
  // A 64-bit value has at most 20 decimal digits, so the conversion cannot run out of room and its
  // error code needs no check.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  line_.append(digits, static_cast<size_t>(end - digits));
}

void RawWriter::Call(const char* name, std::initializer_list<uint64_t> args) {
  line_.assign(2 * static_cast<size_t>(depth_), ' ');
  line_ += name;
  line_ += '(';
  bool first = true;
  for (uint64_t a : args) {
    if (!first) line_ += ", ";
    first = false;
    // Values over 16 bits are shown in hex: 65535 stays 65535, while 65536 becomes 0x10000.
    if (a > 0xFFFF) {
      char hex[24];
      snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(a));
      line_ += hex;
    } else {
      Number(a);
    }
  }
  line_ += ')';
}

void RawWriter::Meaning(std::string_view meaning) {
  if (meaning.empty()) return;
  line_ += "  ";
  line_ += meaning;
}

void RawWriter::Send() {
  line_ += '\n';
  out_.Put(line_);
  if (out_.Failed()) StopDecoding();
}

RawWriter::RawWriter(const Codepage& codepage, Output& out) : codepage_(codepage), out_(out) {
  for (unsigned byte = 0; byte < charLines_.size(); ++byte) {
    // The depth is still 0 here, so the stored lines carry no indent; Char writes the current one
    // in front of them.
    Call("SOEmitChar", {byte});
    // The character as a quoted string, with quote and backslash escaped.
    line_ += "  \"";
    const std::string_view utf8 = codepage_.Utf8(static_cast<uint8_t>(byte));
    if (utf8 == "\"" || utf8 == "\\") line_ += '\\';
    line_ += utf8;
    line_ += "\"\n";
    charLines_[byte] = line_;
  }
}

void RawWriter::Char(uint32_t byte) {
  if (depth_ > 0) out_.Fill(2 * static_cast<size_t>(depth_), ' ');
  // The cast keeps the index within the 256 stored lines: 0x141 would pick the line of 0x41.
  out_.Put(charLines_[static_cast<uint8_t>(byte)]);
  if (out_.Failed()) StopDecoding();
}

void RawWriter::SpecialChar(uint32_t kind) {
  Call("SOEmitSpecialChar", {kind});
  Meaning(kind == VW_SPECIAL_TAB           ? "tab"
          : kind == VW_SPECIAL_AFTER_BREAK ? "after a 0xC1 break"
                                           : "special character");
  Send();
}

void RawWriter::CharHeight(uint32_t halfPoints) {
  Call("SOEmitCharHeight", {halfPoints});
  Meaning("half points");
  Send();
}

void RawWriter::TabStop(const VwTabStop& stop) {
  line_.assign(2 * static_cast<size_t>(depth_), ' ');
  line_ += "SOEmitTabStop(";
  Number(stop.position);
  line_ += ")  stop at ";
  Number(stop.position);
  line_ += " twips, column ";
  Number(Cells(stop.position));
  // The usual pair, kind 1 and reserved 0, is left out; kind 2 would add " (kind 2, 0)".
  if (stop.kind != 1 || stop.reserved != 0) {
    line_ += " (kind ";
    Number(stop.kind);
    line_ += ", ";
    Number(stop.reserved);
    line_ += ')';
  }
  Send();
}

void RawWriter::Break(uint32_t kind, uint32_t extra) {
  Call("SOEmitBreak", {kind, extra});
  // Any other kind gets an empty meaning, for which Meaning adds nothing, not even the two
  // separating spaces.
  Meaning(kind == VW_BREAK_PARAGRAPH  ? "paragraph end"
          : kind == VW_BREAK_DOCUMENT ? "end of the document"
                                      : "");
  Send();
}

void RawWriter::Section(uint32_t a, uint32_t b, uint32_t c) {
  Call("SOEmitSection", {a, b, c});
  Meaning("section");
  Send();
}

void RawWriter::Abort(uint32_t code) {
  Call("SOAbort", {code});
  Meaning(code == VW_END_OF_FILE ? "end of file" : "");
  Send();
}

void RawWriter::Font(uint32_t font) {
  Call("SOEmitFont", {font});
  line_ += "  font ";
  Number(font);
  Send();
}

void RawWriter::Spacing(uint32_t kind, uint32_t twips, uint32_t a, uint32_t b) {
  Call("SOEmitSpacing", {kind, twips, a, b});
  line_ += "  line spacing ";
  Number(twips);
  line_ += " twips";
  Send();
}

void RawWriter::RegionBegin(uint32_t tag, uint32_t offset, uint64_t extra) {
  Call("SOEmitRegionBegin", {tag, offset, extra});
  line_ += "  marked region from offset ";
  Number(offset);
  // Deepened only after Call has laid out the line, so the opening line stays at the outer level
  // and the next calls are indented.
  ++depth_;
  Send();
}

void RawWriter::RegionEnd(uint32_t tag, uint32_t all) {
  // Lowered before Call, so the end lines up with its beginning. An end without a beginning leaves
  // 0; a negative depth would turn into a huge indent when cast to size_t.
  if (depth_ > 0) --depth_;
  Call("SOEmitRegionEnd", {tag, all});
  Meaning("end of the marked region");
  Send();
}

void RawWriter::Property(uint32_t code, uint32_t v1, uint32_t v2, uint32_t v3) {
  Call("SOEmitProperty", {code, v1, v2, v3});
  switch (code) {
    case VW_PROP_ATTRIBUTE:
      line_ += "  attribute ";
      Number(v1);
      line_ += v2 ? " on" : " off";
      break;
    case VW_PROP_PARAGRAPH:
      line_ += "  paragraph setting ";
      Number(v1);
      break;
    case VW_PROP_INDENT:
      if (v1) {
        line_ += "  hanging indent ";
        Number(v1);
        line_ += " twips, column ";
        Number(Cells(v1));
      } else {
        line_ += "  no hanging indent";
      }
      break;
    case VW_PROP_TABS_BEGIN: line_ += "  tab stops follow"; break;
    case VW_PROP_TABS_END: line_ += "  end of the tab stops"; break;
    default: break;
  }
  Send();
}

}  // namespace vwconvert
