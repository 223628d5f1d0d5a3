/*
 * Turns names into forms fit for output paths, glob tests and text. The path functions work on the
 * string alone, split at '/', and look at no file system. The escaping pair shares one rule: a
 * backslash is itself escaped, so each one in escaped text starts a four-character \xHH and
 * decoding needs no UTF-8 check.
 */
#include "names.h"

#include <fnmatch.h>
#include <stdio.h>

namespace vwinputs {

std::string SafeMemberName(std::string_view stored, std::string* why) {
  std::string safe;
  size_t start = 0;
  // Runs once more when `start` equals the size, as after the slash of "a/": that last component
  // is empty and dropped.
  while (start <= stored.size()) {
    size_t end = stored.find('/', start);
    if (end == std::string_view::npos) end = stored.size();
    const std::string_view part = stored.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      *why = "its name climbs out of the archive with '..'";
      return "";
    }
    if (!safe.empty()) safe += '/';
    for (const char c : part) {
      const auto u = static_cast<unsigned char>(c);
      safe += u < 0x20 || u == 0x7f ? '_' : c;
    }
  }
  if (safe.empty()) *why = "its name is empty";
  return safe;
}

std::string OutputRelative(std::string_view relative, std::string_view extension) {
  const size_t slash = relative.rfind('/');
  const size_t base = slash == std::string_view::npos ? 0 : slash + 1;
  const size_t dot = relative.rfind('.');
  std::string out(relative);
  // In "a.d/b" the dot (1) lies before the base (4), so nothing is cut and ".txt" gives
  // "a.d/b.txt".
  if (dot != std::string_view::npos && dot > base) out.erase(dot);
  return out + std::string(extension);
}

bool AnyGlobMatches(const std::vector<std::string>& globs, std::string_view relative) {
  const std::string whole(relative);
  const size_t slash = whole.rfind('/');
  const std::string last = slash == std::string::npos ? whole : whole.substr(slash + 1);
  for (const std::string& glob : globs) {
    const bool byPath = glob.find('/') != std::string::npos;
    if (fnmatch(glob.c_str(), (byPath ? whole : last).c_str(), FNM_PATHNAME) == 0) return true;
  }
  return false;
}

namespace {

// The length of the valid UTF-8 sequence at `s`, 0 if none starts there.
size_t Utf8Length(std::string_view s) {
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  if (c < 0x80) return 1;
  size_t n;
  unsigned char low = 0x80, high = 0xbf;
  if (c >= 0xc2 && c <= 0xdf) {
    n = 2;
  } else if (c >= 0xe0 && c <= 0xef) {
    n = 3;
    // Four lead bytes narrow the second byte's range: e0 and f0 would otherwise admit overlong
    // forms, ed surrogates, and f4 values past U+10FFFF.
    if (c == 0xe0) low = 0xa0;
    if (c == 0xed) high = 0x9f;
  } else if (c >= 0xf0 && c <= 0xf4) {
    n = 4;
    if (c == 0xf0) low = 0x90;
    if (c == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  if (s.size() < n || b(1) < low || b(1) > high) return 0;
  for (size_t i = 2; i < n; ++i) {
    if (b(i) < 0x80 || b(i) > 0xbf) return 0;
  }
  return n;
}

}  // namespace

std::string EscapedUtf8(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    const size_t n = Utf8Length(text);
    // One bad byte is escaped and the scan resumes at the next, so the bytes e2 41 become "\xe2A".
    if (n == 0 || text[0] == '\\') {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(text[0]));
      out += hex;
      text.remove_prefix(1);
    } else {
      out.append(text.substr(0, n));
      text.remove_prefix(n);
    }
  }
  return out;
}

std::string UnescapedUtf8(std::string_view escaped) {
  // `| 0x20` folds the letter's case: 'F' becomes 'f', and 102 - 97 + 10 is 15.
  const auto hex = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  std::string out;
  for (size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] == '\\' && i + 3 < escaped.size() && escaped[i + 1] == 'x') {
      out += static_cast<char>(hex(escaped[i + 2]) * 16 + hex(escaped[i + 3]));
      i += 3;
    } else {
      out += escaped[i];
    }
  }
  return out;
}

}  // namespace vwinputs
