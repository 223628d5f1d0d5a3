// What a run of owconv's batches is asked to do: the conversion, the
// inputs, where the outputs go and how many at once. owconv's command line
// fills it in; the runs read it.
#ifndef VUDIR_HOST_BATCH_BATCH_OPTIONS_H
#define VUDIR_HOST_BATCH_BATCH_OPTIONS_H

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "host/convert/convert.h"
#include "tree_options.h"

namespace vwbatch {

// What a batch converts with: the converter's request, result and output.
using vwconvert::ConvertSource;
using vwconvert::Output;
using vwrequest::ConversionRequest;
using vwrequest::ConversionResult;
using vwrequest::Ending;
using vwrequest::Format;

// Documents converted at once, at most: each holds a thread, an open
// input and a temporary file.
inline constexpr unsigned kMaxJobs = 256;

// What owconv lists instead of converting (--list-formats, --list-encodings).
enum class Listing { kNone, kFormats, kEncodings };

struct Options {
  ConversionRequest settings;
  std::string output;  // empty: standard output
  bool outputIsDirectory = false;
  unsigned jobs = 1;
  bool bufferGiven = false;
  uint32_t bufferKiB = 0;
  std::string filterPath;
  bool info = false, version = false, help = false;
  Listing listing = Listing::kNone;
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

}  // namespace vwbatch

#endif
