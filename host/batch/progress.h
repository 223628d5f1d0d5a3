// --progress: how far a batch has come, on standard error, while it runs.
// On a terminal one line redrawn in place a few times a second; anywhere
// else (a log, a pipe) a plain line now and then, so that a log does not
// fill with them. The batch's own messages and summary are unchanged:
// the line is cleared before each of them.
#ifndef VUDIR_HOST_BATCH_PROGRESS_H
#define VUDIR_HOST_BATCH_PROGRESS_H

#include <stdint.h>
#include <stdio.h>

#include <chrono>
#include <string>

namespace vwbatch {

struct Counts {
  uint64_t converted = 0, failed = 0, skipped = 0;
  uint64_t bytes = 0;  // of the inputs these came from
};

// "12 converted, 1 failed, 3 skipped; 1.5 MiB in 2 s, 8 files/s,
// 0.7 MiB/s": the line itself, without an ending.
std::string ProgressLine(const Counts& counts, double seconds);

class Progress {
 public:
  using Clock = std::chrono::steady_clock;

  // Redrawn this often at most on a terminal, and a line this often
  // elsewhere.
  static constexpr std::chrono::milliseconds kTerminalInterval{250};
  static constexpr std::chrono::milliseconds kLogInterval{5000};

  explicit Progress(FILE* out);

  // Shows `counts` if the interval since the last line has passed.
  void Update(const Counts& counts);
  // Before anything else is written to the stream: takes the line away.
  void Clear();

 private:
  FILE* const out_;
  const bool terminal_;
  const Clock::time_point start_;
  Clock::time_point last_;
  bool shown_ = false;  // a line stands in place, to be cleared
};

}  // namespace vwbatch

#endif
