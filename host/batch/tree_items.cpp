/*
 * Turns what a walk over the inputs meets into items, then converts them, or the members of those
 * that are archives, to files beneath one output directory. Walk classifies each input and claims
 * its output name before handing it on, so clashes are settled in walk order. Process later does
 * an item on a job, through ConvertPlain or ExpandArchive, which both end in Convert. The journal
 * is asked before a conversion and told after it. When the constructor got no tree, Into must
 * supply one before Process runs. Trouble is left in the item as messages and counts, not
 * returned.
 */
#include "tree_items.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "diagnostics.h"
#include "endings.h"
#include "file_output.h"
#include "host/inputs/archive_reader.h"
#include "host/inputs/beneath.h"
#include "host/inputs/content_hash.h"
#include "host/inputs/file_time.h"
#include "host/inputs/names.h"
#include "journal_place.h"

namespace vwbatch {

using vwinputs::Identity;
using vwinputs::Outcome;
using vwinputs::Record;

namespace {

int64_t MtimeNs(const struct stat& st) {
  return vwinputs::TimeNs(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

}  // namespace

// The size test keeps "/" as it is and lets an empty string through: "out//" becomes "out", while
// "/" stays "/".
std::string Trimmed(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

// What one conversion came to, and whether it left an output.
struct TreeItems::Result {
  Outcome outcome;
  bool wrote;
};

// Members are initialized in the order the class declares them, so dir_ has to stay declared
// before journalNames_, and extension_ before names_, which read them. A batch without a filter
// converts nothing and so holds no descriptors. lastDirectory_ has at least one slot even when
// jobs is 0.
TreeItems::TreeItems(const vwengine::Filter* filter, const Options& options,
                     const TreeJournal& journal, OutputTree* tree)
    : filter_(filter),
      options_(options),
      dir_(Trimmed(options.output)),
      extension_(std::string(vwrequest::ExtensionOf(options.settings.format))),
      journal_(journal),
      tree_(tree),
      journalNames_(options.tree.journal.empty() ? std::vector<std::string>()
                                                 : JournalAsOutputs(options, dir_)),
      mode_(OutputMode()),
      inputs_(options.tree.follow),
      held_(filter ? HeldInputs::For(options.jobs) : 0),
      names_(options.tree.names, extension_),
      lastDirectory_(std::max(options.jobs, 1u)) {
  // Trimmed because Unplanned looks up the part of a path before the joining slash: the input
  // "docs/" has to be found as "docs".
  for (const std::string& input : options.inputs) roots_.insert(Trimmed(input));
}

// An archive's members as they come, each converted on the job that
// reads the archive (a member is a stream of the archive's one reader).
class ArchiveMembers : public vwinputs::MemberVisitor {
 public:
  // The output allowance starts at the archive's full limit and is then shared by its members:
  // each conversion gets a pointer to the same counter, and File must therefore run for the
  // members in their order.
  ArchiveMembers(TreeItems& batch, Item& item, std::string container, unsigned job)
      : batch_(batch),
        item_(item),
        container_(std::move(container)),
        job_(job),
        outputLeft_(batch.options_.tree.archives.maxUnpacked),
        names_(batch.options_.tree.names, batch.extension_) {}

  // Settles the name first, then the journal's say, and only then converts. The name is claimed
  // even for a member the journal already has, so that later members clash, or not, just as they
  // did in the run that recorded it.
  void File(const vwinputs::Member& member) override {
    // A member's name begins with its archive's path, which is exchanged for the relative one.
    // With path "in/a.zip" and relative "a.zip", the member "in/a.zip/b.doc" has the suffix
    // "/b.doc" and asks for an output from "a.zip/b.doc".
    const std::string suffix = member.name.substr(item_.found.path.size());
    std::string clashing;
    const std::optional<std::string> named = names_.Claim(item_.found.relative + suffix, &clashing);
    if (!named) {
      item_.Say(member.name,
                Printable(batch_.dir_ + "/" + names_.Wanted(item_.found.relative + suffix)) +
                    " is written for another member; this one is not converted" + kAppendHint);
      // No record is made for a member turned away here, so a rerun judges its name afresh.
      ++tally.failed;
      return;
    }
    const std::string& relative = *named;
    const std::string output = batch_.dir_ + "/" + relative;
    if (!clashing.empty()) {
      item_.Say(member.name, KeptExtensionNote(output, batch_.dir_ + "/" + clashing));
    }
    // Its name is known only now: the journal's place was checked before
    // the batch began only against the files of the trees.
    const std::vector<std::string>& journalNames = batch_.journalNames_;
    if (std::find(journalNames.begin(), journalNames.end(), output) != journalNames.end()) {
      item_.Say(member.name, Printable(output) + " is the journal; this member is not converted");
      ++tally.failed;
      return;
    }
    if (const Record* r = batch_.journal_.DoneMember(member.name, container_, output)) {
      tally.Add(Counted(r->outcome));
      // The allowances are set to what was left after this member when it was converted, so the
      // members after it meet the same limits as in an unbroken run. If the record says 400 of the
      // output were left, the next member starts with 400 and not with the full limit.
      if (r->hasLeft) {
        *member.allowance = {r->unpackedLeft, r->unpackSpent};
        outputLeft_ = r->outputLeft;
      }
      return;
    }
    std::string error;
    std::unique_ptr<vwengine::Source> source =
        vwengine::Source::FromReader(member.read, member.context, &error);
    TreeItems::Result result{Outcome::kFailed, false};
    if (!source) {
      // An empty member is no document rather than a failure, but only when the archive reader has
      // no complaint: a read that broke before the first byte may look empty too.
      const std::string why = vwinputs::WhyReadFailed(member.context);
      if (why.empty() && error == "is empty") {
        result.outcome = Outcome::kNotDocument;
      } else {
        item_.Say(member.name, why.empty() ? error : why);
      }
    } else {
      result = batch_.Convert(item_, member.name, *source, relative, &outputLeft_, job_);
      // The stream's own complaint is general; the archive knows why.
      const std::string why = vwinputs::WhyReadFailed(member.context);
      if (!why.empty() && result.outcome == Outcome::kNotDocument) {
        // Cut off while the filter was still telling what it is: a member
        // that could not be read, not one that is no document.
        result.outcome = Outcome::kFailed;
        item_.Say(member.name, why);
      } else if (!why.empty() && !item_.messages.empty() &&
                 item_.messages.back().first == member.name) {
        // Messages are appended to the item for all its members, so the last one is replaced only
        // after the check that it is this member's own.
        item_.messages.back().second = why;
      }
    }
    tally.Add(Counted(result.outcome));
    // Sticky: one member not written is enough for ExpandArchive to leave the archive itself
    // unrecorded.
    notWritten |= result.outcome == Outcome::kNotWritten;
    vwinputs::Record record;
    record.name = member.name;
    // The hash stays empty, as a member is known by its archive's content: DoneMember compares the
    // container and neither size nor time.
    record.identity = {source ? source->Size() : 0, member.mtimeNs, "", container_};
    record.outcome = result.outcome;
    // An empty output in a record means there is no file to look for, so a rerun takes the record
    // without one.
    if (result.wrote) record.output = output;
    record.hasLeft = true;
    // Read after the conversion, since these are the values a rerun puts back when it passes over
    // this member.
    record.unpackedLeft = member.allowance->left;
    record.unpackSpent = member.allowance->spent;
    record.outputLeft = outputLeft_;
    batch_.journal_.Remember(item_, record);
  }

  // Takes the entries that never reach File. Nothing is recorded for them singly; their counts
  // reach the journal through the archive's own record.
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
  TreeItems& batch_;
  Item& item_;
  const std::string container_;
  const unsigned job_;
  uint64_t outputLeft_;
  OutputNames names_;  // of this archive's members, in its order
};

void TreeItems::Into(OutputTree* tree) {
  tree_ = tree;
  // The directories kept for the jobs belong to the tree before; without clearing them, a job
  // could go on writing there.
  for (JobDirectory& last : lastDirectory_) last = {};
}

// Answers from the job's slot when the name is the same as last time, and asks the tree otherwise.
// A failure is not reused: with a null directory in the slot the next call asks again, and so gets
// its own `why`.
OpenDirectory TreeItems::Directory(const std::string& relative, unsigned job, std::string* why) {
  // A job number beyond the slots still works, only without a remembered directory.
  if (job >= lastDirectory_.size()) return tree_->Directory(relative, why);
  JobDirectory& last = lastDirectory_[job];
  if (!last.directory || last.relative != relative) {
    last.directory = tree_->Directory(relative, why);
    last.relative = relative;
  }
  return last.directory;
}

// The one way to an output for plain files and members alike. A message goes into the item here,
// but counting and recording are left to the caller, which gets the outcome.
TreeItems::Result TreeItems::Convert(Item& item, const std::string& name, vwengine::Source& source,
                                     const std::string& output, uint64_t* allowance, unsigned job) {
  const std::string shown = dir_ + "/" + output;
  const size_t slash = output.rfind('/');
  std::string why;
  // "a/b.txt" is split into the directory "a" and the name "b.txt". A name without a slash goes
  // into the output directory itself; npos + 1 is then 0, so the substr below gives the whole
  // name.
  const OpenDirectory directory =
      Directory(slash == std::string::npos ? "" : output.substr(0, slash), job, &why);
  if (!directory) {
    item.Say(name, "cannot write " + Printable(shown) + ": " + why);
    return {JournalOutcome(Ending::kOutputFailed), false};
  }
  const vwconvert::ConversionResult r =
      ConvertIntoTree(*filter_, options_.settings, name, source, *directory,
                      output.substr(slash + 1), shown, mode_, allowance);
  // An input that is no document is counted by the caller but gets no message.
  if (!r.Complete() && r.ending != Ending::kNotADocument) item.Say(name, r.message);
  // Whether a file was kept is passed on apart from the outcome, for it alone decides if the
  // record names an output.
  return {JournalOutcome(r.ending), r.kept};
}

// Size and time are those the walk saw, not those of a later open. Hashing reads the content, so
// it is done only when there is a journal to compare with.
bool TreeItems::Identify(Item& item, int fd, Identity* identity) {
  *identity =
      Identity{static_cast<uint64_t>(item.found.st.st_size), MtimeNs(item.found.st), "", ""};
  if (!journal_.Get()) return true;
  std::string error;
  identity->hash = vwinputs::HashFd(fd, &error);
  if (error.empty()) return true;
  item.Say(item.found.path, error);
  ++item.tally.failed;
  return false;
}

void TreeItems::ConvertPlain(Item& item, int fd, const struct stat& st, unsigned job) {
  const std::string& path = item.found.path;
  const std::string output = dir_ + "/" + item.output;
  // The item alone tells whether it kept its extension for a clash, so
  // that a job that reads it back from another process says it as the
  // walk would have.
  if (const std::string taken =
          KeptForClash(options_.tree.names, item.found.relative, extension_, item.output);
      !taken.empty()) {
    item.Say(path, KeptExtensionNote(output, dir_ + "/" + taken));
  }
  Identity identity;
  // Identify has already said and counted the failure.
  if (!Identify(item, fd, &identity)) return;
  if (const Record* r = journal_.DoneFile(path, identity, output)) {
    item.tally.Add(Counted(r->outcome));
    return;
  }
  Result result{Outcome::kNotDocument, false};
  // A file that was empty when walked is not opened as a source: it stays kNotDocument, without a
  // message, and is still recorded.
  if (item.found.st.st_size > 0) {
    std::string error;
    std::unique_ptr<vwengine::Source> source = vwengine::Source::FromFd(fd, st, &error);
    if (source) {
      // No allowance: the shared output limit is for the members of an archive.
      result = Convert(item, path, *source, item.output, nullptr, job);
    } else {
      item.Say(path, error);
      result.outcome = Outcome::kFailed;
    }
  }
  item.tally.Add(Counted(result.outcome));
  vwinputs::Record record;
  record.name = path;
  record.identity = identity;
  record.outcome = result.outcome;
  if (result.wrote) record.output = output;
  journal_.Remember(item, record);
}

// Works at two levels: an archive whose record still holds is passed over whole, and otherwise it
// is read again, with File passing over the members that are done.
void TreeItems::ExpandArchive(Item& item, int fd, unsigned job) {
  const std::string& path = item.found.path;
  Identity identity;
  if (!Identify(item, fd, &identity)) return;
  std::string container;
  if (journal_.Get()) {
    container = TreeJournal::Container(identity);
    if (const Record* r = journal_.DoneArchive(path, identity, container)) {
      // Gives back the counts stored below, where skipped members went in as notDocuments. An
      // archive recorded with 5 converted, 1 failed and 2 skipped adds the same 5, 1 and 2 on a
      // rerun.
      item.tally.Add(Tally{r->converted, r->failed, r->notDocuments});
      return;
    }
  }
  ArchiveMembers members(*this, item, container, job);
  const std::string error = vwinputs::ReadArchive(fd, path, options_.tree.archives, members);
  if (error.starts_with(vwinputs::kNotAnArchive)) {
    // gzip or xz around something that is not an archive: not ours.
    item.tally.Add(members.tally);
    // Counted as skipped without a message or a record, so a rerun looks at it again.
    ++item.tally.skipped;
    return;
  }
  if (!error.empty()) {
    item.Say(path, error);
    // The archive's own failure is added to the members' tally before that is used, so both the
    // item and the record include it: 3 members converted and then a broken end make 3 converted,
    // 1 failed.
    ++members.tally.failed;
  }
  item.tally.Add(members.tally);
  // Written after the members' records. A run cut short leaves those without this one, and
  // DoneArchive then refuses the archive, so that its members are looked up one by one.
  if (!members.notWritten) {
    vwinputs::Record record;
    record.name = path;
    record.identity = identity;
    record.outcome = Outcome::kArchive;
    record.converted = members.tally.converted;
    record.failed = members.tally.failed;
    record.notDocuments = members.tally.skipped;
    journal_.Remember(item, record);
  }
}

// Uses the descriptor kept since the walk, or opens the file again if none was. Either way it is
// closed once, at the end, whatever the conversion came to.
void TreeItems::Process(Item& item, unsigned job) {
  int fd = item.input.Fd();
  struct stat st = item.found.st;
  if (fd < 0) {
    // Opened again as the walk reached it: whatever took its place since
    // is not followed out of the tree.
    std::string why;
    fd = inputs_.Open(item.found, &why, &st);
    if (fd < 0) {
      item.Say(item.found.path, why);
      // Something that is no regular file any more is passed over, not counted as failed.
      if (why == vwinputs::kNotRegular) {
        ++item.tally.skipped;
      } else {
        ++item.tally.failed;
      }
      return;
    }
  }
  if (item.archive) {
    ExpandArchive(item, fd, job);
  } else {
    ConvertPlain(item, fd, st, job);
  }
  // A held descriptor has to be closed through its owner, or the item would close the same number
  // again later.
  if (item.input.Fd() == fd) {
    item.input.Close();
  } else {
    close(fd);
  }
}

// Makes an item that is finished from the start, so that what the walk could not take still
// reaches onItem in its place in the order.
std::unique_ptr<Item> TreeItems::Settled(const std::string& path, const std::string& why,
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

std::unique_ptr<Item> TreeItems::Classify(const vwinputs::Found& found, int fd) {
  auto item = std::make_unique<Item>();
  item->found = found;
  item->bytes = static_cast<uint64_t>(found.st.st_size);
  uint8_t head[vwinputs::kArchiveMarkBytes];
  // pread leaves the file offset alone, so the conversion can still read this descriptor from the
  // start. An empty or unreadable file gives n <= 0 and is treated as a plain file.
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
    std::string clashing;
    const std::optional<std::string> named = names_.Claim(found.relative, &clashing);
    if (!named) {
      // The name is refused, yet set, since the message needs to say which output was wanted.
      item->output = names_.Wanted(found.relative);
      item->Say(found.path, "would overwrite " + Printable(dir_ + "/" + item->output) +
                                ", written for another input; not converted" + kAppendHint);
      ++item->tally.failed;
      item->done = true;
    } else {
      // Said as it is converted, where the item may be read back.
      item->output = *named;
    }
  }
  return item;
}

void TreeItems::Walk(const std::function<void(std::unique_ptr<Item>)>& onItem) {
  vwinputs::WalkRules rules;
  rules.recurse = options_.tree.recurse;
  rules.follow = options_.tree.follow;
  rules.include = options_.tree.include;
  rules.exclude = options_.tree.exclude;
  struct stat st;
  // Known by device and inode, so the output directory is passed over by whatever path the walk
  // reaches it. One that does not exist yet needs no rule.
  if (stat(dir_.c_str(), &st) == 0) rules.skip.emplace_back(st.st_dev, st.st_ino);
  // A journal kept inside a source is passed over as the output directory
  // is: the batch's own file, which changes as it runs, is no input.
  if (const vwinputs::Journal* journal = journal_.Get(); journal && journal->Inode() != 0) {
    rules.skip.emplace_back(journal->Device(), journal->Inode());
  }
  vwinputs::Walk(
      options_.inputs, rules,
      [&](const vwinputs::Found& f, int fd) {
        std::unique_ptr<Item> item = Classify(f, fd);
        // Kept for its job while few are, so that the job need not open it
        // again; the item closes it when it goes.
        if (!item->done) item->input = held_.Hold(fd);
        // Has to be read before the move, which leaves `item` null. The result tells the walk
        // whether the descriptor was taken over.
        const bool kept = item->input.Fd() >= 0;
        onItem(std::move(item));
        return kept;
      },
      [&](const std::string& path, const std::string& why) { onItem(Settled(path, why, false)); },
      [&](const std::string& path, const std::string& why) { onItem(Settled(path, why, true)); });
}

// Checks the name, then the root, then the output, and stops at the first that does not fit. It
// sets found.root from the path itself, so a root that came with the item is not relied on.
std::string TreeItems::Unplanned(Item& item) const {
  vwinputs::Found& found = item.found;
  if (!vwinputs::IsPlainRelative(found.relative)) {
    return "its relative name is not a plain name beneath its root";
  }
  if (roots_.count(found.path) && found.relative == vwinputs::LastComponent(found.path)) {
    found.root.clear();  // a root that is a file, read as named
  } else {
    // Where the relative name would start in the path. For "docs/a/b.wp" and "a/b.wp" it is 11 - 6
    // = 5: the tail matches, character 4 is the slash, and "docs" must be a source. The min keeps
    // a relative name longer than the path from wrapping the subtraction; joint is then 0 and
    // refused.
    const size_t joint = found.path.size() - std::min(found.path.size(), found.relative.size());
    if (joint < 2 || found.path.compare(joint, std::string::npos, found.relative) != 0 ||
        found.path[joint - 1] != '/' || !roots_.count(found.path.substr(0, joint - 1))) {
      return "its path is not its relative name beneath a source of the batch";
    }
    found.root = found.path.substr(0, joint - 1);
    // Only the part beneath the root is tested, so a source that is itself hidden is allowed.
    if (found.relative[0] == '.' || found.relative.find("/.") != std::string::npos) {
      return "its relative name passes through a hidden entry, which the walk never enters";
    }
  }
  // An archive carries no output of its own, as its members are named only when it is read.
  if (item.archive ? !item.output.empty()
                   : !MayName(options_.tree.names, found.relative, extension_, item.output)) {
    return "its output is not the one the walk names for it";
  }
  return "";
}

}  // namespace vwbatch
