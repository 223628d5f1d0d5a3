// A batch over trees and archives (-r, --journal): the walk's items (see
// tree_items.h) through the batch's one scheduler and reporter, so the
// batch starts at once, its memory does not grow with the number of
// files, each input's messages are said in walk order whatever the
// number of jobs, and the summary counts converted, failed and skipped
// inputs, those a journal finds done included, so a rerun ends with the
// summary of an uninterrupted run.
#ifndef VUDIR_HOST_BATCH_TREE_BATCH_H
#define VUDIR_HOST_BATCH_TREE_BATCH_H

#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "batch_options.h"
#include "host/engine/filter.h"
#include "items.h"

namespace vwbatch {

// Returns the exit status.
int RunTreeBatch(const vwengine::Filter& filter, const Options& options);

// The same batch in pieces, for running on other machines: the walk and
// the judgements it makes alone (which file is an archive, which output
// another input already takes) here, the conversions wherever its items
// are sent (the C library's batch says them as lines).

// Why a batch in pieces cannot start: owconv's diagnostic line and the
// status it would end with; `said` empty when it can.
struct Refusal {
  std::string said;
  int status = 0;
};

// Makes the output directory and starts the journal as RunTreeBatch does,
// says what opening the journal dropped or left alone (`warn`, a
// diagnostic line each), then hands every item of the walk to `onItem`,
// in its order, none done but those the walk settled; one not done
// carries the journal's records of it. With `held`, the journal's
// descriptor, which holds its lock until the caller closes it, so that
// no other run takes the journal while the pieces run; -1 without a
// journal.
Refusal PlanTreeBatch(const Options& options, const std::function<void(const std::string&)>& warn,
                      const std::function<void(const Item&)>& onItem, int* held = nullptr);

// Does `items` (some of PlanTreeBatch's, in order, read back) and hands
// each to `onDone` once done, in order, the journal's new records in it.
// The journal's file is not read, nor written: the items carry what it
// knew of each. Refuses, before anything is made, an item that is not
// the walk's; throws std::invalid_argument for a record that is none.
Refusal RunPlannedItems(const vwengine::Filter& filter, const Options& options,
                        std::vector<std::unique_ptr<Item>> items,
                        const std::function<void(const Item&)>& onDone);

// What a piece that walks its own sources came to: each input's
// messages, diagnostic lines in the walk's order, and the tally and
// bytes of its inputs.
struct PieceSummary {
  std::string messages;
  Tally tally;
  uint64_t bytes = 0;
};

// Walks the sources and converts what the walk meets, as one piece of a
// batch in pieces (outputs as RunPlannedItems writes them), with no
// journal: a piece needs no plan of its own, nor lines read back, where
// it walks a directory whole. The output directory, made if it is
// missing, goes again when the walk found nothing to convert, as the
// whole walk makes it only for an input to write there.
Refusal RunTreePiece(const vwengine::Filter& filter, const Options& options, PieceSummary* summary);

// Removes the temporary files that lost pieces left anywhere under the
// output directory: for when every piece has run and nothing writes there.
void FinishTreeBatch(const Options& options);

}  // namespace vwbatch

#endif
