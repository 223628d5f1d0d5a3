#include "tree_flags.h"

#include "command_line.h"
#include "host/batch/batch_fields.h"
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
  for (const option& o : kTreeOptions) {
    if (o.val != c) continue;
    const std::string why = vwbatch::SetTreeField(tree, o.name, value ? value : "");
    if (!why.empty()) throw UsageError(why);
    return true;
  }
  return false;
}

void CheckTreeOptions(const TreeOptions& tree, const std::string& output,
                      const std::vector<std::string>& inputs) {
  if (const std::string why = vwbatch::CheckTreeFields(tree, output, inputs); !why.empty()) {
    throw UsageError(why);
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
