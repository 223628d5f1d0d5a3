// Where a batch's journal may lie: never on one of the batch's inputs,
// nor where one of its outputs goes, since the batch would convert the
// journal or rename an output over it, and a later run would take the
// wreck for its journal.
#ifndef VUDIR_HOST_BATCH_JOURNAL_PLACE_H
#define VUDIR_HOST_BATCH_JOURNAL_PLACE_H

#include <string>
#include <vector>

#include "batch_options.h"

namespace owconv {

// `path` made absolute, with every link and "." or ".." resolved as far
// as it exists: the same for every spelling of a place, and for a place
// before it is made and after.
std::string AbsolutePath(const std::string& path);

// The names under the output directory `dir` (as given, "DST/a/b.txt")
// that reach the journal: by its own name, and through a link it is;
// none when it lies outside.
std::vector<std::string> JournalAsOutputs(const Options& options, const std::string& dir);

// Why the journal may not be the one the options name: it is one of the
// inputs named, or an input of the batch would be converted into its
// name; empty when it may be. Looks only at the directories that name
// would be written from, so it costs nothing beside the walk.
std::string JournalClash(const Options& options, const std::string& dir);

}  // namespace owconv

#endif
