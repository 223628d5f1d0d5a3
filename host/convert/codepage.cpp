/*
 * Turns the bytes of single-byte code pages into UTF-8, and reads UTF-8 sequences back into code
 * points. Each page holds the finished UTF-8 of its 256 bytes, worked out once from the
 * compiled-in tables, so no encoding is needed per character later. Pages are found by name and
 * live as long as the program.
 */
#include "host/convert/codepage.h"

#include <string.h>
#include <strings.h>

namespace vwconvert {

namespace {

struct Table {
  const char* name;
  uint32_t codes[256];
};

constexpr Table kTables[] = {
#include "codepages.inc"
};

constexpr uint32_t kUndefined = 0xFFFF;
constexpr uint32_t kReplacement = 0xFFFD;

bool IsControl(uint32_t code) {
  return code < 0x20 || (code >= 0x7F && code < 0xA0);
}

// Built on first use, which C++ guarantees happens once even with several threads. The vector is
// not changed afterwards, so pointers to its pages stay good.
const std::vector<Codepage>& All() {
  static const std::vector<Codepage> all = [] {
    std::vector<Codepage> pages;
    for (const Table& t : kTables) pages.emplace_back(t.name, t.codes);
    return pages;
  }();
  return all;
}

}  // namespace

// The range is not checked. 0xE9 takes the second branch: 0xC0 | 3 and 0x80 | 0x29 give the bytes
// C3 A9.
std::string Utf8Of(uint32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// Returns the length of the sequence, or 0 when the start of `s` is empty, cut short or not valid;
// *code may then hold a partial value.
size_t Utf8SequenceAt(std::string_view s, uint32_t* code) {
  if (s.empty()) return 0;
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
  // Refuses overlong forms, surrogates and values past Unicode's end. C0 80 decodes to 0, below
  // the 0x80 a two-byte form must reach.
  if (*code < min || *code > 0x10FFFF || (*code >= 0xD800 && *code < 0xE000)) return 0;
  return n;
}

Codepage::Codepage(std::string_view name, const uint32_t (&codes)[256]) : name_(name) {
  for (int b = 0; b < 256; ++b) {
    uint32_t code = codes[b];
    // Control codes become U+FFFD just as undefined bytes do, so no page ever yields a control
    // character, line breaks and tabs included.
    if (code == kUndefined || IsControl(code)) code = kReplacement;
    const std::string utf8 = Utf8Of(code);
    memcpy(utf8_[b].data(), utf8.data(), utf8.size());
    size_[b] = static_cast<uint8_t>(utf8.size());
  }
}

const Codepage* Codepage::Find(std::string_view name) {
  for (const Codepage& page : All()) {
    // Lengths are compared first, so a mere prefix does not match and strncasecmp stays within
    // both names.
    if (name.size() == page.name_.size() &&
        strncasecmp(name.data(), page.name_.data(), name.size()) == 0) {
      return &page;
    }
  }
  return nullptr;
}

std::vector<std::string_view> Codepage::Names() {
  std::vector<std::string_view> names;
  for (const Codepage& page : All()) names.push_back(page.name_);
  return names;
}

}  // namespace vwconvert
