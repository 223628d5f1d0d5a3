/*
 * Reads file names out of a header value and judges whether a name may be taken. The two are
 * separate steps: DispositionFileName decodes without judging, so its result needs NameRefusal as
 * well, which sees the name after any percent-encoding is undone.
 */
#include "serve/content_disposition.h"

#include <strings.h>

#include "serve/header_parameters.h"
#include "serve/header_text.h"

namespace owserve {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = AsciiLower(c);
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// An extended value, charset'language'percent-encoded, as UTF-8.
std::optional<std::string> ExtendedValue(std::string_view value) {
  // Two quotes are required, though the language between them is ignored: UTF-8'en'a%20b gives "a
  // b".
  const size_t charsetEnd = value.find('\'');
  if (charsetEnd == std::string_view::npos) return std::nullopt;
  const size_t languageEnd = value.find('\'', charsetEnd + 1);
  if (languageEnd == std::string_view::npos) return std::nullopt;
  const std::string charset(value.substr(0, charsetEnd));
  const bool latin1 = strcasecmp(charset.c_str(), "ISO-8859-1") == 0;
  if (!latin1 && strcasecmp(charset.c_str(), "UTF-8") != 0) return std::nullopt;
  std::string decoded;
  for (size_t i = languageEnd + 1; i < value.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(value[i]);
    if (c == '%') {
      // Both digits must lie within the value, so a "%4" at its end refuses the whole value.
      const int high = i + 2 < value.size() ? HexDigit(value[i + 1]) : -1;
      const int low = high >= 0 ? HexDigit(value[i + 2]) : -1;
      if (low < 0) return std::nullopt;
      c = static_cast<unsigned char>(high * 16 + low);
      i += 2;
    }
    // Latin-1 codes from 0x80 up take two bytes in UTF-8: 0xE9 becomes 0xC3 0xA9.
    if (latin1 && c >= 0x80) {
      decoded += static_cast<char>(0xC0 | (c >> 6));
      decoded += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      decoded += static_cast<char>(c);
    }
  }
  return decoded;
}

}  // namespace

std::optional<std::string> DispositionFileName(std::string_view value) {
  // Kept apart because the parameters can come in either order. An unreadable filename* leaves
  // `extended` empty, and the plain name serves.
  std::optional<std::string> plain, extended;
  ForEachParameter(value, [&](std::string_view name, std::string parameter) {
    const std::string named(name);
    if (strcasecmp(named.c_str(), "filename*") == 0) {
      extended = ExtendedValue(parameter);
    } else if (strcasecmp(named.c_str(), "filename") == 0) {
      plain = std::move(parameter);
    }
  });
  return extended ? extended : plain;
}

const char* NameRefusal(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return "a name holds a NUL byte";
  // A segment is what lies between slashes or backslashes (the separator
  // of the systems clients send from).
  size_t start = 0;
  while (start <= name.size()) {
    const size_t end = name.find_first_of("/\\", start);
    const std::string_view segment =
        name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // The whole segment must match: "a/../b" and "..\b" are refused, while "a..b" passes.
    if (segment == "..") return "a name climbs out of its folder with ..";
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return nullptr;
}

}  // namespace owserve
