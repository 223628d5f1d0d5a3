/*
 * Converts single-byte code pages to UTF-8 ahead of time: each page stores the finished bytes and
 * their length for all 256 byte values. The pages are built from the included tables on the first
 * lookup or listing and then shared, so the pointers Find returns stay good until static
 * destruction.
 */
#include "codepage.h"

#include <string.h>
#include <strings.h>

namespace owconv {

namespace {

struct Table {
  const char* name;
  uint32_t codes[256];
};

constexpr Table kTables[] = {
#include "codepages.inc"
};

// U+FFFF is a Unicode noncharacter, so this marker cannot clash with a real character in a table.
constexpr uint32_t kUndefined = 0xFFFF;
constexpr uint32_t kReplacement = 0xFFFD;

bool IsControl(uint32_t code) {
  return code < 0x20 || (code >= 0x7F && code < 0xA0);
}

const std::vector<Codepage>& All() {
  static const std::vector<Codepage> all = [] {
    std::vector<Codepage> pages;
    for (const Table& t : kTables) pages.emplace_back(t.name, t.codes);
    return pages;
  }();
  return all;
}

}  // namespace

// For example 0x20AC takes the three-byte branch: the top four bits give E2, the middle six 82 and
// the low six AC.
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

Codepage::Codepage(std::string_view name, const uint32_t (&codes)[256]) : name_(name) {
  for (int b = 0; b < 256; ++b) {
    uint32_t code = codes[b];
    // Control codes, newline and tab included, are replaced as well, so such a byte yields the
    // three bytes EF BF BD.
    if (code == kUndefined || IsControl(code)) code = kReplacement;
    const std::string utf8 = Utf8Of(code);
    memcpy(utf8_[b].data(), utf8.data(), utf8.size());
    size_[b] = static_cast<uint8_t>(utf8.size());
  }
}

const Codepage* Codepage::Find(std::string_view name) {
  for (const Codepage& page : All()) {
    // Sizes are compared first because strncasecmp alone would accept a mere prefix of a page's
    // name.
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

}  // namespace owconv
