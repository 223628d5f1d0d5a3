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

}  // namespace owconv
