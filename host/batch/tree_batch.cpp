#include "tree_batch.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>

#include "diagnostics.h"
#include "endings.h"
#include "exit_status.h"
#include "host/inputs/journal.h"
#include "journal_place.h"
#include "output_tree.h"
#include "reporter.h"
#include "scheduler.h"
#include "temp_files.h"
#include "tree_items.h"
#include "tree_journal.h"

namespace vwbatch {

namespace {

using vwinputs::Journal;

// Inputs walked ahead of the oldest one not yet reported, per job: enough
// to keep every job busy while one document takes long, and to hold
// several directories' worth, so that the jobs can each write into
// another directory (scheduler.h); few enough that memory stays small.
constexpr size_t kQueuedPerJob = 256;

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

int RunTreeBatch(const vwengine::Filter& filter, const Options& options) {
  Start start = StartBatch(options);
  if (start.status != kAllConverted) {
    Diagnose(start.who, start.why);
    return start.status;
  }
  SayJournalWarnings(start.journal.get(),
                     [](const std::string& line) { fputs(line.c_str(), stderr); });
  const TreeJournal journal(start.journal.get(), false, options.tree.journal);
  TreeItems items(&filter, options, journal, start.tree.get());
  Reporter reporter(true, options.tree.progress ? std::make_unique<Progress>(stderr) : nullptr);
  Scheduler scheduler(
      options.jobs, kQueuedPerJob, [&items](Item& item, unsigned job) { items.Process(item, job); },
      [&reporter](Item& item) {
        reporter.Say(item);
        return true;
      },
      [&reporter] { reporter.Waiting(); });
  items.Walk([&scheduler](std::unique_ptr<Item> item) { scheduler.Add(std::move(item)); });
  scheduler.Finish();
  reporter.Summarize();
  return ExitStatusOf(reporter.Total());
}

Refusal PlanTreeBatch(const Options& options, const std::function<void(const std::string&)>& warn,
                      const std::function<void(const Item&)>& onItem, int* held) {
  if (held) *held = -1;
  Start start = StartBatch(options);
  if (start.status != kAllConverted) {
    return {DiagnosticLine(start.who, start.why), start.status};
  }
  SayJournalWarnings(start.journal.get(), warn);
  const TreeJournal journal(start.journal.get(), false, options.tree.journal);
  TreeItems(nullptr, options, journal, nullptr).Walk([&](std::unique_ptr<Item> item) {
    // What the journal knows of the input, so that the piece that runs
    // it need not read the whole journal.
    if (!item->done) item->records = journal.Known(*item);
    onItem(*item);
  });
  if (held && start.journal) *held = start.journal->Release();
  return {};
}

Refusal RunPlannedItems(const vwengine::Filter& filter, const Options& options,
                        std::vector<std::unique_ptr<Item>> items,
                        const std::function<void(const Item&)>& onDone) {
  // The plan checked the journal and carries what each input needs of it.
  std::unique_ptr<Journal> kept = options.tree.journal.empty() ? nullptr : Journal::InMemory();
  const TreeJournal journal(kept.get(), true, options.tree.journal);
  TreeItems walk(&filter, options, journal, nullptr);
  // Every item is checked before anything is converted: one that names
  // what the walk would not refuses the piece, and nothing of it is
  // written. A settled item is neither read nor written.
  for (const std::unique_ptr<Item>& item : items) {
    if (item->done) continue;
    if (const std::string why = walk.Unplanned(*item); !why.empty()) {
      return {DiagnosticLine(item->found.path, "not an item of vwhost_batch_plan: " + why), kUsage};
    }
    for (std::string& record : item->records) {
      if (kept && !kept->Take(record)) throw std::invalid_argument("not a journal record");
    }
    item->records.clear();
  }
  std::string why;
  // In pieces, the process numbers in temporary files' names may be
  // another machine's: FinishTreeBatch removes what lost attempts left.
  std::unique_ptr<OutputTree> tree = OutputTree::Open(walk.Directory(), false, &why);
  if (!tree) return {DiagnosticLine(options.output, why), kSomeFailed};
  walk.Into(tree.get());
  Scheduler scheduler(
      options.jobs, options.jobs > 1 ? kQueuedPerJob : 0,
      [&walk](Item& item, unsigned job) { walk.Process(item, job); },
      [&onDone](Item& item) {
        onDone(item);
        return true;
      },
      nullptr);
  for (std::unique_ptr<Item>& item : items) scheduler.Add(std::move(item));
  scheduler.Finish();
  return {};
}

Refusal RunTreePiece(const vwengine::Filter& filter, const Options& options,
                     PieceSummary* summary) {
  const std::string dir = Trimmed(options.output);
  struct stat st;
  const bool made = lstat(dir.c_str(), &st) != 0;
  std::string why;
  // As in RunPlannedItems: the temporary files' process numbers may be
  // another machine's.
  std::unique_ptr<OutputTree> tree = OutputTree::Open(dir, false, &why);
  if (!tree) return {DiagnosticLine(options.output, why), kSomeFailed};
  const TreeJournal journal(nullptr, false, "");
  TreeItems items(&filter, options, journal, tree.get());
  bool converting = false;
  Scheduler scheduler(
      options.jobs, options.jobs > 1 ? kQueuedPerJob : 0,
      [&items](Item& item, unsigned job) { items.Process(item, job); },
      [summary](Item& item) {
        for (const auto& [who, what] : item.messages)
          summary->messages += DiagnosticLine(who, what);
        summary->tally.Add(item.tally);
        summary->bytes += item.bytes;
        return true;
      },
      nullptr);
  items.Walk([&](std::unique_ptr<Item> item) {
    converting = converting || !item->done;
    scheduler.Add(std::move(item));
  });
  scheduler.Finish();
  tree.reset();
  if (made && !converting) rmdir(dir.c_str());
  return {};
}

void FinishTreeBatch(const Options& options) {
  const OpenDirectory dir = OpenOutputDirectory(AT_FDCWD, Trimmed(options.output));
  if (!dir) return;
  ForEachDirectoryBeneath(dir->fd, [](int fd) { RemoveStaleTempFiles(fd, true); });
}

}  // namespace vwbatch
