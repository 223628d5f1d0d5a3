// owconv's command line: its options read into a batch's options, checked
// whole before anything is loaded, read or created, and its help.
#ifndef VUDIR_TOOLS_OWCONV_COMMAND_LINE_H
#define VUDIR_TOOLS_OWCONV_COMMAND_LINE_H

#include <getopt.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "host/batch/batch_options.h"
#include "host/batch/diagnostics.h"

namespace owconv {

// What the command line fills in and how it refuses are the batch's.
using vwbatch::kMaxJobs;
using vwbatch::Options;
using vwbatch::Printable;
using vwbatch::UsageError;

// Throws UsageError.
Options ParseCommandLine(int argc, char** argv);

// A whole number from `least` to `max`, digits only. Throws UsageError
// naming `option`.
unsigned long ParseCount(const char* option, const char* text, unsigned long max,
                         unsigned long least = 1);

// A size in bytes, at least 1: digits, then K, M, G or T for powers of
// 1024. Throws UsageError naming `option`.
uint64_t ParseSize(const char* option, const char* text);

std::string HelpText();
// --list-formats and --list-encodings.
std::string FormatListText();
std::string EncodingListText();

// What getopt_long is given, made from the option table: the short
// options, and the long ones ending in a zero entry.
const char* ShortOptions();
const std::vector<option>& LongOptions();

}  // namespace owconv

#endif
