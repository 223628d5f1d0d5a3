// Where each input's output goes, worked out and checked before anything
// is converted or created: two inputs may not share an output, and no
// output may be one of the inputs, however it is named.
#ifndef VUDIR_HOST_BATCH_DESTINATIONS_H
#define VUDIR_HOST_BATCH_DESTINATIONS_H

#include <string>
#include <vector>

#include "batch_options.h"

namespace owconv {

struct Destinations {
  std::vector<std::string> files;  // one per input; none: standard output
  std::string directory;           // to be made, for an output directory (output_tree.h)
};

// Throws UsageError.
Destinations PlanDestinations(const Options& options);

}  // namespace owconv

#endif
