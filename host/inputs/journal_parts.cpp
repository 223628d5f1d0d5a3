#include "journal_parts.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "journal.h"

namespace vwinputs {

namespace {

bool AllOf(std::string_view s, const char* set) {
  return !s.empty() && s.find_first_not_of(set) == std::string_view::npos;
}

std::vector<std::string> PartNames(DIR* dir, const std::string& journal) {
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir)) {
    if (IsJournalPartName(journal, entry->d_name)) names.emplace_back(entry->d_name);
  }
  // Task by task in the run's order, whatever the directory's.
  std::sort(names.begin(), names.end());
  return names;
}

// What `fd` holds, up to a little past `limit` bytes; `why` not, when a
// read fails.
std::string ReadPast(int fd, size_t limit, std::string* why) {
  std::string text;
  char buffer[1 << 16];
  for (ssize_t n; text.size() <= limit && (n = read(fd, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *why = std::string("cannot read it: ") + strerror(errno);
      return "";
    }
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

// A part's bytes; `why` it is left alone instead, when it is.
std::string ReadPart(int dir, const std::string& name, std::string* why) {
  static const std::string kNotRegular = "it is not a regular file";
  static const std::string kTooLarge = "it is larger than " +
                                       std::to_string(kMaxJournalPartBytes >> 20) +
                                       " MiB, more than a task's records";
  // Looked at before it is opened: a FIFO or a device named like a part
  // is never opened, and a symbolic link never followed.
  struct stat st;
  if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    *why = std::string("cannot read it: ") + strerror(errno);
    return "";
  }
  if (!S_ISREG(st.st_mode)) {
    *why = kNotRegular;
    return "";
  }
  // O_NOFOLLOW and O_NONBLOCK, and fstat again, for a file swapped in
  // meanwhile.
  const int fd = openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *why = errno == ELOOP ? kNotRegular : std::string("cannot read it: ") + strerror(errno);
    return "";
  }
  std::string text;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *why = kNotRegular;
  } else if (static_cast<uint64_t>(st.st_size) > kMaxJournalPartBytes) {
    *why = kTooLarge;
  } else {
    // Read past the bound, for one that grew meanwhile.
    text = ReadPast(fd, kMaxJournalPartBytes, why);
    if (text.size() > kMaxJournalPartBytes) *why = kTooLarge;
  }
  close(fd);
  if (!why->empty()) text.clear();
  return text;
}

// Merges one part's text; what to warn of, if anything.
JournalWarnings MergePart(const std::string& who, std::string_view text,
                          const nlohmann::json& header, Journal* journal, bool* merged) {
  *merged = false;
  const size_t eol = text.find('\n');
  const nlohmann::json first = eol == std::string_view::npos
                                   ? nlohmann::json(nlohmann::json::value_t::discarded)
                                   : nlohmann::json::parse(text.substr(0, eol), nullptr, false);
  if (!first.is_object()) return {{who, "left alone: its first line is not a journal's header"}};
  if (first != header) {
    return {{who, "left alone: it is of another batch (its sources, output or settings differ)"}};
  }
  std::string sound;
  size_t dropped = 0;
  for (std::string_view rest = text.substr(eol + 1); !rest.empty();) {
    const size_t end = rest.find('\n');
    // A line without its newline is as cut as one in the journal.
    if (end != std::string_view::npos && journal->Take(rest.substr(0, end))) {
      sound.append(rest.substr(0, end + 1));
    } else {
      ++dropped;
    }
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  if (!sound.empty()) {
    if (const int e = journal->AppendLines(sound); e != 0) {
      return {
          {who, std::string("left alone: cannot add its records to the journal: ") + strerror(e)}};
    }
  }
  *merged = true;
  if (dropped == 0) return {};
  return {{who, "merged but for " + std::to_string(dropped) +
                    (dropped == 1 ? " line that is not a record" : " lines that are not records")}};
}

}  // namespace

bool IsJournalPartName(std::string_view journal, std::string_view name) {
  static constexpr std::string_view kInfix = ".part-";
  if (!name.starts_with(journal) || !name.substr(journal.size()).starts_with(kInfix)) return false;
  const std::string_view rest = name.substr(journal.size() + kInfix.size());
  const size_t dash = rest.find('-');
  return dash != std::string_view::npos && AllOf(rest.substr(0, dash), "0123456789abcdef") &&
         AllOf(rest.substr(dash + 1), "0123456789");
}

JournalWarnings MergeJournalParts(const std::string& path, const nlohmann::json& header,
                                  Journal* journal) {
  const std::filesystem::path journalPath(path);
  const std::filesystem::path parent = journalPath.parent_path();
  const std::string base = journalPath.filename().string();
  JournalWarnings warnings;
  // A directory that cannot be listed holds no part that could be merged,
  // and a journal kept in one works as it always did.
  DIR* dir = opendir(parent.empty() ? "." : parent.c_str());
  if (dir == nullptr) return warnings;
  for (const std::string& name : PartNames(dir, base)) {
    const std::string who = parent.empty() ? name : (parent / name).string();
    std::string why;
    const std::string text = ReadPart(dirfd(dir), name, &why);
    if (!why.empty()) {
      warnings.emplace_back(who, "left alone: " + why);
      continue;
    }
    bool merged;
    for (auto& w : MergePart(who, text, header, journal, &merged)) warnings.push_back(std::move(w));
    // Its records are durable in the journal now: were the removal lost,
    // the part's second merge would only repeat them.
    if (merged && unlinkat(dirfd(dir), name.c_str(), 0) != 0) {
      warnings.emplace_back(who, std::string("merged, but cannot be removed: ") + strerror(errno));
    }
  }
  closedir(dir);
  return warnings;
}

}  // namespace vwinputs
