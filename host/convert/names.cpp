/*
 * Re-encodes a name one UTF-8 sequence at a time, swapping undecodable bytes and control
 * characters for printable code points.
 */
#include "host/convert/names.h"

#include <stdint.h>

#include "host/convert/codepage.h"

namespace vwconvert {

namespace {

constexpr uint32_t kReplacement = 0xFFFD, kControlPictures = 0x2400, kDeletePicture = 0x2421;

}  // namespace

std::string PrintableName(std::string_view name) {
  std::string out;
  while (!name.empty()) {
    uint32_t code = 0;
    size_t n = Utf8SequenceAt(name, &code);
    if (n == 0) {
      // Only one byte is skipped, so a valid sequence right after a bad byte still decodes.
      n = 1;
      code = kReplacement;
    } else if (code < 0x20) {
      // A newline, 0x0A, becomes U+240A.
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

}  // namespace vwconvert
