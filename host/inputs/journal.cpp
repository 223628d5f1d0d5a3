#include "journal.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

#include "lock_holder.h"
#include "names.h"
#include "whole_number.h"

#include "host/io/write_all.h"

namespace vwinputs {

namespace {

constexpr const char* kOutcomes[] = {"converted", "failed", "not-document", "not-written",
                                     "archive"};

nlohmann::json ToJson(const Record& r) {
  nlohmann::json j = {{"name", EscapedUtf8(r.name)},
                      {"size", r.identity.size},
                      {"mtime_ns", r.identity.mtimeNs},
                      {"hash", r.identity.hash},
                      {"outcome", kOutcomes[static_cast<int>(r.outcome)]},
                      {"output", EscapedUtf8(r.output)}};
  if (!r.identity.container.empty()) j["in"] = r.identity.container;
  if (r.outcome == Outcome::kArchive) {
    j["members"] = {
        {"converted", r.converted}, {"failed", r.failed}, {"not_documents", r.notDocuments}};
  }
  if (r.hasLeft) {
    j["left"] = {
        {"unpacked", r.unpackedLeft}, {"output", r.outputLeft}, {"unpack_spent", r.unpackSpent}};
  }
  return j;
}

// The record a line holds; false for one that is not a record (a line
// cut short by a kill is dropped before this).
bool FromJson(const nlohmann::json& j, Record* r) {
  try {
    const std::string outcome = j.at("outcome").get<std::string>();
    size_t i = 0;
    while (i < std::size(kOutcomes) && outcome != kOutcomes[i]) ++i;
    if (i == std::size(kOutcomes)) return false;
    r->outcome = static_cast<Outcome>(i);
    r->name = UnescapedUtf8(j.at("name").get<std::string>());
    if (!Whole(j, "size", &r->identity.size) || !Whole(j, "mtime_ns", &r->identity.mtimeNs)) {
      return false;
    }
    r->identity.hash = j.at("hash").get<std::string>();
    r->identity.container = j.value("in", "");
    r->output = UnescapedUtf8(j.at("output").get<std::string>());
    if (r->outcome == Outcome::kArchive) {
      const nlohmann::json& m = j.at("members");
      if (!Whole(m, "converted", &r->converted) || !Whole(m, "failed", &r->failed) ||
          !Whole(m, "not_documents", &r->notDocuments)) {
        return false;
      }
    }
    if (const auto left = j.find("left"); left != j.end()) {
      r->hasLeft = true;
      if (!Whole(*left, "unpacked", &r->unpackedLeft) || !Whole(*left, "output", &r->outputLeft)) {
        return false;
      }
      r->unpackSpent = left->at("unpack_spent").get<bool>();
    }
    return true;
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

int WriteLine(int fd, const std::string& line) {
  if (const int error = vwio::WriteAll(fd, line); error != 0) return error;
  return fdatasync(fd) == 0 ? 0 : errno;
}

// A first line longer than this is no header of ours (they hold the
// sources named in one command), and a file without a newline that soon
// is not read to its end.
constexpr size_t kHeaderLimit = size_t{16} << 20;
// Lines dropped that are said one by one; the rest are counted.
constexpr size_t kDroppedSaid = 10;

// Reads on, a block at a time, while `more` says so and the file has not
// ended (`*end`); 0, or the errno.
template <typename More>
int ReadWhile(int fd, std::string* text, bool* end, More more) {
  char buffer[1 << 16];
  while (!*end && more()) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    *end = n == 0;
    text->append(buffer, static_cast<size_t>(n));
  }
  return 0;
}

std::string NotRegular(mode_t mode) {
  const char* kind = S_ISDIR(mode)    ? "a directory"
                     : S_ISFIFO(mode) ? "a FIFO"
                     : S_ISSOCK(mode) ? "a socket"
                     : S_ISCHR(mode)  ? "a character device"
                     : S_ISBLK(mode)  ? "a block device"
                                      : "not a file";
  return std::string("the journal must be a regular file, and this is ") + kind;
}

}  // namespace

std::string RecordLine(const Record& record) {
  return ToJson(record).dump() + "\n";
}

std::unique_ptr<Journal> Journal::Open(const std::string& path, const nlohmann::json& header,
                                       std::string* error) {
  std::unique_ptr<Journal> journal(new Journal);
  journal->path_ = path;
  journal->header_ = header;
  if (!journal->Hold(false, error)) return nullptr;
  if (journal->fd_ >= 0 && !journal->Read(error)) return nullptr;
  return journal;
}

bool Journal::Begin(std::string* error) {
  // Read again: another run may have made it since Open found none.
  if (fd_ < 0 && (!Hold(true, error) || !Read(error))) return false;
  if (empty_) {
    if (const int e = WriteLine(fd_, header_.dump() + "\n"); e != 0) {
      *error = std::string("cannot write the journal: ") + strerror(e);
      return false;
    }
    empty_ = false;
  }
  // What the tasks of a distributed run wrote beside the journal, now
  // that it is held and has its header.
  const JournalWarnings parts = MergeJournalParts(path_, header_, this);
  warnings_.insert(warnings_.end(), parts.begin(), parts.end());
  return true;
}

bool Journal::Hold(bool create, std::string* error) {
  // Looked at before it is opened: opening a FIFO waits for a writer, a
  // device reads for ever, a socket cannot be opened at all.
  struct stat st;
  if (stat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    *error = NotRegular(st.st_mode);
    return false;
  }
  const int flags = O_RDWR | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (create ? O_CREAT : 0);
  fd_ = open(path_.c_str(), flags, 0666);
  if (fd_ < 0 && errno == ENOENT && !create) return true;
  if (fd_ < 0) {
    *error = std::string("cannot open the journal: ") + strerror(errno);
    return false;
  }
  // And what was opened, which another name may have taken the place of.
  if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = NotRegular(st.st_mode);
    return false;
  }
  fcntl(fd_, F_SETFL, O_APPEND);
  device_ = st.st_dev;
  inode_ = st.st_ino;
  // One run at a time: the lock goes with this open file, whatever else
  // of the process opens or closes the journal, and with the process.
  while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      *error = std::string("cannot lock the journal: ") + strerror(errno);
    } else if (const pid_t holder = FlockHolder(st); holder != 0) {
      *error = "the journal is in use by another run (process " + std::to_string(holder) +
               "): one run at a time per journal";
    } else {
      *error = "the journal is in use by another run: one run at a time per journal";
    }
    return false;
  }
  return true;
}

