// What reading a header's words takes: HTTP compares its names, media
// types, codings and host names case-insensitively in ASCII alone, so
// these never consult the locale (whose tolower could fold other bytes),
// and every header the server reads folds case the same way.
#ifndef VUDIR_TOOLS_OWCONV_SERVE_HEADER_TEXT_H
#define VUDIR_TOOLS_OWCONV_SERVE_HEADER_TEXT_H

#include <string>
#include <string_view>

namespace owserve {

constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string AsciiLowered(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = AsciiLower(c);
  return lower;
}

constexpr bool SameAsciiText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

// `s` without the spaces and tabs around it (a header's optional white
// space).
constexpr std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace owserve

#endif
