// owconv's flags of a batch over trees and archives (-r, --follow,
// --include, --exclude, --journal, --max-output, --max-depth, --progress),
// read into the batch's tree options.
#ifndef VUDIR_TOOLS_OWCONV_TREE_FLAGS_H
#define VUDIR_TOOLS_OWCONV_TREE_FLAGS_H

#include <string>
#include <string_view>
#include <vector>

#include "host/batch/tree_options.h"

namespace owconv {

using vwbatch::kMostArchiveDepth;
using vwbatch::TreeOptions;

// Takes the option `name` (recursive, journal, ...) and its value, null
// for a flag. Throws UsageError.
void ParseTreeOption(std::string_view name, const char* value, TreeOptions* tree);

// Throws UsageError for a tree batch without an output directory, or
// with an input it cannot walk.
void CheckTreeOptions(const TreeOptions& tree, const std::string& output,
                      const std::vector<std::string>& inputs);

}  // namespace owconv

#endif
