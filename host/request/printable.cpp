// Values in messages: a file name or a refused value is data, not text.
// It may hold a newline that would forge a line of its own, an escape that
// drives the terminal, or bytes that are not UTF-8.
#include <stdint.h>

#include "host/convert/codepage.h"
#include "host/request/request.h"

namespace vwrequest {

namespace {

void AppendHex(std::string* out, const char* prefix, uint32_t value, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  *out += prefix;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) *out += kHex[(value >> shift) & 0xF];
}

}  // namespace

std::string Printable(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  while (!name.empty()) {
    uint32_t cp;
    const size_t n = vwconvert::Utf8SequenceAt(name, &cp);
    if (n == 0) {
      AppendHex(&out, "\\x", static_cast<uint8_t>(name[0]), 2);
      name.remove_prefix(1);
      continue;
    }
    switch (cp) {
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\\': out += "\\\\"; break;
      default:
        if (cp < 0x20 || cp == 0x7F) {
          AppendHex(&out, "\\x", cp, 2);
        } else if ((cp >= 0x80 && cp < 0xA0) || cp == 0x2028 || cp == 0x2029) {
          // C1 controls and the Unicode line separators end or steer a
          // line as surely as a newline does.
          AppendHex(&out, "\\u", cp, 4);
        } else {
          out.append(name.substr(0, n));
        }
    }
    name.remove_prefix(n);
  }
  return out;
}

}  // namespace vwrequest
