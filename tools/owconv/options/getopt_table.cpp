/*
 * Turns rows of an option table into getopt_long's long and short forms, and a returned code back
 * into its row. All of it rests on one code per row, so building and lookup must be given the same
 * table.
 */
#include "options/getopt_table.h"

namespace owconv::options {

namespace {

int CodeAt(std::span<const Option> table, size_t row) {
  // Row 4 without a letter gets 256 + 4 = 260, which no char can equal.
  return table[row].letter != 0 ? table[row].letter : kFirstLongCode + static_cast<int>(row);
}

}  // namespace

std::vector<option> LongOptionsOf(std::span<const Option> table) {
  std::vector<option> out;
  for (size_t i = 0; i < table.size(); ++i) {
    // The name pointer is borrowed from the table; the null flag makes getopt_long return the code
    // itself.
    out.push_back({table[i].name, table[i].argument ? required_argument : no_argument, nullptr,
                   CodeAt(table, i)});
  }
  out.push_back({nullptr, 0, nullptr, 0});
  return out;
}

std::string ShortOptionsOf(std::span<const Option> table) {
  std::string out = ":";
  for (const Option& o : table) {
    if (o.letter == 0) continue;
    out += o.letter;
    if (o.argument) out += ':';
  }
  return out;
}

const Option* RowOfCode(std::span<const Option> table, int code) {
  for (size_t i = 0; i < table.size(); ++i) {
    if (CodeAt(table, i) == code) return &table[i];
  }
  return nullptr;
}

}  // namespace owconv::options
