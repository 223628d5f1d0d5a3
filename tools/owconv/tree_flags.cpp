#include "tree_flags.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "command_line.h"
#include "host/batch/diagnostics.h"

namespace owconv {

namespace {

enum { kFollow = kFirstTreeOption, kInclude, kExclude, kJournal, kMaxOutput, kMaxDepth, kProgress };

}  // namespace

const option kTreeOptions[8] = {{"recursive", no_argument, nullptr, 'r'},
                                {"follow", no_argument, nullptr, kFollow},
                                {"include", required_argument, nullptr, kInclude},
                                {"exclude", required_argument, nullptr, kExclude},
                                {"journal", required_argument, nullptr, kJournal},
                                {"max-output", required_argument, nullptr, kMaxOutput},
                                {"max-depth", required_argument, nullptr, kMaxDepth},
                                {"progress", no_argument, nullptr, kProgress}};

bool ParseTreeOption(int c, const char* value, TreeOptions* tree) {
  switch (c) {
    case 'r': tree->recurse = true; return true;
    case kFollow: tree->follow = true; return true;
    case kInclude: tree->include.emplace_back(value); return true;
    case kExclude: tree->exclude.emplace_back(value); return true;
    case kJournal: tree->journal = value; return true;
    case kProgress: tree->progress = true; return true;
    case kMaxOutput: tree->archives.maxUnpacked = ParseSize("--max-output", value); return true;
    case kMaxDepth: {
      const char* end = value;
      errno = 0;
      const unsigned long v = strtoul(value, const_cast<char**>(&end), 10);
      if (*value < '0' || *value > '9' || *end != '\0' || errno != 0 || v == 0 ||
          v > kMostArchiveDepth) {
        throw UsageError("invalid --max-depth: '" + Printable(value) + "' (1 to " +
                         std::to_string(kMostArchiveDepth) + ")");
      }
      tree->archives.maxDepth = static_cast<unsigned>(v);
      return true;
    }
    default: return false;
  }
}

void CheckTreeOptions(const TreeOptions& tree, const std::string& output,
                      const std::vector<std::string>& inputs) {
  const bool narrowed = tree.follow || !tree.include.empty() || !tree.exclude.empty();
  if (!tree.Walks()) {
    if (narrowed) throw UsageError("--follow, --include and --exclude walk trees; add -r");
    if (tree.progress) throw UsageError("--progress counts a batch over trees; add -r");
    return;
  }
  const char* what = tree.recurse ? "-r" : "--journal";
  if (output.empty()) {
    throw UsageError(std::string(what) + " writes a tree of outputs; give -o DIRECTORY/");
  }
  for (const std::string& input : inputs) {
    if (input == "-") {
      throw UsageError(std::string(what) + " takes files and directories, not standard input");
    }
  }
}

std::string TreeHelpText() {
  return "  -r, --recursive       walk directories, and ZIP, tar and 7z files as if\n"
         "                        they were; outputs mirror them under -o DIR/\n"
         "      --follow          follow symbolic links met inside a tree\n"
         "      --include GLOB    convert only files whose name matches (repeatable)\n"
         "      --exclude GLOB    leave out files and directories that match\n"
         "      --journal FILE    record each input as it completes; a rerun skips\n"
         "                        what is done and unchanged\n"
         "      --max-output SIZE\n"
         "                        what one archive may unpack to and write, each\n"
         "                        all together (default 4G; K, M, G, T)\n"
         "      --max-depth N     expand archives inside archives to N deep (default " +
         std::to_string(vwinputs::kDefaultArchiveDepth) +
         ")\n"
         "      --progress        show counts, bytes and rate on standard error as the\n"
         "                        batch goes (a line in place on a terminal)\n";
}

}  // namespace owconv
