#include "diagnostics.h"

#include <stdint.h>
#include <stdio.h>

namespace owconv {

namespace {

void AppendHex(std::string* out, const char* prefix, uint32_t value, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  *out += prefix;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) *out += kHex[(value >> shift) & 0xF];
}

// The length of the well-formed UTF-8 sequence at the start of `s` (no
// overlong forms, no surrogates, nothing past U+10FFFF) and its code
// point; 0 when the first byte does not start one.
size_t DecodeUtf8(std::string_view s, uint32_t* cp) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  const uint8_t b0 = byte(0);
  size_t n;
  uint32_t min;
  if (b0 < 0x80) {
    *cp = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    n = 2, min = 0x80, *cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3, min = 0x800, *cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4, min = 0x10000, *cp = b0 & 0x07;
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    *cp = (*cp << 6) | (byte(i) & 0x3F);
  }
  if (*cp < min || *cp > 0x10FFFF || (*cp >= 0xD800 && *cp <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

std::string Printable(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  while (!name.empty()) {
    uint32_t cp;
    const size_t n = DecodeUtf8(name, &cp);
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

void Diagnose(std::string_view who, std::string_view message) {
  const std::string name = Printable(who);
  fprintf(stderr, "owconv: %s: %.*s\n", name.c_str(), static_cast<int>(message.size()),
          message.data());
}

}  // namespace owconv
