/*
 * Adds each finished item's tally and bytes to running totals, from which both the progress line
 * and the closing summary are made.
 */
#include "reporter.h"

#include <stdio.h>

#include <utility>

#include "diagnostics.h"

namespace vwbatch {

std::string SummaryLine(const Tally& t, bool skips) {
  std::string line =
      std::to_string(t.converted) + " converted, " + std::to_string(t.failed) + " failed";
  // Depends on the kind of batch, not the count: a walk that skipped nothing still says "0
  // skipped".
  if (skips) line += ", " + std::to_string(t.skipped) + " skipped: not documents";
  return line;
}

Reporter::Reporter(bool skips, std::unique_ptr<Progress> progress)
    : skips_(skips), progress_(std::move(progress)) {}

void Reporter::ShowProgress() {
  if (progress_) {
    progress_->Update({total_.converted, total_.failed, total_.skipped, bytes_});
  }
}

void Reporter::Say(const Item& item) {
  // An item without messages leaves the progress line standing.
  if (!item.messages.empty()) Clear();
  for (const auto& [who, what] : item.messages) Diagnose(who, what);
  total_.Add(item.tally);
  bytes_ += item.bytes;
  ShowProgress();
}

// No totals change here; Update's interval decides whether anything is drawn.
void Reporter::Waiting() {
  ShowProgress();
}

void Reporter::Clear() {
  if (progress_) progress_->Clear();
}

void Reporter::Summarize() {
  Clear();
  fprintf(stderr, "%s\n", SummaryLine(total_, skips_).c_str());
}

}  // namespace vwbatch