bool Journal::Read(std::string* error) {
  std::string text;
  bool end = false;
  // The first line alone, to tell a journal from anything else before
  // the rest is read; a header begins with its brace.
  const auto firstLine = [&] {
    return text.find('\n') == std::string::npos && text.size() < kHeaderLimit &&
           (text.empty() || text[0] == '{');
  };
  if (const int e = ReadWhile(fd_, &text, &end, firstLine); e != 0) {
    *error = std::string("cannot read the journal: ") + strerror(e);
    return false;
  }
  const std::string headerLine = header_.dump();
  const size_t newline = text.find('\n');
  if (text.empty() || (newline == std::string::npos && end && headerLine.starts_with(text))) {
    // Empty, or this batch's header cut short as it was first written.
    empty_ = true;
    if (!text.empty() && ftruncate(fd_, 0) != 0) {
      *error = std::string("cannot drop the journal's cut line: ") + strerror(errno);
      return false;
    }
    return true;
  }
  const nlohmann::json first =
      newline == std::string::npos
          ? nlohmann::json()
          : nlohmann::json::parse(std::string_view(text).substr(0, newline), nullptr, false);
  if (!first.is_object() || !first.contains("owconv_journal")) {
    *error =
        "not a journal (it does not begin with a journal's header), so it is left as it is; "
        "name a new file, or an empty one";
    return false;
  }
  if (first != header_) {
    *error = "the journal is of another batch (its sources, output or settings differ): " +
             text.substr(0, std::min<size_t>(newline, 300));
    return false;
  }
  if (const int e = ReadWhile(fd_, &text, &end, [] { return true; }); e != 0) {
    *error = std::string("cannot read the journal: ") + strerror(e);
    return false;
  }
  const size_t whole =
      newline + 1 + TakeRecords(std::string_view(text).substr(newline + 1), path_, 2);
  // A line without its newline was being written when the run ended.
  if (whole < text.size() && ftruncate(fd_, static_cast<off_t>(whole)) != 0) {
    *error = std::string("cannot drop the journal's cut line: ") + strerror(errno);
    return false;
  }
  return true;
}

size_t Journal::TakeRecords(std::string_view lines, const std::string& file, size_t firstLine) {
  size_t taken = 0, dropped = 0;
  for (size_t number = firstLine;; ++number) {
    const size_t end = lines.find('\n', taken);
    if (end == std::string_view::npos) break;
    if (!Take(lines.substr(taken, end - taken)) && ++dropped <= kDroppedSaid) {
      warnings_.emplace_back(file, "line " + std::to_string(number) +
                                       " is not a journal record; dropped, as if its input "
                                       "were not done");
    }
    taken = end + 1;
  }
  if (dropped > kDroppedSaid) {
    warnings_.emplace_back(file, std::to_string(dropped - kDroppedSaid) +
                                     " more lines that are not journal records dropped");
  }
  return taken;
}

int Journal::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

std::unique_ptr<Journal> Journal::InMemory() {
  return std::unique_ptr<Journal>(new Journal);
}

bool Journal::TakeRecord(const nlohmann::json& line) {
  Record r;
  if (line.is_discarded() || !FromJson(line, &r)) return false;
  if (r.outcome == Outcome::kNotWritten) {
    done_.erase(EscapedUtf8(r.name));
  } else {
    done_[EscapedUtf8(r.name)] = std::move(r);
  }
  return true;
}

bool Journal::Take(std::string_view line) {
  return TakeRecord(nlohmann::json::parse(line, nullptr, false));
}

Journal::~Journal() {
  if (fd_ >= 0) close(fd_);
}

const Record* Journal::Done(const std::string& name) const {
  const auto found = done_.find(EscapedUtf8(name));
  return found == done_.end() ? nullptr : &found->second;
}

void Journal::ForEachMember(const std::string& name,
                            const std::function<void(const Record&)>& f) const {
  // A name's escape is its parts' escapes end to end, so the members sort
  // together right after the archive's own name.
  const std::string prefix = EscapedUtf8(name) + "/";
  for (auto i = done_.lower_bound(prefix); i != done_.end() && i->first.starts_with(prefix); ++i) {
    f(i->second);
  }
}

int Journal::AppendLines(std::string_view lines) {
  std::lock_guard<std::mutex> hold(mutex_);
  return WriteLine(fd_, std::string(lines));
}

int Journal::Append(const Record& record) {
  const std::string line = RecordLine(record);
  uint64_t mine;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (const int error = vwio::WriteAll(fd_, line); error != 0) return error;
    mine = ++written_;
  }
  // One sync makes every record written before it durable: whoever syncs
  // covers the records that others wrote meanwhile, and they need not.
  std::lock_guard<std::mutex> hold(syncMutex_);
  if (synced_ >= mine) return 0;
  uint64_t covered;
  {
    std::lock_guard<std::mutex> counting(mutex_);
    covered = written_;
  }
  if (fdatasync(fd_) != 0) return errno;
  synced_ = covered;
  return 0;
}

}  // namespace vwinputs
