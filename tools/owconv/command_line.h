// owconv's command line: its options read into a batch's options, checked
// whole before anything is loaded, read or created, and its help.
#ifndef VUDIR_TOOLS_OWCONV_COMMAND_LINE_H
#define VUDIR_TOOLS_OWCONV_COMMAND_LINE_H

#include <stdint.h>

#include <string>

#include "host/batch/batch_options.h"

namespace owconv {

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

}  // namespace owconv

#endif
