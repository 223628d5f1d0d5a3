/*
 * Hands the option rules to vwbatch, whose answer is a reason for refusal, empty when all is well,
 * and throws any reason as a UsageError.
 */
#include "tree_flags.h"

#include "command_line.h"
#include "host/batch/batch_fields.h"
#include "host/batch/diagnostics.h"

namespace owconv {

void ParseTreeOption(std::string_view name, const char* value, TreeOptions* tree) {
  // A flag's null value is passed on as empty text.
  const std::string why = vwbatch::SetTreeField(tree, name, value ? value : "");
  if (!why.empty()) throw UsageError(why);
}

void CheckTreeOptions(const TreeOptions& tree, const std::string& output,
                      const std::vector<std::string>& inputs) {
  if (const std::string why = vwbatch::CheckTreeFields(tree, output, inputs); !why.empty()) {
    throw UsageError(why);
  }
}

}  // namespace owconv
