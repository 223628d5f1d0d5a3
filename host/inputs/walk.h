// Walks the roots of a batch depth first, each directory's entries in
// byte order of their names, so a run finds its files in the same order
// whatever the number of jobs. Nothing is listed ahead: a directory's
// names are read when it is entered, so memory grows with the depth and
// width of the tree, not with the number of files in it.
//
// The walk goes by descriptors, never by the path strings it makes: each
// directory is opened beneath the one above it, and what an entry is
// (and whether it is followed) is decided on what was opened. A
// directory swapped for a symbolic link between two looks is therefore
// never entered without --follow, and the files found are opened again
// for converting (FoundFiles) beneath their root in the same way.
#ifndef VUDIR_HOST_INPUTS_WALK_H
#define VUDIR_HOST_INPUTS_WALK_H

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <mutex>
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
  std::string path;      // the root joined with the relative name, as messages show it
  std::string relative;  // under the root; a root that is a file: its last component
  std::string root;      // the directory root it was found under; empty for a root that is a file
  struct stat st;
};

// What a walk says of an entry it does not hand on as a file.
using WalkNote = std::function<void(const std::string& path, const std::string& why)>;

// The relative name of a root that is a file: its last component.
std::string LastComponent(std::string path);

// What is said of a FIFO, socket or device met in a walk.
extern const char kNotRegular[];
// What is said of a directory named without -r, in a walk or a list.
extern const char kDirectoryWithoutRecurse[];

// Takes a file the walk found, with a descriptor open for reading: true
// when it keeps the descriptor (and closes it in time), false when the
// walk is to close it after the call.
using FileFound = std::function<bool(const Found&, int fd)>;

// Files go to `onFile` in walk order; what cannot be walked (an unreadable
// directory, a loop, a root that is missing or a directory without
// `recurse`) to `onProblem` with the path and why, and FIFOs, sockets
// and devices (never opened) to `onSkipped`, in the same order. Hidden
// entries (a leading dot) are passed over unless named as a root; so are
// symbolic links inside a tree unless `follow`. No callback may throw.
void Walk(const std::vector<std::string>& roots, const WalkRules& rules, const FileFound& onFile,
          const WalkNote& onProblem, const WalkNote& onSkipped);

// Opens the files a walk found for reading, on any thread, as the walk
// reached them: a root that is a file by its name, anything else
// beneath its root's directory and, unless `follow`, through no symbolic
// link, so that what was swapped for a link since the walk looked cannot
// take the read outside the tree. The last root's directory is kept
// open: a walk's files come root by root.
class FoundFiles {
 public:
  explicit FoundFiles(bool follow) : follow_(follow) {}

  // A descriptor of the regular file, and what fstat says of it in
  // `st`; or -1 with `why`.
  int Open(const Found& found, std::string* why, struct stat* st);

 private:
  struct Directory;
  std::shared_ptr<const Directory> RootOf(const std::string& root, std::string* why);

  const bool follow_;
  std::mutex mutex_;
  std::shared_ptr<const Directory> last_;
};

}  // namespace vwinputs

#endif
