// A batch over trees and archives (-r, --journal): the walk feeds a pool
// of jobs through a bounded queue, so the batch starts at once and its
// memory does not grow with the number of files; each input's messages
// are said in walk order whatever the number of jobs, and the summary
// counts converted, failed and skipped inputs, those a journal finds done
// included, so a rerun ends with the summary of an uninterrupted run.
#ifndef VUDIR_TOOLS_OWCONV_TREE_BATCH_H
#define VUDIR_TOOLS_OWCONV_TREE_BATCH_H

#include "command_line.h"
#include "host/engine/filter.h"

namespace owconv {

// Returns the exit status.
int RunTreeBatch(const vwhost::Filter& filter, const Options& options);

}  // namespace owconv

#endif
