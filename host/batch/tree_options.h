// The options of a batch over trees and archives (-r, --follow,
// --include, --exclude, --journal, --max-output, --max-depth, --progress,
// --names),
// apart from those of one document's conversion.
#ifndef VUDIR_HOST_BATCH_TREE_OPTIONS_H
#define VUDIR_HOST_BATCH_TREE_OPTIONS_H

#include <stdint.h>

#include <string>
#include <vector>

#include "host/inputs/archive_reader.h"
#include "host/request/request.h"

namespace vwbatch {

struct TreeOptions {
  bool recurse = false;
  bool follow = false;
  std::vector<std::string> include, exclude;
  std::string journal;
  vwinputs::ArchiveRules archives;
  bool progress = false;
  // How outputs are named (--names); a plain list of files reads it too.
  vwrequest::NameRule names = vwrequest::NameRule::kKeepOnClash;
  // A batch of trees, archives or a journal, rather than a list of files.
  bool Walks() const { return recurse || !journal.empty(); }
};

// The most --max-depth allows: each level holds a reader and its buffers.
inline constexpr unsigned long kMostArchiveDepth = 8;

}  // namespace vwbatch

#endif
