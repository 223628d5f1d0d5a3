/*
 * Stores one named setting at a time in the batch's options, then judges whether the walk's
 * settings fit together. SetBatchField handles the one setting kept outside TreeOptions and hands
 * other names to SetTreeField. CheckTreeFields reads finished values, so it belongs after the last
 * setter call.
 */
#include "batch_fields.h"

#include <stdint.h>

#include "host/request/request.h"

namespace vwbatch {

namespace {

// A refusal in owconv's words: the flag, then the parser's reason.
std::string Invalid(std::string_view name, const std::string& why) {
  return "invalid --" + std::string(name) + ": " + why;
}

}  // namespace

std::string SetTreeField(TreeOptions* options, std::string_view name, std::string_view text) {
  TreeOptions& tree = *options;
  if (name == "recursive") {
    tree.recurse = true;
  } else if (name == "follow") {
    tree.follow = true;
  } else if (name == "progress") {
    tree.progress = true;
  } else if (name == "include") {
    // Patterns add up over repeated calls, whereas a second journal replaces the first.
    tree.include.emplace_back(text);
  } else if (name == "exclude") {
    tree.exclude.emplace_back(text);
  } else if (name == "journal") {
    tree.journal = text;
  } else if (name == "max-output") {
    // Parsed into a local, so a refused text never reaches maxUnpacked.
    uint64_t size = 0;
    if (std::string why = vwrequest::ParseSize(text, &size); !why.empty()) {
      return Invalid(name, why);
    }
    tree.archives.maxUnpacked = size;
  } else if (name == "names") {
    if (std::string why = vwrequest::ParseNameRule(text, &tree.names); !why.empty()) {
      return Invalid(name, why);
    }
  } else if (name == "max-depth") {
    uint64_t depth = 0;
    if (std::string why = vwrequest::ParseCount(text, 1, kMostArchiveDepth, &depth); !why.empty()) {
      return Invalid(name, why);
    }
    tree.archives.maxDepth = static_cast<unsigned>(depth);
  } else {
    return "unknown option '" + vwrequest::Printable(name) + "'";
  }
  return "";
}

std::string SetBatchField(Options* options, std::string_view name, std::string_view text) {
  // Unknown names go this way too, and are refused by the last branch there.
  if (name != "jobs") return SetTreeField(&options->tree, name, text);
  uint64_t jobs = 0;
  if (std::string why = vwrequest::ParseCount(text, 1, kMaxJobs, &jobs); !why.empty()) {
    return Invalid(name, why);
  }
  // The cast loses nothing: the parser was given 1 to kMaxJobs (256) as its range.
  options->jobs = static_cast<unsigned>(jobs);
  return "";
}

std::string CheckTreeFields(const TreeOptions& tree, const std::string& output,
                            const std::vector<std::string>& inputs) {
  const bool narrowed = tree.follow || !tree.include.empty() || !tree.exclude.empty();
  if (!tree.Walks()) {
    // Without a walk these settings would have nothing to act on, so they are refused rather than
    // ignored.
    if (narrowed) return "--follow, --include and --exclude walk trees; add -r";
    if (tree.progress) return "--progress counts a batch over trees; add -r";
    return "";
  }
  // With both given, the messages below name -r.
  const std::string what = tree.recurse ? "-r" : "--journal";
  if (output.empty()) return what + " writes a tree of outputs; give -o DIRECTORY/";
  for (const std::string& input : inputs) {
    if (input == "-") return what + " takes files and directories, not standard input";
  }
  return "";
}

}  // namespace vwbatch
