// How a batch names each output from its input, one rule for a list of
// files, a walk of trees and an archive's members alike: the name is the
// input's, relative to where the batch mirrors it, with the format's
// extension (--names). Names are given in the order the inputs come, so
// that a batch that is run again, on any number of jobs, names them the
// same: the first input to want a name has it, and a later one whose
// name clashes keeps its own extension (MEMO.TXT.txt after MEMO.txt), as
// a walk or an archive cannot know of a later clash without reading
// ahead, and a list must name as a walk of the same files does.
#ifndef VUDIR_HOST_BATCH_OUTPUT_NAMES_H
#define VUDIR_HOST_BATCH_OUTPUT_NAMES_H

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "host/request/request.h"

namespace vwbatch {

using vwrequest::NameRule;

// "a/b.ow" with ".txt": "a/b.txt" replacing, "a/b.ow.txt" keeping; a name
// without an extension (or only a leading dot) is the same either way.
std::string OutputReplacing(std::string_view relative, std::string_view extension);
std::string OutputKeeping(std::string_view relative, std::string_view extension);

// Whether `rule` could have named the input `relative`'s output `output`,
// however the names before it fell: for what another process planned.
bool MayName(NameRule rule, std::string_view relative, std::string_view extension,
             std::string_view output);

// The name another input took when `output` is the input `relative`'s
// kept for a clash; empty when it is not.
std::string KeptForClash(NameRule rule, std::string_view relative, std::string_view extension,
                         std::string_view output);

class OutputNames {
 public:
  OutputNames(NameRule rule, std::string extension)
      : rule_(rule), extension_(std::move(extension)) {}

  // The output name for the input `relative`, now taken; none when the
  // rule leaves it only a name already taken. When it keeps its
  // extension for a clash, which the batch says once, `clashing` is the
  // name another input took; otherwise empty.
  std::optional<std::string> Claim(std::string_view relative, std::string* clashing);
  // The name the rule gives first, which a refusal names.
  std::string Wanted(std::string_view relative) const;

 private:
  const NameRule rule_;
  const std::string extension_;
  std::set<std::string> claimed_;
};

// What a refusal of a clash adds: an input without an extension cannot
// keep one, so an earlier input that took its name keeps it only so.
inline constexpr char kAppendHint[] = " (--names append keeps every input's extension)";

// What a batch says of an input whose output keeps its extension.
std::string KeptExtensionNote(const std::string& output, const std::string& clashing);

}  // namespace vwbatch

#endif
