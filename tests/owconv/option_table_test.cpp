// owconv's parser takes exactly the options of the table, each with a
// value just when the table gives it one, under the same short letter; so
// an option added to one and not the other fails here, before its help,
// manual entry or completion could be missing. (option_table.sh runs the
// parsers from the outside: every option shown taken, every range.)
#include <gtest/gtest.h>
#include <string.h>

#include <map>
#include <string>

#include "command_line.h"
#include "options/option_table.h"

namespace {

using owconv::options::kOwconvOptions;

TEST(OptionTable, TheParserTakesTheTablesOptionsAndNoOthers) {
  std::map<std::string, const owconv::options::Option*> table;
  for (const auto& row : kOwconvOptions) table[row.name] = &row;
  std::map<std::string, const option*> parsed;
  for (const option& o : owconv::LongOptions()) {
    if (o.name != nullptr) parsed[o.name] = &o;
  }
  for (const auto& [name, row] : table) {
    ASSERT_TRUE(parsed.count(name)) << "--" << name << " is in the table, not the parser";
    EXPECT_EQ(parsed[name]->has_arg, row->argument ? required_argument : no_argument)
        << "--" << name << ": the table and the parser differ on its value";
    if (row->letter) {
      EXPECT_EQ(parsed[name]->val, row->letter) << "--" << name;
    }
  }
  for (const auto& entry : parsed) {
    EXPECT_TRUE(table.count(entry.first)) << "--" << entry.first << " is not in the table";
  }
}

TEST(OptionTable, TheShortOptionsAreTheTablesLetters) {
  std::string letters;  // as getopt reads them: a colon after one with a value
  for (const auto& row : kOwconvOptions) {
    if (!row.letter) continue;
    const char* at = strchr(owconv::ShortOptions(), row.letter);
    ASSERT_NE(at, nullptr) << "-" << row.letter << " is in the table, not the parser";
    EXPECT_EQ(at[1] == ':', row.argument != nullptr) << "-" << row.letter;
    letters += row.letter;
  }
  for (const char* c = owconv::ShortOptions(); *c; ++c) {
    if (*c != ':') {
      EXPECT_NE(letters.find(*c), std::string::npos) << "-" << *c << " is not in the table";
    }
  }
}

}  // namespace
