// A tree batch's journal bookkeeping: what the journal is kept for (its
// header), whether an input it holds a record of is done and unchanged,
// and where a new record goes: into the file, or, when the batch runs in
// pieces, into the item's lines for the caller to append.
#ifndef VUDIR_HOST_BATCH_TREE_JOURNAL_H
#define VUDIR_HOST_BATCH_TREE_JOURNAL_H

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "batch_options.h"
#include "host/inputs/journal.h"
#include "items.h"

namespace vwbatch {

// What a journal is kept for: a rerun of another batch must not take its
// records for its own.
nlohmann::json JournalHeader(const Options& options, const std::string& dir);

class TreeJournal {
 public:
  // `journal` null for none; with `collect`, records go into the items
  // and `journal` is only looked up in. `path` names it in messages.
  TreeJournal(vwinputs::Journal* journal, bool collect, std::string path)
      : journal_(journal), collect_(collect), path_(std::move(path)) {}

  vwinputs::Journal* Get() const { return journal_; }

  // The record that makes a file done: of the same identity, its output
  // (`output`, as named under the output directory) still there.
  const vwinputs::Record* DoneFile(const std::string& path, const vwinputs::Identity& identity,
                                   const std::string& output) const;
  // The record that makes an archive done: of the same identity, and
  // every output its members (read as `container`) wrote still there.
  const vwinputs::Record* DoneArchive(const std::string& path, const vwinputs::Identity& identity,
                                      const std::string& container) const;
  // The record that makes an archive's member done: of the same archive,
  // its output still there.
  const vwinputs::Record* DoneMember(const std::string& name, const std::string& container,
                                     const std::string& output) const;
  // What stands for an archive's content in its members' records:
  // without a hash, its size and time.
  static std::string Container(const vwinputs::Identity& identity);

  // Records what an input came to; a write that fails is said as the
  // item's.
  void Remember(Item& item, const vwinputs::Record& record) const;
  // The records of `item` (its members' included), as lines, for the
  // piece that runs it.
  std::vector<std::string> Known(const Item& item) const;

 private:
  vwinputs::Journal* const journal_;
  const bool collect_;
  const std::string path_;
};

}  // namespace vwbatch

#endif
