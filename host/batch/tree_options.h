// The options of a batch over trees and archives (-r, --follow,
// --include, --exclude, --journal, --max-output, --max-depth, --progress),
// apart from
// those of one document's conversion.
#ifndef VUDIR_HOST_BATCH_TREE_OPTIONS_H
#define VUDIR_HOST_BATCH_TREE_OPTIONS_H

#include <getopt.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "host/inputs/archive_reader.h"

namespace owconv {

struct TreeOptions {
  bool recurse = false;
  bool follow = false;
  std::vector<std::string> include, exclude;
  std::string journal;
  vwinputs::ArchiveRules archives;
  bool progress = false;
  // A batch of trees, archives or a journal, rather than a list of files.
  bool Walks() const { return recurse || !journal.empty(); }
};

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
