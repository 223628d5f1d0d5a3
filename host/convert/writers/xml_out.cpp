/*
 * Escapes text for XML one UTF-8 sequence at a time, replacing what cannot stand there.
 */
#include "host/convert/writers/xml_out.h"

#include <stdint.h>

#include "host/convert/codepage.h"

namespace vwconvert {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

std::string_view XmlEscape(char c) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\t':
    case '\n':
    case '\r': return {};
    // Without the cast, a signed char from 0x80 up would be negative and count as a control.
    default: return static_cast<unsigned char>(c) < 0x20 ? kReplacement : std::string_view{};
  }
}

void AppendXml(std::string* out, std::string_view text) {
  while (!text.empty()) {
    uint32_t code = 0;
    size_t n = Utf8SequenceAt(text, &code);
    if (n == 0) {
      *out += kReplacement;
      // A bad byte is skipped alone, so the loop always advances and two bad bytes in a row give
      // two replacements.
      n = 1;
    } else if (n == 1) {
      const std::string_view e = XmlEscape(text[0]);
      if (e.empty()) {
        *out += text[0];
      } else {
        *out += e;
      }
    } else if (code == 0xFFFE || code == 0xFFFF) {
      *out += kReplacement;
    } else {
      out->append(text.substr(0, n));
    }
    text.remove_prefix(n);
  }
}

}  // namespace vwconvert
