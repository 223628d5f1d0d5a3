#include "output_tree.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <vector>

#include "diagnostics.h"
#include "host/inputs/beneath.h"
#include "temp_files.h"

namespace vwbatch {

namespace {

constexpr char kNoLinks[] =
    "a symbolic link, which a batch into a directory does not write through";
constexpr char kOnlyFiles[] =
    "not a regular file, which a batch into a directory does not write into";

// Directories opened last, kept open: enough for the jobs to write into
// several each, few beside the limit on open files.
constexpr size_t kKeptOpen = 64;

// Opens a directory to make files in: for reading where it may be (to
// list it for stale temporary files, to ask for its ACL), else to pass
// through, which a directory writable but not readable still allows.
template <class OpenWith>
int OpenToWriteIn(const OpenWith& open) {
  const int fd = open(O_RDONLY | O_DIRECTORY);
  return fd < 0 && errno == EACCES ? open(O_PATH | O_DIRECTORY) : fd;
}

OpenDirectory Holding(int fd) {
  if (fd < 0) return nullptr;
  return std::make_shared<const OutputDirectory>(fd);
}

}  // namespace

OutputDirectory::OutputDirectory(int descriptor)
    : fd(descriptor),
      defaultAcl(fgetxattr(descriptor, "system.posix_acl_default", nullptr, 0) >= 0) {}

OutputDirectory::~OutputDirectory() {
  close(fd);
}

OpenDirectory OpenOutputDirectory(int at, const std::string& path, int flags) {
  return Holding(
      OpenToWriteIn([&](int how) { return openat(at, path.c_str(), how | flags | O_CLOEXEC); }));
}

mode_t OutputMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

std::string RefusedInOutputTree(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return std::string("it is ") + kNoLinks;
  if (!S_ISREG(st.st_mode)) return std::string("it is ") + kOnlyFiles;
  return "";
}

std::unique_ptr<OutputTree> OutputTree::Open(const std::string& path, bool removeStale,
                                             std::string* why) {
  std::string dir = path;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  // Made first and opened after, so that a directory another run makes
  // at the same moment is taken as it is; anything else there is not.
  const int made = mkdir(dir.c_str(), 0777) == 0 ? 0 : errno;
  OpenDirectory root = OpenOutputDirectory(AT_FDCWD, dir);
  if (!root) {
    int error = errno;
    if (made != 0 && made != EEXIST) {
      error = made;  // why it could not be made
    } else if (made == EEXIST && error != EACCES) {
      error = EEXIST;  // something that is no directory is there
    }
    *why = std::string("cannot create directory: ") + strerror(error);
    return nullptr;
  }
  std::unique_ptr<OutputTree> tree(new OutputTree(dir, std::move(root), removeStale));
  if (removeStale) RemoveStaleTempFiles(tree->root_->fd);
  return tree;
}

OpenDirectory OutputTree::Kept(const std::string& relative) {
  const auto found = index_.find(relative);
  if (found == index_.end()) return nullptr;
  kept_.splice(kept_.begin(), kept_, found->second);
  return found->second->second;
}

void OutputTree::Keep(const std::string& relative, const OpenDirectory& directory) {
  kept_.emplace_front(relative, directory);
  index_[relative] = kept_.begin();
  if (kept_.size() > kKeptOpen) {
    index_.erase(kept_.back().first);
    kept_.pop_back();
  }
}

OpenDirectory OutputTree::Directory(const std::string& relative, std::string* why) {
  if (relative.empty()) return root_;
  std::lock_guard<std::mutex> hold(mutex_);
  if (OpenDirectory kept = Kept(relative)) return kept;
  // From the nearest directory above that is open, each component made
  // if missing and opened beneath the one before.
  OpenDirectory at = root_;
  size_t from = 0;
  for (size_t slash = relative.rfind('/'); slash != std::string::npos && slash > 0;
       slash = relative.rfind('/', slash - 1)) {
    if (OpenDirectory kept = Kept(relative.substr(0, slash))) {
      at = std::move(kept);
      from = slash + 1;
      break;
    }
  }
  while (at) {
    const size_t end = std::min(relative.find('/', from), relative.size());
    const std::string part = relative.substr(from, end - from);
    const std::string shown = Printable(path_ + "/" + relative.substr(0, end));
    if (!vwinputs::IsPlainRelative(part)) {
      *why = shown + " is not a plain name beneath " + Printable(path_);
      return nullptr;
    }
    if (mkdirat(at->fd, part.c_str(), 0777) != 0 && errno != EEXIST) {
      *why = "cannot create directory " + shown + ": " + strerror(errno);
      return nullptr;
    }
    OpenDirectory next =
        Holding(OpenToWriteIn([&](int how) { return vwinputs::OpenBeneath(at->fd, part, how); }));
    if (!next) {
      *why = errno == ELOOP     ? shown + " is " + kNoLinks
             : errno == ENOTDIR ? shown + " is in the way: not a directory"
                                : "cannot open directory " + shown + ": " + strerror(errno);
      return nullptr;
    }
    const std::string prefix = relative.substr(0, end);
    if (removeStale_ && cleared_.insert(prefix).second) RemoveStaleTempFiles(next->fd);
    Keep(prefix, next);
    if (end == relative.size()) return next;
    at = std::move(next);
    from = end + 1;
  }
  return nullptr;
}

namespace {

void VisitBeneath(int fd, const std::function<void(int)>& visit, unsigned depth) {
  visit(fd);
  // As deep as a path can be: a tree deeper is no batch's.
  if (depth > 4096) return;
  std::vector<std::string> directories;
  const int copy = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (DIR* dir = copy < 0 ? nullptr : fdopendir(copy)) {
    while (const dirent* e = readdir(dir)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      if (e->d_type == DT_DIR || e->d_type == DT_UNKNOWN) directories.push_back(name);
    }
    closedir(dir);
  } else if (copy >= 0) {
    close(copy);
  }
  for (const std::string& name : directories) {
    const int below = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (below < 0) continue;
    VisitBeneath(below, visit, depth + 1);
    close(below);
  }
}

}  // namespace

void ForEachDirectoryBeneath(int fd, const std::function<void(int fd)>& visit) {
  VisitBeneath(fd, visit, 0);
}

}  // namespace vwbatch
