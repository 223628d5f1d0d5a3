#include "walk.h"

#include <dirent.h>
#include <errno.h>
#include <string.h>

#include <algorithm>
#include <utility>

#include "names.h"

namespace vwinputs {

namespace {

using FileId = std::pair<dev_t, ino_t>;

struct Walker {
  const WalkRules& rules;
  const std::function<void(const Found&)>& onFile;
  const std::function<void(const std::string&, const std::string&)>& onProblem;
  std::vector<FileId> ancestors;  // the directories being walked, for loops

  bool Skipped(const struct stat& st) const {
    return std::find(rules.skip.begin(), rules.skip.end(), FileId{st.st_dev, st.st_ino}) !=
           rules.skip.end();
  }

  void Directory(const std::string& path, const std::string& relative, const struct stat& st) {
    const FileId id{st.st_dev, st.st_ino};
    if (Skipped(st)) return;
    if (std::find(ancestors.begin(), ancestors.end(), id) != ancestors.end()) {
      onProblem(path, "a link leads back to a directory above it; not walked again");
      return;
    }
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) {
      onProblem(path, std::string("cannot read directory: ") + strerror(errno));
      return;
    }
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* e = readdir(dir)) {
      if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    }
    const int error = errno;
    closedir(dir);
    if (error != 0) {
      onProblem(path, std::string("cannot read directory: ") + strerror(error));
      return;
    }
    std::sort(names.begin(), names.end());
    ancestors.push_back(id);
    for (const std::string& name : names) {
      Entry(path + "/" + name, relative.empty() ? name : relative + "/" + name);
    }
    ancestors.pop_back();
  }

  void Entry(const std::string& path, const std::string& relative) {
    if (AnyGlobMatches(rules.exclude, relative)) return;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
      onProblem(path, std::string("cannot read: ") + strerror(errno));
      return;
    }
    if (S_ISLNK(st.st_mode)) {
      if (!rules.follow) return;
      if (stat(path.c_str(), &st) != 0) {
        onProblem(path, std::string("a link to nothing readable: ") + strerror(errno));
        return;
      }
    }
    if (S_ISDIR(st.st_mode)) {
      Directory(path, relative, st);
    } else if (S_ISREG(st.st_mode) && !Skipped(st) &&
               (rules.include.empty() || AnyGlobMatches(rules.include, relative))) {
      onFile(Found{path, relative, st});
    }
  }
};

}  // namespace

// (A directory's own files are placed under nothing: its contents are
// mirrored.)
std::string RootName(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void Walk(const std::vector<std::string>& roots, const WalkRules& rules,
          const std::function<void(const Found&)>& onFile,
          const std::function<void(const std::string&, const std::string&)>& onProblem) {
  Walker walker{rules, onFile, onProblem, {}};
  for (const std::string& root : roots) {
    struct stat st;
    // A root is followed: the user named it.
    if (stat(root.c_str(), &st) != 0) {
      onProblem(root, std::string("cannot open: ") + strerror(errno));
    } else if (S_ISDIR(st.st_mode)) {
      if (!rules.recurse) {
        onProblem(root, "is a directory (-r walks it)");
        continue;
      }
      std::string path = root;
      while (path.size() > 1 && path.back() == '/') path.pop_back();
      walker.Directory(path, "", st);
    } else {
      onFile(Found{root, RootName(root), st});
    }
  }
}

}  // namespace vwinputs
