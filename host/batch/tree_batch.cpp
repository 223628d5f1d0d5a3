#include "tree_batch.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "destinations.h"
#include "diagnostics.h"
#include "exit_status.h"
#include "file_output.h"
#include "host/inputs/archive_reader.h"
#include "host/inputs/beneath.h"
#include "host/inputs/content_hash.h"
#include "host/inputs/journal.h"
#include "host/inputs/names.h"
#include "host/inputs/walk.h"
#include "host/inputs/whole_number.h"
#include "journal_place.h"
#include "output_tree.h"
#include "progress.h"
#include "temp_files.h"

namespace owconv {

namespace {

using vwinputs::Identity;
using vwinputs::Journal;
using vwinputs::Outcome;
using vwinputs::Record;

// Inputs walked ahead of the oldest one not yet reported, per job: enough
// to keep every job busy while one document takes long, and to hold
// several directories' worth, so that the jobs can each write into
// another directory (see Work); few enough that memory stays small.
constexpr size_t kQueuedPerJob = 256;

struct Tally {
  uint64_t converted = 0, failed = 0, skipped = 0;

  void Add(Outcome o) {
    if (o == Outcome::kConverted) {
      ++converted;
    } else if (o == Outcome::kNotDocument) {
      ++skipped;
    } else {
      ++failed;
    }
  }
  void Add(const Tally& t) {
    converted += t.converted;
    failed += t.failed;
    skipped += t.skipped;
  }
};

// One thing the walk met, reported in walk order once done.
struct Item {
  vwinputs::Found found;
  bool archive = false;
  std::string output;  // a file's
  Tally tally;
  std::vector<std::pair<std::string, std::string>> messages;  // who, what
  std::vector<std::string> records;  // journal lines, when the batch runs in pieces
  bool done = false;

