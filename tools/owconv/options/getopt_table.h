// getopt_long's arrays made from the option table, so that what a parser
// accepts is what the help, the manual and the completion show.
#ifndef VUDIR_TOOLS_OWCONV_OPTIONS_GETOPT_TABLE_H
#define VUDIR_TOOLS_OWCONV_OPTIONS_GETOPT_TABLE_H

#include <getopt.h>
#include <stddef.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "options/option_table.h"

namespace owconv::options {

// Codes of options without a letter start here, above every character.
inline constexpr int kFirstLongCode = 256;

// getopt_long's code for the option `name` of `table`: its letter, or
// kFirstLongCode plus its row. A name the table lacks does not compile.
template <size_t N>
consteval int CodeOf(const Option (&table)[N], std::string_view name) {
  for (size_t i = 0; i < N; ++i) {
    if (name == table[i].name) {
      return table[i].letter != 0 ? table[i].letter : kFirstLongCode + static_cast<int>(i);
    }
  }
  throw "no such option in the table";
}

// The table's long options, ending in getopt_long's row of zeros.
std::vector<option> LongOptionsOf(std::span<const Option> table);

// ":" (so that a missing value is told apart), then each letter, with ':'
// after one that takes a value.
std::string ShortOptionsOf(std::span<const Option> table);

// The row whose code getopt_long returned, or null.
const Option* RowOfCode(std::span<const Option> table, int code);

}  // namespace owconv::options

#endif
