// Walks the roots of a batch depth first, each directory's entries in
// byte order of their names, so a run finds its files in the same order
// whatever the number of jobs. Nothing is listed ahead: a directory's
// names are read when it is entered, so memory grows with the depth and
// width of the tree, not with the number of files in it.
#ifndef VUDIR_HOST_INPUTS_WALK_H
#define VUDIR_HOST_INPUTS_WALK_H

#include <sys/stat.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vwinputs {

struct WalkRules {
  bool recurse = false;                       // a root that is a directory is walked, not refused
  bool follow = false;                        // symbolic links met inside a tree are followed
  std::vector<std::string> include, exclude;  // globs (names.h)
  // Directories never entered and files never found (the output
  // directory and the journal, when they lie inside a source), by device
  // and inode.
  std::vector<std::pair<dev_t, ino_t>> skip;
};

struct Found {
  std::string path;      // to open: the root joined with the relative name
  std::string relative;  // under the root; a root that is a file: its last component
  struct stat st;
};

// Files go to `onFile` in walk order; what cannot be walked (an
// unreadable directory, a loop, a root that is missing or a directory
// without `recurse`) to `onProblem` with the path and why, in the same
// order. Hidden entries (a leading dot) are passed over unless named as a
// root; so are symbolic links inside a tree unless `follow`. Neither
// callback may throw.
void Walk(const std::vector<std::string>& roots, const WalkRules& rules,
          const std::function<void(const Found&)>& onFile,
          const std::function<void(const std::string& path, const std::string& why)>& onProblem);

// The name a root that is a file is placed under: its last component.
std::string RootName(std::string path);

}  // namespace vwinputs

#endif
