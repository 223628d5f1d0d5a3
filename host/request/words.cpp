/*
 * Joins names into a list for messages, and compares names whatever their ASCII case.
 */
#include "host/request/words.h"

namespace vwrequest {

std::string ChoiceList(const std::vector<std::string_view>& names, std::string_view last) {
  std::string list;
  for (size_t i = 0; i < names.size(); ++i) {
    // A lone name gets no joining word: {"a"} gives "a", not " or a".
    if (i + 1 == names.size() && i > 0) {
      list += " ";
      list += last;
      list += " ";
    } else if (i > 0) {
      list += ", ";
    }
    list += names[i];
  }
  return list;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Unlike tolower, this ignores the locale; other bytes must match exactly.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace vwrequest
