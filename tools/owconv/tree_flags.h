// owconv's flags of a batch over trees and archives (-r, --follow,
// --include, --exclude, --journal, --max-output, --max-depth, --progress),
// read into the batch's tree options, and their help.
#ifndef VUDIR_TOOLS_OWCONV_TREE_FLAGS_H
#define VUDIR_TOOLS_OWCONV_TREE_FLAGS_H

#include <getopt.h>

#include <string>
#include <vector>

#include "host/batch/tree_options.h"

namespace owconv {

// getopt_long's codes for these options start here.
inline constexpr int kFirstTreeOption = 512;
extern const option kTreeOptions[8];

// Takes the option of getopt's code `c` (-r, or one from kTreeOptions);
// false if it is not one of them. Throws UsageError.
bool ParseTreeOption(int c, const char* value, TreeOptions* tree);

// Throws UsageError for a tree batch without an output directory, or
// with an input it cannot walk.
void CheckTreeOptions(const TreeOptions& tree, const std::string& output,
                      const std::vector<std::string>& inputs);

std::string TreeHelpText();

}  // namespace owconv

#endif
