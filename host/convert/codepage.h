// The document's 8-bit characters as UTF-8, through one of the encodings
// the writer's machines used. Built once; a character costs a table load.
#ifndef VUDIR_HOST_CONVERT_CODEPAGE_H
#define VUDIR_HOST_CONVERT_CODEPAGE_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace vwconvert {

class Codepage {
 public:
  // CP437, CP850, CP1252 or LATIN1, in any case; null for another name.
  static const Codepage* Find(std::string_view name);
  static std::vector<std::string_view> Names();

  std::string_view Name() const { return name_; }
  // Control characters and bytes the encoding leaves undefined come out as
  // U+FFFD, so no output format ever carries a stray control byte.
  std::string_view Utf8(uint8_t byte) const { return {utf8_[byte].data(), size_[byte]}; }
  // Writes the character's UTF-8 at `out`, which has room for four bytes
  // whatever its length, and returns its length: one copy, no branch.
  size_t Put(char* out, uint8_t byte) const {
    memcpy(out, utf8_[byte].data(), 4);
    return size_[byte];
  }

  Codepage(std::string_view name, const uint32_t (&codes)[256]);

 private:
  std::string_view name_;
  std::array<std::array<char, 4>, 256> utf8_{};
  std::array<uint8_t, 256> size_{};
};

// UTF-8 of one code point.
std::string Utf8Of(uint32_t code);

// The length of the well-formed UTF-8 sequence at the front of `s` (no
// overlong form, no surrogate, nothing past U+10FFFF) and its code point
// in `code`; 0 when `s` is empty or does not start with one.
size_t Utf8SequenceAt(std::string_view s, uint32_t* code);

}  // namespace vwconvert

#endif
