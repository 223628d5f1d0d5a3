#include "serve/header_parameters.h"

#include <ctype.h>

#include <optional>

namespace owserve {
namespace {

// The characters of a token (RFC 9110's tchar).
bool IsTokenChar(char c) {
  return isalnum(static_cast<unsigned char>(c)) ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

void SkipSpace(std::string_view* s) {
  while (!s->empty() && (s->front() == ' ' || s->front() == '\t')) s->remove_prefix(1);
}

// A type's `/` is no token character; it is read as one here, to step
// over the type.
std::string_view Token(std::string_view* s, bool slash = false) {
  size_t n = 0;
  while (n < s->size() && (IsTokenChar((*s)[n]) || (slash && (*s)[n] == '/'))) ++n;
  const std::string_view token = s->substr(0, n);
  s->remove_prefix(n);
  return token;
}

// A parameter's value, a token or a quoted string with its escapes
// undone; none for a quote that never closes.
std::optional<std::string> Value(std::string_view* s) {
  if (s->empty() || s->front() != '"') return std::string(Token(s));
  std::string value;
  for (size_t i = 1; i < s->size(); ++i) {
    const char c = (*s)[i];
    if (c == '"') {
      s->remove_prefix(i + 1);
      return value;
    }
    if (c == '\\' && i + 1 < s->size()) ++i;
    value += (*s)[i];
  }
  return std::nullopt;
}

}  // namespace

void ForEachParameter(std::string_view value,
                      const std::function<void(std::string_view name, std::string value)>& each) {
  SkipSpace(&value);
  Token(&value, true);
  while (true) {
    SkipSpace(&value);
    if (value.empty() || value.front() != ';') return;
    value.remove_prefix(1);
    SkipSpace(&value);
    const std::string_view name = Token(&value);
    SkipSpace(&value);
    if (value.empty() || value.front() != '=') return;
    value.remove_prefix(1);
    SkipSpace(&value);
    std::optional<std::string> parameter = Value(&value);
    if (!parameter) return;
    each(name, std::move(*parameter));
  }
}

}  // namespace owserve
