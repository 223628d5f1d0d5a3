// A document character as one output format writes it: its UTF-8 in the
// chosen encoding with the format's escapes applied, looked up per byte
// so that the per-character path is a copy.
#ifndef VUDIR_HOST_CONVERT_WRITERS_ESCAPED_CHARS_H
#define VUDIR_HOST_CONVERT_WRITERS_ESCAPED_CHARS_H

#include <stdint.h>
#include <string.h>

#include <array>
#include <string_view>

#include "host/convert/codepage.h"

namespace vwconvert {

class EscapedChars {
 public:
  // `escape` gives the format's text for an ASCII character that needs
  // one, or an empty view.
  template <typename Escape>
  EscapedChars(const Codepage& codepage, Escape escape) {
    for (int b = 0; b < 256; ++b) {
      std::string_view utf8 = codepage.Utf8(static_cast<uint8_t>(b));
      if (utf8.size() == 1) {
        const std::string_view e = escape(utf8[0]);
        if (!e.empty()) utf8 = e;
      }
      utf8.copy(text_[b].data(), text_[b].size());
      size_[b] = static_cast<uint8_t>(utf8.size());
    }
  }
  std::string_view operator[](uint8_t byte) const { return {text_[byte].data(), size_[byte]}; }
  // The character's text padded to kWidth bytes, for a copy of fixed size
  // (Output::PutPadded, Spill::PutPadded), and its length.
  static constexpr size_t kWidth = 8;
  const char* Padded(uint8_t byte) const { return text_[byte].data(); }
  size_t Size(uint8_t byte) const { return size_[byte]; }
  // Puts the character's text at `at`, which has kWidth bytes of room,
  // and returns where it ends.
  char* PutAt(char* at, uint8_t byte) const {
    memcpy(at, text_[byte].data(), kWidth);
    return at + size_[byte];
  }

 private:
  // Aligned to their width, so that no entry's copy straddles two cache
  // lines.
  alignas(kWidth) std::array<std::array<char, kWidth>, 256> text_{};
  std::array<uint8_t, 256> size_{};
};

}  // namespace vwconvert

#endif
