#include "destinations.h"

#include <dirent.h>
#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "diagnostics.h"

namespace owconv {

namespace {

// dir/NAME.EXT for input .../NAME.ow; "-" is "stdin".
std::string OutputName(const std::string& dir, const std::string& input, Format format) {
  std::string base = input == "-" ? "stdin" : input.substr(input.rfind('/') + 1);
  if (const size_t dot = base.rfind('.'); dot != std::string::npos && dot > 0) base.erase(dot);
  if (base.empty()) base = "document";
  return dir + "/" + base + Extension(format);
}

using FileId = std::pair<dev_t, ino_t>;

char Folded(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string FoldedName(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = Folded(c);
  return folded;
}

// Of `files`, all in `directory`, those that may be there already: a
// batch mostly writes into a new or empty directory, where reading it
// once costs less than looking up every name. Names are matched with
// ASCII letters folded, for a file system that ignores their case; one
// holding any other byte above ASCII, which may fold too, has every
// name looked up, as has one that cannot be read.
std::vector<std::string> PerhapsThere(const std::string& directory,
                                      const std::vector<std::string>& files) {
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return errno == ENOENT ? std::vector<std::string>() : files;
  std::unordered_map<std::string, std::vector<size_t>> wanted;  // folded name: its files
  for (size_t i = 0; i < files.size(); ++i) {
    wanted[FoldedName(std::string_view(files[i]).substr(directory.size() + 1))].push_back(i);
  }
  std::vector<char> there(files.size(), 0);
  bool plain = true;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    plain &= std::all_of(name.begin(), name.end(),
                         [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (const auto found = wanted.find(FoldedName(name)); found != wanted.end()) {
      for (size_t i : found->second) there[i] = 1;
    }
  }
  closedir(dir);
  if (!plain) return files;
  std::vector<std::string> candidates;
  for (size_t i = 0; i < files.size(); ++i) {
    if (there[i]) candidates.push_back(files[i]);
  }
  return candidates;
}

// Replacing an input with its own conversion loses the document: refused
// whatever name reaches it (another path, a link, ., standard input).
// Only an output that exists can be an input, so the inputs are looked
// at only when one does.
void CheckNotAnInput(const Options& options, const std::vector<std::string>& files) {
  if (files.empty()) return;
  std::map<FileId, std::string> inputs;
  for (const std::string& input : options.inputs) {
    struct stat st;
    const int found = input == "-" ? fstat(STDIN_FILENO, &st) : stat(input.c_str(), &st);
    if (found == 0 && S_ISREG(st.st_mode)) inputs.emplace(FileId{st.st_dev, st.st_ino}, input);
  }
  for (const std::string& file : files) {
    struct stat st;
    if (stat(file.c_str(), &st) != 0) continue;
    const auto same = inputs.find({st.st_dev, st.st_ino});
    if (same != inputs.end()) {
      throw UsageError("the output " + Printable(file) + " is the input " +
                       Printable(same->second) + "; converting would overwrite the document");
    }
  }
}

}  // namespace

Destinations PlanDestinations(const Options& options) {
  Destinations d;
  if (options.output.empty()) return d;
  if (!options.outputIsDirectory) {
    d.files.push_back(options.output);
  } else {
    std::string dir = options.output;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    d.directory = dir;
    std::set<std::string> seen;
    for (const std::string& input : options.inputs) {
      d.files.push_back(OutputName(dir, input, options.settings.format));
      if (!seen.insert(d.files.back()).second) {
        throw UsageError(Printable(input) + " would overwrite " + Printable(d.files.back()) +
                         ", written for another input");
      }
    }
  }
  CheckNotAnInput(options, d.directory.empty() ? d.files : PerhapsThere(d.directory, d.files));
  return d;
}

std::string MakeDirectory(const std::string& directory) {
  struct stat st;
  if (directory.empty() || (stat(directory.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) return "";
  if (mkdir(directory.c_str(), 0777) == 0) return "";
  return std::string("cannot create directory: ") + strerror(errno);
}

}  // namespace owconv
