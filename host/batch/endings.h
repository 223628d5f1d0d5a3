// What a conversion's ending comes to in a batch, each mapped once: the
// journal's outcome, what the summary counts, the exit status.
#ifndef VUDIR_HOST_BATCH_ENDINGS_H
#define VUDIR_HOST_BATCH_ENDINGS_H

#include "exit_status.h"
#include "host/inputs/journal.h"
#include "host/request/result.h"
#include "items.h"

namespace vwbatch {

// The journal's record of a conversion that ended so. An output that
// could not be written is not done: a rerun tries it again.
inline vwinputs::Outcome JournalOutcome(vwrequest::Ending ending) {
  switch (ending) {
    case vwrequest::Ending::kComplete: return vwinputs::Outcome::kConverted;
    case vwrequest::Ending::kNotADocument: return vwinputs::Outcome::kNotDocument;
    case vwrequest::Ending::kOutputFailed: return vwinputs::Outcome::kNotWritten;
    default: return vwinputs::Outcome::kFailed;
  }
}

// What a walk's input that came to `outcome` counts as: what is no
// document is passed over, not failed.
inline Tally Counted(vwinputs::Outcome outcome) {
  switch (outcome) {
    case vwinputs::Outcome::kConverted: return {1, 0, 0};
    case vwinputs::Outcome::kNotDocument: return {0, 0, 1};
    default: return {0, 1, 0};
  }
}

// What an input named in a list counts as: one that is no document was
// asked for all the same, and fails.
inline Tally CountedInList(vwrequest::Ending ending) {
  return ending == vwrequest::Ending::kComplete ? Tally{1, 0, 0} : Tally{0, 1, 0};
}

// The status a batch ends with once every input is counted.
inline ExitStatus ExitStatusOf(const Tally& total) {
  return total.failed == 0 ? kAllConverted : kSomeFailed;
}

}  // namespace vwbatch

#endif
