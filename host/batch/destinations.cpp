#include "destinations.h"

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>
#include <utility>

#include "diagnostics.h"
#include "output_names.h"

namespace vwbatch {

namespace {

// The name an input's output is made from in a directory: its last
// component; "-" is "stdin".
std::string InputName(const std::string& input) {
  const std::string base = input == "-" ? "stdin" : input.substr(input.rfind('/') + 1);
  return base.empty() ? "document" : base;
}

using FileId = std::pair<dev_t, ino_t>;

// Replacing an input with its own conversion loses the document: refused
// whatever name reaches it (another path, a link, ., standard input).
// Only an output that exists can be an input, so the inputs are looked at
// only when one does. The outputs are looked up here, by one thread,
// whether there or not: a name looked up once is known to the kernel
// after, even as missing, so that the jobs' own look at it before writing
// does not wait for the directory, which their creating and renaming
// hold.
void CheckNotAnInput(const Options& options, const std::vector<std::string>& files) {
  std::vector<std::pair<FileId, const std::string*>> there;
  for (const std::string& file : files) {
    struct stat st;
    if (stat(file.c_str(), &st) == 0) there.push_back({{st.st_dev, st.st_ino}, &file});
  }
  if (there.empty()) return;
  std::map<FileId, std::string> inputs;
  for (const std::string& input : options.inputs) {
    struct stat st;
    const int found = input == "-" ? fstat(STDIN_FILENO, &st) : stat(input.c_str(), &st);
    if (found == 0 && S_ISREG(st.st_mode)) inputs.emplace(FileId{st.st_dev, st.st_ino}, input);
  }
  for (const auto& [id, file] : there) {
    const auto same = inputs.find(id);
    if (same != inputs.end()) {
      throw UsageError("the output " + Printable(*file) + " is the input " +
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
    OutputNames names(options.tree.names,
                      std::string(vwrequest::ExtensionOf(options.settings.format)));
    for (const std::string& input : options.inputs) {
      std::string clashing;
      const std::optional<std::string> name = names.Claim(InputName(input), &clashing);
      if (!name) {
        throw UsageError(Printable(input) + " would overwrite " +
                         Printable(dir + "/" + names.Wanted(InputName(input))) +
                         ", written for another input" + kAppendHint);
      }
      d.files.push_back(dir + "/" + *name);
      if (!clashing.empty())
        Diagnose(input, KeptExtensionNote(d.files.back(), dir + "/" + clashing));
    }
  }
  CheckNotAnInput(options, d.files);
  return d;
}

}  // namespace vwbatch
