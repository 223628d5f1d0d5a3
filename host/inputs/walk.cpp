#include "walk.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "beneath.h"
#include "names.h"

namespace vwinputs {

const char kNotRegular[] = "not a regular file, skipped";
const char kDirectoryWithoutRecurse[] = "is a directory (-r walks it)";

namespace {

using FileId = std::pair<dev_t, ino_t>;

std::string Reason(const char* what, int error) {
  return std::string(what) + ": " + strerror(error);
}

// A FIFO would block an open for reading until someone writes to it: a
// file is opened without waiting, and what it turns out to be is then
// told from the descriptor.
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;

// An entry of a directory's listing, with the type the listing gives
// (DT_UNKNOWN where the filesystem does not say).
struct Name {
  std::string name;
  unsigned char type;
  bool operator<(const Name& other) const { return name < other.name; }
};

// The st_mode type bits of a listed type; 0 when a look must tell.
mode_t ListedType(unsigned char type) {
  switch (type) {
    case DT_REG: return S_IFREG;
    case DT_DIR: return S_IFDIR;
    case DT_LNK: return S_IFLNK;
    case DT_FIFO: return S_IFIFO;
    case DT_SOCK: return S_IFSOCK;
    case DT_CHR: return S_IFCHR;
    case DT_BLK: return S_IFBLK;
    default: return 0;
  }
}

struct Walker {
  const WalkRules& rules;
  const FileFound& onFile;
  const WalkNote& onProblem;
  const WalkNote& onSkipped;
  std::string root;               // of the directory being walked
  std::vector<FileId> ancestors;  // the directories being walked, for loops

  bool Skipped(const struct stat& st) const {
    return std::find(rules.skip.begin(), rules.skip.end(), FileId{st.st_dev, st.st_ino}) !=
           rules.skip.end();
  }

  // Walks the directory open as `fd`, which it closes.
  void Directory(int fd, const std::string& path, const std::string& relative,
                 const struct stat& st) {
    const FileId id{st.st_dev, st.st_ino};
    if (Skipped(st)) {
      close(fd);
      return;
    }
    if (std::find(ancestors.begin(), ancestors.end(), id) != ancestors.end()) {
      close(fd);
      onProblem(path, "a link leads back to a directory above it; not walked again");
      return;
    }
    std::vector<Name> names;
    if (const std::string error = ReadNames(fd, &names); !error.empty()) {
      close(fd);
      onProblem(path, "cannot read directory: " + error);
      return;
    }
    std::sort(names.begin(), names.end());
    ancestors.push_back(id);
    for (const Name& name : names) {
      Entry(fd, name, path + "/" + name.name,
            relative.empty() ? name.name : relative + "/" + name.name);
    }
    ancestors.pop_back();
    close(fd);
  }

  // The names in `fd` that are not hidden; empty, or why not. The
  // listing is read through a copy of `fd`, whose stream and buffer go
  // once it is read: only the descriptor stays open while the entries
  // are walked.
  static std::string ReadNames(int fd, std::vector<Name>* names) {
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    DIR* dir = copy < 0 ? nullptr : fdopendir(copy);
    if (dir == nullptr) {
      const int error = errno;
      if (copy >= 0) close(copy);
      return strerror(error);
    }
    errno = 0;
    while (const dirent* e = readdir(dir)) {
      if (e->d_name[0] != '.') names->push_back(Name{e->d_name, e->d_type});
    }
    const int error = errno;
    closedir(dir);
    return error != 0 ? strerror(error) : "";
  }

