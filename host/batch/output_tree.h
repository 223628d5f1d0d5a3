// The output directory of a batch into a directory (-r, several inputs,
// the C library's batch and so the distributed run), held open: every
// output, temporary file and directory the batch makes is made beneath
// its descriptor, never through a path string, so that a symbolic link
// planted inside it, or a directory swapped for one, cannot lead a write
// outside. Such a link is refused with a message, and so is anything at
// an output's name that is not a regular file (a FIFO would hold the run
// forever). The output directory itself is followed: the user named it.
#ifndef VUDIR_HOST_BATCH_OUTPUT_TREE_H
#define VUDIR_HOST_BATCH_OUTPUT_TREE_H

#include <sys/stat.h>

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

namespace vwbatch {

// A directory outputs are made in, open.
struct OutputDirectory {
  int fd = -1;
  // Files made here take their bits from a default ACL, not the umask.
  bool defaultAcl = false;

  explicit OutputDirectory(int descriptor);
  ~OutputDirectory();
  OutputDirectory(const OutputDirectory&) = delete;
  OutputDirectory& operator=(const OutputDirectory&) = delete;
};
using OpenDirectory = std::shared_ptr<const OutputDirectory>;

// The directory `path` (relative to `at`, or absolute) opened for outputs;
// null with errno.
OpenDirectory OpenOutputDirectory(int at, const std::string& path, int flags = 0);

// What a new output's mode is asked to be: 0666 less the umask.
mode_t OutputMode();

// Why the entry `st` (of lstat) at an output's name in a batch into a
// directory is not replaced: a link, or not a regular file; empty when
// it may be.
std::string RefusedInOutputTree(const struct stat& st);

// Calls `visit` with the directory open as `fd` and each directory
// beneath it, depth first, following no link.
void ForEachDirectoryBeneath(int fd, const std::function<void(int fd)>& visit);

class OutputTree {
 public:
  // Opens the output directory `path`, made if it is missing: one that a
  // run alongside made meanwhile is as good. With `removeStale`, each
  // directory handed out is cleared first of the temporary files of
  // processes that are gone. Null with `why`.
  static std::unique_ptr<OutputTree> Open(const std::string& path, bool removeStale,
                                          std::string* why);

  // As named, without trailing slashes.
  const std::string& Path() const { return path_; }
  const OpenDirectory& Root() const { return root_; }

  // The directory `relative` beneath it ("" for itself), made where it is
  // missing. Null with `why`: which component is in the way, and how.
  OpenDirectory Directory(const std::string& relative, std::string* why);

 private:
  OutputTree(std::string path, OpenDirectory root, bool removeStale)
      : path_(std::move(path)), root_(std::move(root)), removeStale_(removeStale) {}
  OpenDirectory Kept(const std::string& relative);
  void Keep(const std::string& relative, const OpenDirectory& directory);

  const std::string path_;
  const OpenDirectory root_;
  const bool removeStale_;

  std::mutex mutex_;
  // The directories opened last, most recent first: a few at a time,
  // since a tree may hold more directories than a process may open.
  std::list<std::pair<std::string, OpenDirectory>> kept_;
  std::unordered_map<std::string, decltype(kept_)::iterator> index_;
  std::set<std::string> cleared_;  // of stale temporary files
};

}  // namespace vwbatch

#endif
