// The items of a batch over trees and archives: what the walk met,
// judged as far as the walk alone can (whether it is an archive, its
// output, the names another input already takes), and each one done:
// a file converted, an archive's members each converted as they come, a
// journal's done and unchanged inputs passed over.
#ifndef VUDIR_HOST_BATCH_TREE_ITEMS_H
#define VUDIR_HOST_BATCH_TREE_ITEMS_H

#include <sys/types.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "batch_options.h"
#include "held_inputs.h"
#include "host/engine/filter.h"
#include "host/inputs/walk.h"
#include "items.h"
#include "output_names.h"
#include "output_tree.h"
#include "tree_journal.h"

namespace vwbatch {

// The output directory as given, without trailing slashes.
std::string Trimmed(std::string dir);

class TreeItems {
 public:
  // `filter` null for a batch that only walks; `tree` null until Into.
  TreeItems(const vwengine::Filter* filter, const Options& options, const TreeJournal& journal,
            OutputTree* tree);

  // Walks the inputs, handing each item in walk order to `onItem`: done
  // already when the walk settled it.
  void Walk(const std::function<void(std::unique_ptr<Item>)>& onItem);
  // Does an item of the walk: on any job, beneath the output directory;
  // `job` as the scheduler numbers them, each on one thread at a time.
  void Process(Item& item, unsigned job);
  // Why an item read back from elsewhere names what the walk would not
  // have (another root, a name that climbs out, another output); empty
  // when it is the walk's, and the item's root set as the walk sets it.
  std::string Unplanned(Item& item) const;
  // Where Process writes from now on.
  void Into(OutputTree* tree);
  const std::string& Directory() const { return dir_; }

 private:
  friend class ArchiveMembers;
  struct Result;

  std::unique_ptr<Item> Classify(const vwinputs::Found& found, int fd);
  std::unique_ptr<Item> Settled(const std::string& path, const std::string& why, bool skipped);
  // The input's identity for the journal: its size and time, and with a
  // journal its hash of the file open as `fd`; false, said and counted
  // as failed, when the file cannot be read for it.
  bool Identify(Item& item, int fd, vwinputs::Identity* identity);
  // `st` is what the descriptor's fstat said when it was opened.
  void ConvertPlain(Item& item, int fd, const struct stat& st, unsigned job);
  void ExpandArchive(Item& item, int fd, unsigned job);
  // The directory `relative` beneath the output directory, for `job`.
  OpenDirectory Directory(const std::string& relative, unsigned job, std::string* why);
  // Converts `source` (named `name`) into `output`, a name relative to
  // the output directory, making the directories it goes into.
  Result Convert(Item& item, const std::string& name, vwengine::Source& source,
                 const std::string& output, uint64_t* allowance, unsigned job);

  const vwengine::Filter* filter_;
  const Options& options_;
  const std::string dir_;
  const std::string extension_;
  const TreeJournal& journal_;
  OutputTree* tree_;
  // The names of outputs that would be written over the journal.
  const std::vector<std::string> journalNames_;
  const mode_t mode_;
  vwinputs::FoundFiles inputs_;
  HeldInputs held_;                // of items walked, not yet done
  std::set<std::string> claimed_;  // archives' directories under dir_, of the walk thread
  OutputNames names_;              // files' outputs under dir_, of the walk thread
  std::set<std::string> roots_;    // the sources, for Unplanned
  // The directory each job wrote in last, which it mostly writes in
  // next: the jobs take a directory's inputs together (scheduler.h), and
  // would otherwise queue for the tree's lock on every output.
  struct JobDirectory {
    std::string relative;
    OpenDirectory directory;
  };
  std::vector<JobDirectory> lastDirectory_;
};

}  // namespace vwbatch

#endif
