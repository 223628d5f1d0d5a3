// How one conversion ended, the same for every surface: each maps the
// ending once at its boundary (owconv's exit status and journal, the HTTP
// status, vwhost_status, Python's exceptions).
#ifndef VUDIR_HOST_REQUEST_RESULT_H
#define VUDIR_HOST_REQUEST_RESULT_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <string_view>

namespace vwrequest {

enum class Ending : uint8_t {
  kComplete,      // the whole document
  kEndedEarly,    // the file ended inside the text, at endedAt
  kNotADocument,  // it does not look like one; nothing was written
  kDecodeFailed,  // the filter could not decode it (or the record is not its)
  kReadFailed,    // the input could not be opened or read
  kOutputFailed,  // the output could not be written; decoding stopped
  kCrashed,       // the process converting it died
  kTimedOut,      // it ran past its time
  kRefused,       // the request was refused before anything was read
};

struct EndingRow {
  Ending ending;
  std::string_view name;  // in words, as messages and the C library say it
  std::string_view key;   // one word, as metrics and machine-read output say it
};
inline constexpr EndingRow kEndings[] = {
    {Ending::kComplete, "complete", "complete"},
    {Ending::kEndedEarly, "ended early", "ended_early"},
    {Ending::kNotADocument, "not a document", "not_a_document"},
    {Ending::kDecodeFailed, "decode failed", "decode_failed"},
    {Ending::kReadFailed, "read failed", "read_failed"},
    {Ending::kOutputFailed, "output failed", "output_failed"},
    {Ending::kCrashed, "crashed", "crashed"},
    {Ending::kTimedOut, "timed out", "timed_out"},
    {Ending::kRefused, "refused", "refused"},
};
constexpr bool EndingsInOrder() {
  for (size_t i = 0; i < std::size(kEndings); ++i) {
    if (static_cast<size_t>(kEndings[i].ending) != i) return false;
  }
  return true;
}
static_assert(EndingsInOrder(), "one row per ending, in the enum's order");

constexpr std::string_view NameOf(Ending ending) {
  return kEndings[static_cast<size_t>(ending)].name;
}
constexpr std::string_view KeyOf(Ending ending) {
  return kEndings[static_cast<size_t>(ending)].key;
}

struct ConversionResult {
  Ending ending = Ending::kDecodeFailed;
  // Where the file ended inside the text, for kEndedEarly, and for a
  // document that ended early before its output failed; else 0.
  uint64_t endedAt = 0;
  // The output is a document to keep: complete, or ended early and not
  // strict. Where it is false, whatever was written must not be kept.
  bool kept = false;
  std::string message;  // why, for every ending but kComplete
  std::string output;   // ConvertFile's only

  bool Complete() const { return ending == Ending::kComplete; }
  bool EndedEarly() const { return ending == Ending::kEndedEarly; }
};

}  // namespace vwrequest

#endif
