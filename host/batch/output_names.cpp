/*
 * Turns input names into output names and keeps the set of names already given out. Claim alone
 * changes that set, so the order of its calls decides which input gets the replacing form. MayName
 * and KeptForClash work from the rule and the strings, without the set.
 */
#include "output_names.h"

#include "diagnostics.h"
#include "host/inputs/names.h"

namespace vwbatch {

std::string OutputReplacing(std::string_view relative, std::string_view extension) {
  return vwinputs::OutputRelative(relative, extension);
}

std::string OutputKeeping(std::string_view relative, std::string_view extension) {
  return std::string(relative) + std::string(extension);
}

bool MayName(NameRule rule, std::string_view relative, std::string_view extension,
             std::string_view output) {
  // kKeepOnClash passes both tests, so a.ow with .txt may have become a.txt or a.ow.txt.
  return (rule != NameRule::kAppend && output == OutputReplacing(relative, extension)) ||
         (rule != NameRule::kReplace && output == OutputKeeping(relative, extension));
}

std::string KeptForClash(NameRule rule, std::string_view relative, std::string_view extension,
                         std::string_view output) {
  std::string replacing = OutputReplacing(relative, extension);
  // An output equal to the replacing form did not clash, or its input has no extension to keep.
  if (rule != NameRule::kKeepOnClash || output == replacing) return "";
  return replacing;
}

std::string OutputNames::Wanted(std::string_view relative) const {
  return rule_ == NameRule::kAppend ? OutputKeeping(relative, extension_)
                                    : OutputReplacing(relative, extension_);
}

std::optional<std::string> OutputNames::Claim(std::string_view relative, std::string* clashing) {
  clashing->clear();
  const std::string wanted = Wanted(relative);
  // The insert tests and takes the name in one step; no lock guards the set, so calls must not
  // overlap.
  if (claimed_.insert(wanted).second) return wanted;
  if (rule_ != NameRule::kKeepOnClash) return std::nullopt;
  const std::string name = OutputKeeping(relative, extension_);
  // Refuses MEMO after MEMO.ow, as both its forms are MEMO.txt; `clashing` then stays empty.
  if (!claimed_.insert(name).second) return std::nullopt;
  *clashing = wanted;
  return name;
}

std::string KeptExtensionNote(const std::string& output, const std::string& clashing) {
  return "written as " + Printable(output) + ", keeping its extension, since " +
         Printable(clashing) + " is another input's output (--names append always keeps it)";
}

}  // namespace vwbatch
