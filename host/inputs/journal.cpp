#include "journal.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

#include "names.h"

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
    r->identity.size = j.at("size").get<uint64_t>();
    r->identity.mtimeNs = j.at("mtime_ns").get<int64_t>();
    r->identity.hash = j.at("hash").get<std::string>();
    r->identity.container = j.value("in", "");
    r->output = UnescapedUtf8(j.at("output").get<std::string>());
    if (r->outcome == Outcome::kArchive) {
      const nlohmann::json& m = j.at("members");
      r->converted = m.at("converted").get<uint64_t>();
      r->failed = m.at("failed").get<uint64_t>();
      r->notDocuments = m.at("not_documents").get<uint64_t>();
    }
    if (const auto left = j.find("left"); left != j.end()) {
      r->hasLeft = true;
      r->unpackedLeft = left->at("unpacked").get<uint64_t>();
      r->outputLeft = left->at("output").get<uint64_t>();
      r->unpackSpent = left->at("unpack_spent").get<bool>();
    }
    return true;
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

int WriteOut(int fd, const std::string& line) {
  for (size_t done = 0; done < line.size();) {
    const ssize_t n = write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    done += static_cast<size_t>(n);
  }
  return 0;
}

int WriteLine(int fd, const std::string& line) {
  if (const int error = WriteOut(fd, line); error != 0) return error;
  return fdatasync(fd) == 0 ? 0 : errno;
}

}  // namespace

std::string RecordLine(const Record& record) {
  return ToJson(record).dump() + "\n";
}

std::unique_ptr<Journal> Journal::Open(const std::string& path, const nlohmann::json& header,
                                       std::string* error) {
  std::unique_ptr<Journal> journal(new Journal);
  journal->fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (journal->fd_ < 0) {
    *error = std::string("cannot open the journal: ") + strerror(errno);
    return nullptr;
  }
  std::string text;
  char buffer[1 << 16];
  for (ssize_t n; (n = read(journal->fd_, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = std::string("cannot read the journal: ") + strerror(errno);
      return nullptr;
    }
    text.append(buffer, static_cast<size_t>(n));
  }
  // A line without its newline was being written when the run ended.
  const size_t whole = text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1;
  if (whole < text.size()) {
    if (ftruncate(journal->fd_, static_cast<off_t>(whole)) != 0) {
      *error = std::string("cannot drop the journal's cut line: ") + strerror(errno);
      return nullptr;
    }
  }
  text.resize(whole);
  if (text.empty()) {
    if (const int e = WriteLine(journal->fd_, header.dump() + "\n"); e != 0) {
      *error = std::string("cannot write the journal: ") + strerror(e);
      return nullptr;
    }
  }
  std::string_view rest = text;
  bool first = true;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
    if (first) {
      first = false;
      if (j != header) {
        *error = "the journal is of another batch (its sources, output or settings differ): " +
                 std::string(line.substr(0, 300));
        return nullptr;
      }
      continue;
    }
    if (!journal->TakeRecord(j)) {
      *error = "the journal holds a line that is not a record: " + std::string(line.substr(0, 80));
      return nullptr;
    }
  }
  journal->warnings_ = MergeJournalParts(path, header, journal.get());
  return journal;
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
    if (const int error = WriteOut(fd_, line); error != 0) return error;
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