  void Entry(int parent, const Name& entry, const std::string& path, const std::string& relative) {
    if (AnyGlobMatches(rules.exclude, relative)) return;
    const std::string& name = entry.name;
    const int nofollow = rules.follow ? 0 : O_NOFOLLOW;
    struct stat st;
    // What the listing says an entry is spares a look at each: a file or
    // directory is opened as what it was listed as, and told again from
    // the descriptor, so that one that changed since is judged as it is.
    // Only a filesystem that does not say asks for a look.
    const mode_t listed = ListedType(entry.type);
    if (listed != 0) {
      st.st_mode = listed;
    } else if (fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      onProblem(path, Reason("cannot read", errno));
      return;
    }
    if (S_ISLNK(st.st_mode)) {
      if (!rules.follow) return;
      if (fstatat(parent, name.c_str(), &st, 0) != 0) {
        onProblem(path, Reason("a link to nothing readable", errno));
        return;
      }
    }
    if (S_ISDIR(st.st_mode)) {
      const int fd = openat(parent, name.c_str(), kReadFlags | O_DIRECTORY | nofollow);
      // A link that took the directory's place since is passed over, as
      // a link met here is; a file that took it is no directory to walk.
      if (fd < 0 && !rules.follow && (errno == ELOOP || errno == ENOTDIR)) return;
      if (fd < 0 || fstat(fd, &st) != 0) {
        onProblem(path, Reason("cannot read directory", errno));
        if (fd >= 0) close(fd);
        return;
      }
      Directory(fd, path, relative, st);
    } else if (S_ISREG(st.st_mode)) {
      if (!rules.include.empty() && !AnyGlobMatches(rules.include, relative)) return;
      const int fd = openat(parent, name.c_str(), kReadFlags | nofollow);
      if (fd < 0 && errno == ELOOP) return;  // swapped for a link: passed over
      if (fd < 0 || fstat(fd, &st) != 0) {
        onProblem(path, Reason("cannot open", errno));
        if (fd >= 0) close(fd);
        return;
      }
      if (S_ISREG(st.st_mode)) {
        if (!Skipped(st) && onFile(Found{path, relative, root, st}, fd)) return;
      } else if (!S_ISDIR(st.st_mode)) {
        onSkipped(path, kNotRegular);
      }
      close(fd);
    } else {
      // Opening a device may do something (rewind a tape, start a
      // watchdog): it is told by its type alone.
      onSkipped(path, kNotRegular);
    }
  }
};

}  // namespace

// A directory's own files are placed under nothing (its contents are
// mirrored), a file under its last component.
std::string LastComponent(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void Walk(const std::vector<std::string>& roots, const WalkRules& rules, const FileFound& onFile,
          const WalkNote& onProblem, const WalkNote& onSkipped) {
  Walker walker{rules, onFile, onProblem, onSkipped, "", {}};
  for (const std::string& root : roots) {
    struct stat st;
    // A root is followed: the user named it.
    if (stat(root.c_str(), &st) != 0) {
      onProblem(root, Reason("cannot open", errno));
    } else if (S_ISDIR(st.st_mode)) {
      if (!rules.recurse) {
        onProblem(root, kDirectoryWithoutRecurse);
        continue;
      }
      std::string path = root;
      while (path.size() > 1 && path.back() == '/') path.pop_back();
      const int fd = open(path.c_str(), kReadFlags | O_DIRECTORY);
      if (fd < 0 || fstat(fd, &st) != 0) {
        onProblem(root, Reason("cannot read directory", errno));
        if (fd >= 0) close(fd);
        continue;
      }
      walker.root = path;
      walker.Directory(fd, path, "", st);
    } else if (!S_ISREG(st.st_mode)) {
      onSkipped(root, kNotRegular);
    } else if (const int fd = open(root.c_str(), kReadFlags); fd < 0 || fstat(fd, &st) != 0) {
      onProblem(root, Reason("cannot open", errno));
      if (fd >= 0) close(fd);
    } else {
      if (S_ISREG(st.st_mode)) {
        if (!walker.Skipped(st) && onFile(Found{root, LastComponent(root), "", st}, fd)) continue;
      } else {
        onSkipped(root, kNotRegular);
      }
      close(fd);
    }
  }
}

struct FoundFiles::Directory {
  std::string root;
  int fd;
  ~Directory() { close(fd); }
};

std::shared_ptr<const FoundFiles::Directory> FoundFiles::RootOf(const std::string& root,
                                                                std::string* why) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (last_ && last_->root == root) return last_;
  // Passed through only: search permission is enough.
  const int fd = open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    *why = Reason("cannot open", errno);
    return nullptr;
  }
  last_.reset(new Directory{root, fd});
  return last_;
}

int FoundFiles::Open(const Found& found, std::string* why, struct stat* st) {
  int fd;
  if (found.root.empty()) {
    fd = open(found.path.c_str(), kReadFlags);
  } else {
    const std::shared_ptr<const Directory> root = RootOf(found.root, why);
    if (!root) return -1;
    fd = follow_ ? openat(root->fd, found.relative.c_str(), kReadFlags)
                 : OpenBeneath(root->fd, found.relative, kReadFlags);
  }
  if (fd < 0) {
    *why = errno == ELOOP && !follow_
               ? "cannot open: a symbolic link is on its way, and links in a tree are followed "
                 "only with --follow"
               : Reason("cannot open", errno);
    return -1;
  }
  if (fstat(fd, st) != 0) {
    *why = Reason("cannot open", errno);
  } else if (!S_ISREG(st->st_mode)) {
    *why = kNotRegular;
  } else {
    return fd;
  }
  close(fd);
  return -1;
}

}  // namespace vwinputs
