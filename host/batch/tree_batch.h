// A batch over trees and archives (-r, --journal): the walk feeds a pool
// of jobs through a bounded queue, so the batch starts at once and its
// memory does not grow with the number of files; each input's messages
// are said in walk order whatever the number of jobs, and the summary
// counts converted, failed and skipped inputs, those a journal finds done
// included, so a rerun ends with the summary of an uninterrupted run.
#ifndef VUDIR_HOST_BATCH_TREE_BATCH_H
#define VUDIR_HOST_BATCH_TREE_BATCH_H

#include <functional>
#include <string>
#include <string_view>

#include "batch_options.h"
#include "host/engine/filter.h"

namespace owconv {

// Returns the exit status.
int RunTreeBatch(const vwhost::Filter& filter, const Options& options);

// The same batch in pieces, for running on other machines: the walk and
// the judgements it makes alone (which file is an archive, which output
// another input already takes) here, the conversions wherever the lines
// are sent. Each line is one JSON object ending in a newline.
using LineSink = std::function<void(const std::string& line)>;

// Why a batch in pieces cannot start: owconv's diagnostic line and the
// status it would end with; `said` empty when it can.
struct Refusal {
  std::string said;
  int status = 0;
};

// Makes the output directory and starts the journal as RunTreeBatch does,
// then says every input of the walk, in its order, as one line (what
// reading the journal dropped first, in a line of its own). With `held`,
// the journal's descriptor, which holds its lock until the caller closes
// it, so that no other run takes the journal while the pieces run; -1
// without a journal.
Refusal PlanTreeBatch(const Options& options, const LineSink& sink, int* held = nullptr);

// Converts the inputs of `lines` (some of PlanTreeBatch's, in order) and
// says for each what it came to: {"messages": [diagnostic lines],
// "tally": {"converted", "failed", "skipped"}, "journal": [record lines]}.
// The journal's file is not read, nor written: the plan's lines carry
// what it knew of each input, and the new records come back in the lines
// for the caller to append.
Refusal RunPlannedItems(const vwhost::Filter& filter, const Options& options,
                        std::string_view lines, const LineSink& sink);

// Removes the temporary files that lost pieces left anywhere under the
// output directory: for when every piece has run and nothing writes there.
void FinishTreeBatch(const Options& options);

}  // namespace owconv

#endif