  void Say(const std::string& who, const std::string& what) { messages.emplace_back(who, what); }
};

int64_t MtimeNs(const struct stat& st) {
  return int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// What one conversion came to, and whether it left an output.
struct Result {
  Outcome outcome;
  bool wrote;
};

std::string Trimmed(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

class TreeBatch {
 public:
  // `filter` may be null for a batch that only plans. With `collect`,
  // journal records go into each item's `records` instead of `journal`,
  // which is then only looked up in.
  // `tree` may be null for a batch that only plans, or one that runs a
  // plan's lines (which opens its own).
  TreeBatch(const vwhost::Filter* filter, const Options& options, OutputTree* tree,
            Journal* journal, mode_t mode, bool collect = false)
      : filter_(filter),
        options_(options),
        dir_(Trimmed(options.output)),
        extension_(vwrequest::ExtensionOf(options.settings.format)),
        tree_(tree),
        journal_(journal),
        journalNames_(options.tree.journal.empty() ? std::vector<std::string>()
                                                   : JournalAsOutputs(options, dir_)),
        mode_(mode),
        collect_(collect),
        inputs_(options.tree.follow) {}

  int Run();
  // The walk's items in order, each as one line, none processed.
  void Plan(const LineSink& sink);
  // Processes the items of `lines` (of Plan) and says each as one line,
  // into the output directory it opens; refuses, before anything is
  // made, when one is not the walk's.
  Refusal RunPlanned(std::string_view lines, const LineSink& sink);

 private:
  friend class ArchiveMembers;

  void Enqueue(std::unique_ptr<Item> item);
  void ReportOldest();
  void ShowProgress();
  void Work();
  void Process(Item& item);
  // The input's identity for the journal: its size and time, and with a
  // journal its hash of the file open as `fd`; false, said and counted
  // as failed, when the file cannot be read for it.
  bool Identify(Item& item, int fd, Identity* identity);
  void ConvertPlain(Item& item, int fd);
  void ExpandArchive(Item& item, int fd);
  // Whether the outputs that the journal's members of the archive `path`
  // (read as `container`) say were written are still there: an archive
  // is done only with all of them.
  bool MemberOutputsExist(const std::string& path, const std::string& container) const;
  // Converts `source` (named `name`) into `output`, a name relative to
  // the output directory, making the directories it goes into.
  Result Convert(Item& item, const std::string& name, vwhost::Source& source,
                 const std::string& output, uint64_t* allowance);
  void Remember(Item& item, const vwinputs::Record& record);
  // What the walk met (open as `fd`), judged as far as the walk alone
  // can: whether it is an archive, its output, and the names it would
  // take from another.
  std::unique_ptr<Item> Classify(const vwinputs::Found& found, int fd);
  // Something the walk settled: said, and counted as failed or skipped.
  std::unique_ptr<Item> Settled(const std::string& path, const std::string& why, bool skipped);

  void WalkInputs(const std::function<void(std::unique_ptr<Item>)>& onItem);

  const vwhost::Filter* filter_;
  const Options& options_;
  const std::string dir_;
  const std::string extension_;
  OutputTree* tree_;
  std::unique_ptr<OutputTree> ownTree_;  // RunPlanned's
  Journal* const journal_;
  // The names of outputs that would be written over the journal.
  const std::vector<std::string> journalNames_;
  const mode_t mode_;
  const bool collect_;
  vwinputs::FoundFiles inputs_;

  std::deque<std::unique_ptr<Item>> order_;  // walked, not yet reported
  std::set<std::string> claimed_;            // outputs under dir_, of the walk thread
  Tally total_;
  uint64_t bytes_ = 0;                  // of the inputs reported
  std::unique_ptr<Progress> progress_;  // with --progress, in Run

  std::mutex mutex_;
  std::condition_variable changed_;
  // For the jobs: the queued items in walk order, in runs that write into
  // one directory, each with the number of jobs writing there now.
  struct DirectoryRun {
    std::string directory;
    std::deque<Item*> items;
    unsigned jobs = 0;
  };
  std::deque<DirectoryRun> queue_;
  bool walked_ = false;
};

// An archive's members as they come, each converted on the job that
// reads the archive (a member is a stream of the archive's one reader).
class ArchiveMembers : public vwinputs::MemberVisitor {
 public:
  ArchiveMembers(TreeBatch& batch, Item& item, std::string container)
      : batch_(batch),
        item_(item),
        container_(std::move(container)),
        outputLeft_(batch.options_.tree.archives.maxUnpacked) {}

  void File(const vwinputs::Member& member) override {
    const std::string suffix = member.name.substr(item_.found.path.size());
    const std::string relative =
        vwinputs::OutputRelative(item_.found.relative + suffix, batch_.extension_);
    const std::string output = batch_.dir_ + "/" + relative;
    if (!claimed_.insert(output).second) {
      item_.Say(member.name,
                Printable(output) + " is written for another member; this one is not converted");
      ++tally.failed;
      return;
    }
    // Its name is known only now: the journal's place was checked before
    // the batch began only against the files of the trees.
    const std::vector<std::string>& journalNames = batch_.journalNames_;
    if (std::find(journalNames.begin(), journalNames.end(), output) != journalNames.end()) {
      item_.Say(member.name, Printable(output) + " is the journal; this member is not converted");
      ++tally.failed;
      return;
    }
    if (Journal* journal = batch_.journal_) {
      const Record* r = journal->Done(member.name);
      if (r && r->outcome != Outcome::kArchive && r->identity.container == container_ &&
          (r->output.empty() || Exists(output))) {
        tally.Add(r->outcome);
        if (r->hasLeft) {
          *member.allowance = {r->unpackedLeft, r->unpackSpent};
          outputLeft_ = r->outputLeft;
        }
        return;
      }
    }
    std::string error;
    std::unique_ptr<vwhost::Source> source =
        vwhost::Source::FromReader(member.read, member.context, &error);
    Result result{Outcome::kFailed, false};
    if (!source) {
      const std::string why = vwinputs::WhyReadFailed(member.context);
      if (why.empty() && error == "is empty") {
        result.outcome = Outcome::kNotDocument;
      } else {
        item_.Say(member.name, why.empty() ? error : why);
      }
    } else {
      result = batch_.Convert(item_, member.name, *source, relative, &outputLeft_);
      // The stream's own complaint is general; the archive knows why.
      const std::string why = vwinputs::WhyReadFailed(member.context);
      if (!why.empty() && result.outcome == Outcome::kNotDocument) {
        // Cut off while the filter was still telling what it is: a member
        // that could not be read, not one that is no document.
        result.outcome = Outcome::kFailed;
        item_.Say(member.name, why);
      } else if (!why.empty() && !item_.messages.empty() &&
                 item_.messages.back().first == member.name) {
        item_.messages.back().second = why;
      }
    }
    tally.Add(result.outcome);
    notWritten |= result.outcome == Outcome::kNotWritten;
    vwinputs::Record record;
    record.name = member.name;
    record.identity = {source ? source->Size() : 0, member.mtimeNs, "", container_};
    record.outcome = result.outcome;
    if (result.wrote) record.output = output;
    record.hasLeft = true;
    record.unpackedLeft = member.allowance->left;
    record.unpackSpent = member.allowance->spent;
    record.outputLeft = outputLeft_;
    batch_.Remember(item_, record);
  }

  void Refused(const std::string& name, const std::string& why, bool hostile) override {
    item_.Say(name, why);
    if (hostile) {
      ++tally.failed;
    } else {
      ++tally.skipped;
    }
  }

  Tally tally;
  bool notWritten = false;  // some member did not complete: the archive is not done

 private:
  TreeBatch& batch_;
  Item& item_;
  const std::string container_;
  uint64_t outputLeft_;
  std::set<std::string> claimed_;
};

void TreeBatch::Remember(Item& item, const vwinputs::Record& record) {
  if (!journal_) return;
  if (collect_) {
    item.records.push_back(vwinputs::RecordLine(record));
    return;
  }
  if (const int error = journal_->Append(record); error != 0) {
    item.Say(options_.tree.journal, std::string("cannot write the journal: ") + strerror(error));
  }
}

Result TreeBatch::Convert(Item& item, const std::string& name, vwhost::Source& source,
                          const std::string& output, uint64_t* allowance) {
  const std::string shown = dir_ + "/" + output;
  const size_t slash = output.rfind('/');
  std::string why;
  const OpenDirectory directory =
      tree_->Directory(slash == std::string::npos ? "" : output.substr(0, slash), &why);
  if (!directory) {
    item.Say(name, "cannot write " + Printable(shown) + ": " + why);
    return {Outcome::kNotWritten, false};
  }
  const ConversionResult r = ConvertIntoTree(*filter_, options_.settings, name, source, *directory,
                                             output.substr(slash + 1), shown, mode_, allowance);
  if (r.Complete()) return {Outcome::kConverted, true};
  if (r.ending == Ending::kNotADocument) return {Outcome::kNotDocument, false};
  item.Say(name, r.message);
  return {r.ending == Ending::kOutputFailed ? Outcome::kNotWritten : Outcome::kFailed, r.kept};
}

bool TreeBatch::Identify(Item& item, int fd, Identity* identity) {
  *identity =
      Identity{static_cast<uint64_t>(item.found.st.st_size), MtimeNs(item.found.st), "", ""};
  if (!journal_) return true;
  std::string error;
  identity->hash = vwinputs::HashFd(fd, &error);
  if (error.empty()) return true;
  item.Say(item.found.path, error);
  ++item.tally.failed;
  return false;
}

void TreeBatch::ConvertPlain(Item& item, int fd) {
  const std::string& path = item.found.path;
  const std::string output = dir_ + "/" + item.output;
  Identity identity;
  if (!Identify(item, fd, &identity)) return;
  if (journal_) {
    const Record* r = journal_->Done(path);
    if (r && r->identity.size == identity.size && r->identity.mtimeNs == identity.mtimeNs &&
        r->identity.hash == identity.hash && (r->output.empty() || Exists(output))) {
      item.tally.Add(r->outcome);
      return;
    }
  }
  Result result{Outcome::kNotDocument, false};
  if (item.found.st.st_size > 0) {
    std::string error;
    std::unique_ptr<vwhost::Source> source = vwhost::Source::FromFd(fd, &error);
    if (source) {
      result = Convert(item, path, *source, item.output, nullptr);
    } else {
      item.Say(path, error);
      result.outcome = Outcome::kFailed;
    }
  }
  item.tally.Add(result.outcome);
  vwinputs::Record record;
  record.name = path;
  record.identity = identity;
  record.outcome = result.outcome;
  if (result.wrote) record.output = output;
  Remember(item, record);
}

bool TreeBatch::MemberOutputsExist(const std::string& path, const std::string& container) const {
  bool all = true;
  journal_->ForEachMember(path, [&](const Record& member) {
    all = all && (member.identity.container != container || member.output.empty() ||
                  Exists(member.output));
  });
  return all;
}

void TreeBatch::ExpandArchive(Item& item, int fd) {
  const std::string& path = item.found.path;
  Identity identity;
  if (!Identify(item, fd, &identity)) return;
  std::string container;
  if (journal_) {
    // Without a hash, the archive's size and time stand for its members.
    container = !identity.hash.empty()
                    ? identity.hash
                    : std::to_string(identity.size) + ":" + std::to_string(identity.mtimeNs);
    const Record* r = journal_->Done(path);
    if (r && r->outcome == Outcome::kArchive && r->identity.size == identity.size &&
        r->identity.mtimeNs == identity.mtimeNs && r->identity.hash == identity.hash &&
        MemberOutputsExist(path, container)) {
      item.tally.Add(Tally{r->converted, r->failed, r->notDocuments});
      return;
    }
  }
  ArchiveMembers members(*this, item, container);
  const std::string error = vwinputs::ReadArchive(fd, path, options_.tree.archives, members);
  if (error.starts_with(vwinputs::kNotAnArchive)) {
    // gzip or xz around something that is not an archive: not ours.
    item.tally.Add(members.tally);
    ++item.tally.skipped;
    return;
  }
  if (!error.empty()) {
    item.Say(path, error);
    ++members.tally.failed;
  }
  item.tally.Add(members.tally);
  if (!members.notWritten) {
    vwinputs::Record record;
    record.name = path;
    record.identity = identity;
    record.outcome = Outcome::kArchive;
    record.converted = members.tally.converted;
    record.failed = members.tally.failed;
    record.notDocuments = members.tally.skipped;
    Remember(item, record);
  }
}

void TreeBatch::Process(Item& item) {
  // Opened again as the walk reached it: whatever took its place since
  // is not followed out of the tree.
  std::string why;
  const int fd = inputs_.Open(item.found, &why);
  if (fd < 0) {
    item.Say(item.found.path, why);
    if (why == vwinputs::kNotRegular) {
      ++item.tally.skipped;
    } else {
      ++item.tally.failed;
    }
    return;
  }
  if (item.archive) {
    ExpandArchive(item, fd);
  } else {
    ConvertPlain(item, fd);
  }
  close(fd);
}

void TreeBatch::Work() {
  for (;;) {
    Item* item;
    DirectoryRun* run;
    {
      std::unique_lock<std::mutex> hold(mutex_);
      const auto waiting = [&] {
        return std::any_of(queue_.begin(), queue_.end(),
                           [](const DirectoryRun& r) { return !r.items.empty(); });
      };
      changed_.wait(hold, [&] { return waiting() || walked_; });
      if (!waiting()) return;
      // The kernel creates and renames a directory's files one at a time:
      // a job goes where the fewest others write, the oldest first.
      run = &queue_.front();
      for (DirectoryRun& r : queue_) {
        if (!r.items.empty() && (run->items.empty() || r.jobs < run->jobs)) run = &r;
      }
      item = run->items.front();
      run->items.pop_front();
      ++run->jobs;
    }
    Process(*item);
    std::lock_guard<std::mutex> hold(mutex_);
    item->done = true;
    --run->jobs;
    while (!queue_.empty() && queue_.front().items.empty() && queue_.front().jobs == 0) {
      queue_.pop_front();
    }
    changed_.notify_all();
  }
}

void TreeBatch::ShowProgress() {
  if (progress_) {
    progress_->Update({total_.converted, total_.failed, total_.skipped, bytes_});
  }
}

void TreeBatch::ReportOldest() {
  Item* item = order_.front().get();
  {
    std::unique_lock<std::mutex> hold(mutex_);
    // The line keeps moving while one input takes long.
    while (!changed_.wait_for(hold, Progress::kTerminalInterval, [&] { return item->done; })) {
      hold.unlock();
      ShowProgress();
      hold.lock();
    }
  }
  if (progress_ && !item->messages.empty()) progress_->Clear();
  for (const auto& [who, what] : item->messages) Diagnose(who, what);
  total_.Add(item->tally);
  bytes_ += static_cast<uint64_t>(item->found.st.st_size);
  order_.pop_front();
  ShowProgress();
}

void TreeBatch::Enqueue(std::unique_ptr<Item> item) {
  const bool pool = options_.jobs > 1;
  if (!item->done && !pool) {
    Process(*item);
    item->done = true;
  }
  Item* queued = item->done ? nullptr : item.get();
  order_.push_back(std::move(item));
  if (queued) {
    const std::string directory =
        queued->archive ? queued->found.relative : DirectoryOf(queued->output);
    std::lock_guard<std::mutex> hold(mutex_);
    if (queue_.empty() || queue_.back().directory != directory)
      queue_.push_back(DirectoryRun{directory, {}, 0});
    queue_.back().items.push_back(queued);
    changed_.notify_one();
  }
  while (order_.size() > kQueuedPerJob * options_.jobs) ReportOldest();
}

std::unique_ptr<Item> TreeBatch::Settled(const std::string& path, const std::string& why,
                                         bool skipped) {
  auto item = std::make_unique<Item>();
  item->Say(path, why);
  if (skipped) {
    ++item->tally.skipped;
  } else {
    ++item->tally.failed;
  }
  item->done = true;
  return item;
}

std::unique_ptr<Item> TreeBatch::Classify(const vwinputs::Found& found, int fd) {
  auto item = std::make_unique<Item>();
  item->found = found;
  uint8_t head[vwinputs::kArchiveMarkBytes];
  const ssize_t n = pread(fd, head, sizeof head, 0);
  const bool archive = n > 0 && vwinputs::LooksLikeArchive(head, static_cast<size_t>(n));
  if (archive && !vwinputs::ArchivesSupported()) {
    item->Say(found.path, "an archive, and this build of owconv reads none; skipped");
    ++item->tally.skipped;
    item->done = true;
  } else if (archive) {
    item->archive = true;
    // Its members go below a directory of its name, which no other
    // archive of the same relative name may share.
    if (!claimed_.insert(found.relative + "/").second) {
      item->Say(found.path, "another input's outputs are already written under " +
                                Printable(dir_ + "/" + found.relative));
      ++item->tally.failed;
      item->done = true;
    }
  } else {
    const std::string relative = vwinputs::OutputRelative(found.relative, extension_);
    item->output = relative;
    if (!claimed_.insert(relative).second) {
      item->Say(found.path, "would overwrite " + Printable(dir_ + "/" + relative) +
                                ", written for another input; not converted");
      ++item->tally.failed;
      item->done = true;
    }
  }
  return item;
}

void TreeBatch::WalkInputs(const std::function<void(std::unique_ptr<Item>)>& onItem) {
  vwinputs::WalkRules rules;
  rules.recurse = options_.tree.recurse;
  rules.follow = options_.tree.follow;
  rules.include = options_.tree.include;
  rules.exclude = options_.tree.exclude;
  struct stat st;
  if (stat(dir_.c_str(), &st) == 0) rules.skip.emplace_back(st.st_dev, st.st_ino);
  // A journal kept inside a source is passed over as the output directory
  // is: the batch's own file, which changes as it runs, is no input.
  if (journal_ && journal_->Inode() != 0) {
    rules.skip.emplace_back(journal_->Device(), journal_->Inode());
  }
  vwinputs::Walk(
      options_.inputs, rules, [&](const vwinputs::Found& f, int fd) { onItem(Classify(f, fd)); },
      [&](const std::string& path, const std::string& why) { onItem(Settled(path, why, false)); },
      [&](const std::string& path, const std::string& why) { onItem(Settled(path, why, true)); });
}

int TreeBatch::Run() {
  if (options_.tree.progress) progress_ = std::make_unique<Progress>(stderr);
  std::vector<std::thread> threads;
  if (options_.jobs > 1) {
    for (unsigned w = 0; w < options_.jobs; ++w) threads.emplace_back([this] { Work(); });
  }
  WalkInputs([this](std::unique_ptr<Item> item) { Enqueue(std::move(item)); });
  {
    std::lock_guard<std::mutex> hold(mutex_);
    walked_ = true;
    changed_.notify_all();
  }
  while (!order_.empty()) ReportOldest();
  for (std::thread& t : threads) t.join();
  if (progress_) progress_->Clear();
  fprintf(stderr, "%llu converted, %llu failed, %llu skipped: not documents\n",
          static_cast<unsigned long long>(total_.converted),
          static_cast<unsigned long long>(total_.failed),
          static_cast<unsigned long long>(total_.skipped));
  return total_.failed == 0 ? kAllConverted : kSomeFailed;
}

// A name is bytes, not text: each byte goes into a line as the code
// point of its value, so that any name comes back whole.
std::string BytesAsText(std::string_view bytes) {
  std::string text;
  for (const unsigned char c : bytes) {
    if (c < 0x80) {
      text += static_cast<char>(c);
    } else {
      text += static_cast<char>(0xc0 | (c >> 6));
      text += static_cast<char>(0x80 | (c & 0x3f));
    }
  }
  return text;
}

std::string TextAsBytes(std::string_view text) {
  std::string bytes;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0xc0 && i + 1 < text.size()) {
      bytes += static_cast<char>(((c & 0x03) << 6) | (text[++i] & 0x3f));
    } else {
      bytes += static_cast<char>(c);
    }
  }
  return bytes;
}

nlohmann::json MessageLines(const Item& item) {
  nlohmann::json lines = nlohmann::json::array();
  for (const auto& [who, what] : item.messages) lines.push_back(DiagnosticLine(who, what));
  return lines;
}

nlohmann::json TallyJson(const Tally& t) {
  return {{"converted", t.converted}, {"failed", t.failed}, {"skipped", t.skipped}};
}

void TreeBatch::Plan(const LineSink& sink) {
  WalkInputs([&](std::unique_ptr<Item> item) {
    nlohmann::json j = {{"path", BytesAsText(item->found.path)},
                        {"name", Printable(item->found.path)},  // as messages show it
                        {"relative", BytesAsText(item->found.relative)},
                        {"size", static_cast<uint64_t>(item->found.st.st_size)},
                        {"mtime_s", static_cast<int64_t>(item->found.st.st_mtim.tv_sec)},
                        {"mtime_ns", static_cast<int64_t>(item->found.st.st_mtim.tv_nsec)},
                        {"archive", item->archive},
                        {"output", BytesAsText(item->output)},
                        {"done", item->done}};
    if (item->done) {
      j["messages"] = MessageLines(*item);
      j["tally"] = TallyJson(item->tally);
    } else if (journal_) {
      // What the journal knows of the input, so that the piece that runs
      // it need not read the whole journal.
      nlohmann::json records = nlohmann::json::array();
      if (const Record* r = journal_->Done(item->found.path)) records.push_back(RecordLine(*r));
      if (item->archive) {
        journal_->ForEachMember(item->found.path,
                                [&](const Record& r) { records.push_back(RecordLine(r)); });
      }
      j["records"] = records;
    }
    sink(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
  });
}

// Why a line of the plan names what the walk would not have (another
// root, a name that climbs out, another output); empty when it is the
// walk's, and the item's root set as the walk would have.
std::string Unplanned(Item& item, const std::set<std::string>& roots,
                      const std::string& extension) {
  vwinputs::Found& found = item.found;
  if (!vwinputs::IsPlainRelative(found.relative)) {
    return "its relative name is not a plain name beneath its root";
  }
  if (roots.count(found.path) && found.relative == vwinputs::LastComponent(found.path)) {
    found.root.clear();  // a root that is a file, read as named
  } else {
    const size_t joint = found.path.size() - std::min(found.path.size(), found.relative.size());
    if (joint < 2 || found.path.compare(joint, std::string::npos, found.relative) != 0 ||
        found.path[joint - 1] != '/' || !roots.count(found.path.substr(0, joint - 1))) {
      return "its path is not its relative name beneath a source of the batch";
    }
    found.root = found.path.substr(0, joint - 1);
    if (found.relative[0] == '.' || found.relative.find("/.") != std::string::npos) {
      return "its relative name passes through a hidden entry, which the walk never enters";
    }
  }
  if (item.output != (item.archive ? "" : vwinputs::OutputRelative(found.relative, extension))) {
    return "its output is not the one the walk names for it";
  }
  return "";
}

Refusal TreeBatch::RunPlanned(std::string_view lines, const LineSink& sink) {
  std::set<std::string> roots;
  for (const std::string& input : options_.inputs) roots.insert(Trimmed(input));
  // Every line is read and checked before anything is converted: one
  // that names what the walk would not refuses the piece, and nothing of
  // it is written.
  std::vector<Item> items;
  std::vector<nlohmann::json> settled;  // said by the walk already, for items done
  while (!lines.empty()) {
    const size_t end = std::min(lines.find('\n'), lines.size());
    const nlohmann::json j = nlohmann::json::parse(lines.substr(0, end));
    lines.remove_prefix(std::min(end + 1, lines.size()));
    Item& item = items.emplace_back();
    item.found.path = TextAsBytes(j.at("path").get<std::string>());
    item.found.relative = TextAsBytes(j.at("relative").get<std::string>());
    item.found.st = {};
    if (!vwinputs::Whole(j, "size", &item.found.st.st_size) ||
        !vwinputs::Whole(j, "mtime_s", &item.found.st.st_mtim.tv_sec) ||
        !vwinputs::Whole(j, "mtime_ns", &item.found.st.st_mtim.tv_nsec)) {
      throw std::invalid_argument("not a whole number");
    }
    item.archive = j.at("archive").get<bool>();
    item.output = TextAsBytes(j.at("output").get<std::string>());
    item.done = j.at("done").get<bool>();
    if (journal_) {
      for (const auto& record : j.value("records", nlohmann::json::array())) {
        if (!journal_->Take(record.get<std::string>())) {
          throw std::invalid_argument("not a journal record");
        }
      }
    }
    settled.push_back(item.done
                          ? nlohmann::json{{"messages", j.at("messages")}, {"tally", j.at("tally")}}
                          : nlohmann::json());
    // A settled item is neither read nor written.
    if (const std::string why = item.done ? "" : Unplanned(item, roots, extension_); !why.empty()) {
      return {DiagnosticLine(item.found.path, "not an item of vwhost_batch_plan: " + why), kUsage};
    }
  }
  std::string why;
  // In pieces, the process numbers in temporary files' names may be
  // another machine's: FinishTreeBatch removes what lost attempts left.
  ownTree_ = OutputTree::Open(dir_, false, &why);
  if (!ownTree_) return {DiagnosticLine(options_.output, why), kSomeFailed};
  tree_ = ownTree_.get();
  for (size_t i = 0; i < items.size(); ++i) {
    Item& item = items[i];
    nlohmann::json out = std::move(settled[i]);
    if (!item.done) {
      Process(item);
      out = {{"messages", MessageLines(item)}, {"tally", TallyJson(item.tally)}};
    }
    out["journal"] = item.records;
    sink(out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
  }
  return {};
}

// What a journal is kept for: a rerun of another batch must not take its
// records for its own.
nlohmann::json JournalHeader(const Options& o, const std::string& dir) {
  // Made before the output directory is: its path is the same then as
  // on every rerun.
  const auto absolute = [](const std::string& path) {
    return vwinputs::EscapedUtf8(AbsolutePath(path));
  };
  nlohmann::json sources = nlohmann::json::array();
  for (const std::string& input : o.inputs) sources.push_back(absolute(input));
  nlohmann::json include = nlohmann::json::array(), exclude = nlohmann::json::array();
  for (const std::string& g : o.tree.include) include.push_back(vwinputs::EscapedUtf8(g));
  for (const std::string& g : o.tree.exclude) exclude.push_back(vwinputs::EscapedUtf8(g));
  return {{"owconv_journal", 1},
          {"sources", sources},
          {"output", absolute(dir)},
          {"format", std::string(vwrequest::NameOf(o.settings.format))},
          {"encoding", std::string(o.settings.codepage->Name())},
          {"layout", o.settings.layout},
          {"strict", o.settings.strict},
          {"force", o.settings.force},
          {"recurse", o.tree.recurse},
          {"follow", o.tree.follow},
          {"include", include},
          {"exclude", exclude},
          {"max_output", o.tree.archives.maxUnpacked},
          {"max_depth", o.tree.archives.maxDepth},
          {"hash", vwinputs::ContentHashName()}};
}

}  // namespace

namespace {

mode_t OutputMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

// Opens the journal and makes the output directory, as a batch starts;
// the exit status and what went wrong when it cannot.
struct Start {
  std::unique_ptr<OutputTree> tree;
  std::unique_ptr<Journal> journal;
  int status = kAllConverted;
  std::string who, why;
};

Start StartBatch(const Options& options) {
  Start start;
  const std::string dir = Trimmed(options.output);
  const std::string& path = options.tree.journal;
  // Every check of the journal comes before anything is made or written.
  if (!path.empty()) {
    if (std::string why = JournalClash(options, dir); !why.empty()) {
      return {nullptr, nullptr, kUsage, path, why};
    }
    std::string error;
    start.journal = Journal::Open(path, JournalHeader(options, dir), &error);
    if (!start.journal) return {nullptr, nullptr, kUsage, path, error};
  }
  std::string why;
  start.tree = OutputTree::Open(dir, true, &why);
  if (!start.tree) return {nullptr, nullptr, kSomeFailed, options.output, why};
  if (std::string error; start.journal && !start.journal->Begin(&error)) {
    return {nullptr, nullptr, kUsage, path, error};
  }
  return start;
}

// What opening the journal said of its parts without refusing it, as
// diagnostic lines for `say`.
void SayJournalWarnings(const Journal* journal,
                        const std::function<void(const std::string&)>& say) {
  if (journal == nullptr) return;
  for (const auto& [who, what] : journal->Warnings()) say(DiagnosticLine(who, what));
}

}  // namespace

int RunTreeBatch(const vwhost::Filter& filter, const Options& options) {
  Start start = StartBatch(options);
  if (start.status != kAllConverted) {
    Diagnose(start.who, start.why);
    return start.status;
  }
  SayJournalWarnings(start.journal.get(),
                     [](const std::string& line) { fputs(line.c_str(), stderr); });
  TreeBatch batch(&filter, options, start.tree.get(), start.journal.get(), OutputMode());
  return batch.Run();
}

Refusal PlanTreeBatch(const Options& options, const LineSink& sink, int* held) {
  if (held) *held = -1;
  Start start = StartBatch(options);
  if (start.status != kAllConverted) {
    return {DiagnosticLine(start.who, start.why), start.status};
  }
  SayJournalWarnings(start.journal.get(), [&](const std::string& line) {
    sink(nlohmann::json{{"warning", line}}.dump(-1, ' ', false,
                                                nlohmann::json::error_handler_t::replace) +
         "\n");
  });
  TreeBatch(nullptr, options, nullptr, start.journal.get(), OutputMode()).Plan(sink);
  if (held && start.journal) *held = start.journal->Release();
  return {};
}

void FinishTreeBatch(const Options& options) {
  const OpenDirectory dir = OpenOutputDirectory(AT_FDCWD, Trimmed(options.output));
  if (!dir) return;
  ForEachDirectoryBeneath(dir->fd, [](int fd) { RemoveStaleTempFiles(fd, true); });
}

Refusal RunPlannedItems(const vwhost::Filter& filter, const Options& options,
                        std::string_view lines, const LineSink& sink) {
  // The plan checked the journal and carries what each input needs of it.
  std::unique_ptr<Journal> journal = options.tree.journal.empty() ? nullptr : Journal::InMemory();
  return TreeBatch(&filter, options, nullptr, journal.get(), OutputMode(), true)
      .RunPlanned(lines, sink);
}

}  // namespace owconv
