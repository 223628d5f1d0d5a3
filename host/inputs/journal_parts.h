// Journal parts: each task of a distributed run (python/owconv/dask.py)
// writes its own records, whole and durable, beside the journal as
// JOURNAL.part-RUN-TASK (RUN the client's run id in hex, TASK the task's
// number), because the client that appends them to the journal may never
// see the task's result: its scheduler lost, the client killed. Opening
// the journal merges them, so that a rerun converts only what is missing.
#ifndef VUDIR_HOST_INPUTS_JOURNAL_PARTS_H
#define VUDIR_HOST_INPUTS_JOURNAL_PARTS_H

#include <stddef.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vwinputs {

class Journal;

// A part is one task's records, a few hundred bytes an input: one larger
// is not a part, and is not read into memory.
constexpr size_t kMaxJournalPartBytes = 64 << 20;

// Whether `name` (a directory entry) is the name of a part of the
// journal whose file name is `journal`.
bool IsJournalPartName(std::string_view journal, std::string_view name);

// What a merge left alone or dropped: (who, what), said as warnings.
using JournalWarnings = std::vector<std::pair<std::string, std::string>>;

// Takes into `journal` (opened and read from `path`, and held for this
// run) the record lines of each part beside it whose header line is
// `header`, appends them to its file, synced, and removes the part. A
// part of another batch, a damaged one, one that is not a regular file
// or is too large is left alone, with a warning; so is one whose records
// cannot be appended. A merged part's lines that are not records are
// dropped with a warning: their inputs are converted again.
JournalWarnings MergeJournalParts(const std::string& path, const nlohmann::json& header,
                                  Journal* journal);

}  // namespace vwinputs

#endif
