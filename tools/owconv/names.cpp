/*
 * Makes a name printable: well-formed UTF-8 passes through, C0 controls and DEL become visible
 * control pictures, and C1 controls and malformed bytes become U+FFFD. One sequence is decoded,
 * mapped, appended and removed at a time, until nothing is left.
 */
#include "names.h"

#include <stdint.h>

#include "codepage.h"

namespace owconv {

namespace {

constexpr uint32_t kReplacement = 0xFFFD, kControlPictures = 0x2400, kDeletePicture = 0x2421;

// The length of the well-formed UTF-8 sequence at the front of `s` and
// its code point, or 0 for none (overlong forms and surrogates included).
size_t Sequence(std::string_view s, uint32_t* code) {
  // Reads a byte unchecked, so `s` must not be empty; the caller's loop condition sees to that.
  const auto b0 = static_cast<uint8_t>(s[0]);
  if (b0 < 0x80) {
    *code = b0;
    return 1;
  }
  size_t n;
  uint32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    n = 2, min = 0x80, *code = b0 & 0x1Fu;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3, min = 0x800, *code = b0 & 0x0Fu;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4, min = 0x10000, *code = b0 & 0x07u;
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  for (size_t i = 1; i < n; ++i) {
    const auto b = static_cast<uint8_t>(s[i]);
    if ((b & 0xC0) != 0x80) return 0;
    *code = *code << 6 | (b & 0x3Fu);
  }
  // The minimum catches overlong forms: C0 AF decodes to 0x2F, below 0x80.
  if (*code < min || *code > 0x10FFFF || (*code >= 0xD800 && *code < 0xE000)) return 0;
  return n;
}

}  // namespace

std::string PrintableName(std::string_view name) {
  std::string out;
  while (!name.empty()) {
    uint32_t code = 0;
    size_t n = Sequence(name, &code);
    if (n == 0) {
      // Only one byte is given up, so in E2 41 the A after the broken lead byte is kept.
      n = 1;
      code = kReplacement;
    } else if (code < 0x20) {
      // Escape, 0x1B, becomes U+241B.
      code += kControlPictures;
    } else if (code == 0x7F) {
      code = kDeletePicture;
    } else if (code >= 0x80 && code < 0xA0) {
      code = kReplacement;
    }
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else {
      out += Utf8Of(code);
    }
    name.remove_prefix(n);
  }
  return out;
}

}  // namespace owconv
