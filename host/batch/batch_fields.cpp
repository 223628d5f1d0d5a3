#include "batch_fields.h"

#include <errno.h>
#include <stdint.h>
#include <stdlib.h>

#include <algorithm>

#include "diagnostics.h"

namespace vwbatch {

namespace {

// Digits only: strtoull alone would take ' 5', '+5' and '-4' (as a huge
// number). Empty, or why `text` is not a whole number from `least` to
// `most`.
std::string ParseCount(std::string_view text, uint64_t least, uint64_t most, uint64_t* count) {
  const std::string quoted = "'" + Printable(text) + "'";
  const std::string bounds = std::to_string(least) + " to " + std::to_string(most) + ")";
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return quoted + " (a whole number from " + bounds;
  }
  const std::string digits(text);
  errno = 0;
  const unsigned long long v = strtoull(digits.c_str(), nullptr, 10);
  if (errno != 0 || v < least || v > most) return quoted + " (" + bounds;
  *count = v;
  return "";
}

// 100, 64K, 10M, 4G (powers of 1024); digits then at most one suffix.
std::string ParseSize(std::string_view text, uint64_t* size) {
  const std::string invalid = "'" + Printable(text) + "' (bytes, or a number with K, M, G or T)";
  const size_t digits = std::min(text.find_first_not_of("0123456789"), text.size());
  if (digits == 0) return invalid;
  const std::string_view suffix = text.substr(digits);
  unsigned shift = 0;
  if (suffix == "K" || suffix == "k") {
    shift = 10;
  } else if (suffix == "M") {
    shift = 20;
  } else if (suffix == "G") {
    shift = 30;
  } else if (suffix == "T") {
    shift = 40;
  } else if (!suffix.empty()) {
    return invalid;
  }
  const std::string number(text.substr(0, digits));
  errno = 0;
  const unsigned long long v = strtoull(number.c_str(), nullptr, 10);
  if (errno != 0 || v == 0 || v > (UINT64_MAX >> shift)) return invalid;
  *size = static_cast<uint64_t>(v) << shift;
  return "";
}

// A refusal in owconv's words: the flag, then the parser's reason.
std::string Invalid(std::string_view name, const std::string& why) {
  return why.empty() ? why : "invalid --" + std::string(name) + ": " + why;
}

}  // namespace

std::string SetBatchField(Options* options, std::string_view name, std::string_view text) {
  TreeOptions& tree = options->tree;
  if (name == "recursive") {
    tree.recurse = true;
  } else if (name == "follow") {
    tree.follow = true;
  } else if (name == "progress") {
    tree.progress = true;
  } else if (name == "include") {
    tree.include.emplace_back(text);
  } else if (name == "exclude") {
    tree.exclude.emplace_back(text);
  } else if (name == "journal") {
    tree.journal = text;
  } else if (name == "max-output") {
    uint64_t size = 0;
    if (std::string why = ParseSize(text, &size); !why.empty()) {
      return Invalid(name, why);
    }
    tree.archives.maxUnpacked = size;
  } else if (name == "max-depth") {
    uint64_t depth = 0;
    if (std::string why = ParseCount(text, 1, kMostArchiveDepth, &depth); !why.empty()) {
      return Invalid(name, why);
    }
    tree.archives.maxDepth = static_cast<unsigned>(depth);
  } else if (name == "jobs") {
    uint64_t jobs = 0;
    if (std::string why = ParseCount(text, 1, kMaxJobs, &jobs); !why.empty()) {
      return Invalid(name, why);
    }
    options->jobs = static_cast<unsigned>(jobs);
  } else {
    return "unknown option '" + Printable(name) + "'";
  }
  return "";
}

std::string CheckTreeFields(const TreeOptions& tree, const std::string& output,
                            const std::vector<std::string>& inputs) {
  const bool narrowed = tree.follow || !tree.include.empty() || !tree.exclude.empty();
  if (!tree.Walks()) {
    if (narrowed) return "--follow, --include and --exclude walk trees; add -r";
    if (tree.progress) return "--progress counts a batch over trees; add -r";
    return "";
  }
  const std::string what = tree.recurse ? "-r" : "--journal";
  if (output.empty()) return what + " writes a tree of outputs; give -o DIRECTORY/";
  for (const std::string& input : inputs) {
    if (input == "-") return what + " takes files and directories, not standard input";
  }
  return "";
}

}  // namespace vwbatch
