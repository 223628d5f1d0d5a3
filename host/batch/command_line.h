// owconv's options: what the command line asks for, checked whole before
// anything is loaded, read or created.
#ifndef VUDIR_HOST_BATCH_COMMAND_LINE_H
#define VUDIR_HOST_BATCH_COMMAND_LINE_H

#include <stdint.h>

#include <string>
#include <vector>

#include "host/convert/convert.h"
#include "tree_options.h"

namespace owconv {

// Documents converted at once, at most: each holds a thread, an open
// input and a temporary file.
inline constexpr unsigned kMaxJobs = 256;

struct Options {
  Settings settings;
  std::string output;  // empty: standard output
  bool outputIsDirectory = false;
  unsigned jobs = 1;
  bool bufferGiven = false;
  uint32_t bufferKiB = 0;
  std::string filterPath;
  bool info = false, version = false, help = false;
  std::vector<std::string> inputs;
  TreeOptions tree;
};

// Wrong usage; the message says what is wrong.
class UsageError {
 public:
  explicit UsageError(std::string message) : message_(std::move(message)) {}
  const std::string& Message() const { return message_; }

 private:
  std::string message_;
};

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
