#include "progress.h"

#include <unistd.h>

namespace vwbatch {

namespace {

std::string Fixed(double value) {
  char text[32];
  snprintf(text, sizeof text, value < 10 ? "%.1f" : "%.0f", value);
  return text;
}

}  // namespace

std::string ProgressLine(const Counts& c, double seconds) {
  const double mib = static_cast<double>(c.bytes) / (1024.0 * 1024.0);
  const double files = static_cast<double>(c.converted + c.failed + c.skipped);
  // A rate over less than a tenth of a second says little but noise.
  const double over = seconds < 0.1 ? 0.1 : seconds;
  return std::to_string(c.converted) + " converted, " + std::to_string(c.failed) + " failed, " +
         std::to_string(c.skipped) + " skipped; " + Fixed(mib) + " MiB in " +
         std::to_string(static_cast<long long>(seconds)) + " s, " + Fixed(files / over) +
         " files/s, " + Fixed(mib / over) + " MiB/s";
}

Progress::Progress(FILE* out)
    : out_(out),
      terminal_(isatty(fileno(out)) == 1),
      start_(Clock::now()),
      // On a terminal the line shows from the first input on; a log gets
      // its first line after an interval, and none from a short batch.
      last_(terminal_ ? start_ - kTerminalInterval : start_) {}

void Progress::Update(const Counts& counts) {
  const Clock::time_point now = Clock::now();
  if (now - last_ < (terminal_ ? kTerminalInterval : kLogInterval)) return;
  last_ = now;
  const std::string line =
      ProgressLine(counts, std::chrono::duration<double>(now - start_).count());
  if (terminal_) {
    // Back to the line's start, and what a longer line left cleared.
    fprintf(out_, "\r%s\033[K", line.c_str());
    shown_ = true;
  } else {
    fprintf(out_, "%s\n", line.c_str());
  }
  fflush(out_);
}

void Progress::Clear() {
  if (!shown_) return;
  fputs("\r\033[K", out_);
  shown_ = false;
}

}  // namespace vwbatch
