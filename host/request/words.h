// Small pieces of wording the tables' messages share.
#ifndef VUDIR_HOST_REQUEST_WORDS_H
#define VUDIR_HOST_REQUEST_WORDS_H

#include <string>
#include <string_view>
#include <vector>

namespace vwrequest {

// "a, b or c" ("a, b and c" with `last` "and").
std::string ChoiceList(const std::vector<std::string_view>& names, std::string_view last = "or");

// ASCII letters in any case; names are ASCII.
bool SameName(std::string_view a, std::string_view b);

}  // namespace vwrequest

#endif
