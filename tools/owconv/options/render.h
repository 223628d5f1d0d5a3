// What is made from the option table: the help's lines, the manual's
// OPTIONS entries and the completion's lists. The program prints the help
// from these; make_option_pages writes the rest at build time.
#ifndef VUDIR_TOOLS_OWCONV_OPTIONS_RENDER_H
#define VUDIR_TOOLS_OWCONV_OPTIONS_RENDER_H

#include <span>
#include <string>

#include "options/option_table.h"

namespace owconv::options {

// A size as the options take it: 64M, 4G, 16K; bytes when no suffix fits.
std::string SizeText(uint64_t bytes);

// One help entry per shown option: the names at the margin, the help
// wrapped at column 24 to 78 columns.
std::string HelpEntries(std::span<const Option> options);

// The manual's entries, one .TP paragraph per shown option.
std::string ManualEntries(std::span<const Option> options);

// The completion's lists, space-separated: every shown name of both
// commands (-f --format ...); the formats; the encodings; the rules of
// --names; and, as a case
// pattern (-o | --output), the options that take a file, and those that
// take some other value.
std::string CompletionOptions();
std::string CompletionFormats();
std::string CompletionEncodings();
std::string CompletionNameRules();
std::string CompletionValues(Value value);

// --list-formats: a line per format this build makes, its name, aliases
// and extensions in columns; --list-encodings: a name a line, the default
// first. A script reads the first word of each line.
std::string FormatList();
std::string EncodingList();

// The zsh completion's _arguments words for one command's options, one a
// line, each line continued with a backslash; and fish's complete lines
// for both commands (owconv's and serve's, told apart by the word serve).
std::string ZshArguments(std::span<const Option> options);
std::string FishCompletions();

// owconv's --help, and owconv serve's.
std::string OwconvHelp();
std::string ServeHelp();

}  // namespace owconv::options

#endif
