// The inputs of one run, converted one at a time or by a pool of
// threads, their outputs and diagnostics always in input order, with a
// progress line on a terminal and a summary for several.
#ifndef VUDIR_HOST_BATCH_BATCH_H
#define VUDIR_HOST_BATCH_BATCH_H

#include "batch_options.h"
#include "destinations.h"
#include "host/engine/filter.h"

namespace vwbatch {

// Returns the exit status.
int RunBatch(const vwengine::Filter& filter, const Options& options,
             const Destinations& destinations);

}  // namespace vwbatch

#endif
