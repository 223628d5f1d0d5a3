#include "journal_place.h"

#include <dirent.h>
#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "diagnostics.h"
#include "host/convert/convert.h"
#include "host/inputs/names.h"
#include "host/inputs/walk.h"
#include "output_names.h"

namespace vwbatch {

namespace fs = std::filesystem;

std::string AbsolutePath(const std::string& path) {
  std::error_code error;
  const fs::path absolute = fs::absolute(path, error);
  if (error) return path;
  fs::path resolved = fs::weakly_canonical(absolute, error);
  if (error) return absolute.lexically_normal().string();
  // A place not yet made keeps the slash it was named with; a made one does not.
  std::string text = resolved.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

std::vector<std::string> JournalAsOutputs(const Options& options, const std::string& dir) {
  std::string inside = AbsolutePath(dir);
  if (inside.back() != '/') inside += '/';
  // Its own name is what an output renamed into place replaces; where
  // that is a link, the file it leads to is what a run writes.
  const fs::path named = fs::path(options.tree.journal);
  std::vector<std::string> places;
  if (named.has_filename() && named.filename() != "." && named.filename() != "..") {
    places.push_back(
        AbsolutePath(named.parent_path().empty() ? "." : named.parent_path().string()));
    places.back() += (places.back() == "/" ? "" : "/") + named.filename().string();
  }
  places.push_back(AbsolutePath(options.tree.journal));
  std::vector<std::string> names;
  for (const std::string& place : places) {
    if (!place.starts_with(inside)) continue;
    std::string name = dir + "/" + place.substr(inside.size());
    if (names.empty() || names.back() != name) names.push_back(std::move(name));
  }
  return names;
}

namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The input found under `root` whose output takes the name `relative`
// (under the output directory), if the walk would find one: a file of
// the directory it mirrors there whose name becomes the last component.
// An archive's members are looked at as they are unpacked (see
// TreeBatch), not here.
std::string InputWritingTo(const Options& options, const std::string& root,
                           const std::string& relative, const std::string& extension) {
  struct stat st;
  if (stat(root.c_str(), &st) != 0) return "";
  if (!S_ISDIR(st.st_mode)) {
    return MayName(options.tree.names, vwinputs::LastComponent(root), extension, relative) ? root
                                                                                           : "";
  }
  if (!options.tree.recurse) return "";
  const size_t slash = relative.rfind('/');
  const std::string under = slash == std::string::npos ? "" : relative.substr(0, slash + 1);
  const std::string last = relative.substr(under.size());
  const std::string directory = root + "/" + under;
  DIR* listing = opendir(directory.c_str());
  if (listing == nullptr) return "";
  std::string found;
  while (const dirent* e = readdir(listing)) {
    const std::string name = e->d_name;
    const std::string input = directory + name;
    // The walk's own rules for which entries are inputs.
    if (name[0] == '.' || vwinputs::AnyGlobMatches(options.tree.exclude, under + name) ||
        (!options.tree.include.empty() &&
         !vwinputs::AnyGlobMatches(options.tree.include, under + name)) ||
        !MayName(options.tree.names, name, extension, last) || stat(input.c_str(), &st) != 0 ||
        !S_ISREG(st.st_mode)) {
      continue;
    }
    found = input;
    break;
  }
  closedir(listing);
  return found;
}

}  // namespace

std::string JournalClash(const Options& options, const std::string& dir) {
  struct stat journal, input;
  if (stat(options.tree.journal.c_str(), &journal) == 0 && S_ISREG(journal.st_mode)) {
    for (const std::string& root : options.inputs) {
      if (stat(root.c_str(), &input) == 0 && SameFile(journal, input)) {
        return "the journal is the input " + Printable(root) +
               "; a journal must be a file of its own";
      }
    }
  }
  const std::string extension(vwrequest::ExtensionOf(options.settings.format));
  for (const std::string& name : JournalAsOutputs(options, dir)) {
    for (const std::string& root : options.inputs) {
      const std::string writer =
          InputWritingTo(options, root, name.substr(dir.size() + 1), extension);
      if (!writer.empty()) {
        return "the journal is where the output of " + Printable(writer) +
               " goes; a journal must be a file of its own";
      }
    }
  }
  return "";
}

}  // namespace vwbatch
