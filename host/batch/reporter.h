// What a batch says on standard error, whatever its items: each item's
// messages in the inputs' order, one progress line while it runs, and
// one summary at its end.
#ifndef VUDIR_HOST_BATCH_REPORTER_H
#define VUDIR_HOST_BATCH_REPORTER_H

#include <stdint.h>

#include <memory>
#include <string>

#include "items.h"
#include "progress.h"

namespace vwbatch {

// "12 converted, 1 failed" and, for a batch that passes over what is no
// document (a walk), ", 3 skipped: not documents": the summary, without
// its newline.
std::string SummaryLine(const Tally& total, bool skips);

class Reporter {
 public:
  // `skips` as for SummaryLine; `progress` null for no progress line.
  Reporter(bool skips, std::unique_ptr<Progress> progress);

  // An item done, in the inputs' order: its messages, then its counts.
  void Say(const Item& item);
  // The progress line moved on, while an item takes long.
  void Waiting();
  // The progress line taken away, before something else is said.
  void Clear();
  // The summary line, on standard error.
  void Summarize();

  const Tally& Total() const { return total_; }

 private:
  void ShowProgress();

  const bool skips_;
  const std::unique_ptr<Progress> progress_;
  Tally total_;
  uint64_t bytes_ = 0;
};

}  // namespace vwbatch

#endif
