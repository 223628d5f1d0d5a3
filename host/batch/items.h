// What a batch is made of, whatever its inputs came from (a list of
// files, a walk of trees, the lines of a plan): items, each done on
// some job and said in the inputs' order, with what it came to.
#ifndef VUDIR_HOST_BATCH_ITEMS_H
#define VUDIR_HOST_BATCH_ITEMS_H

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "held_inputs.h"
#include "host/inputs/walk.h"

namespace vwbatch {

// What a batch's inputs came to, as its summary counts them.
struct Tally {
  uint64_t converted = 0, failed = 0, skipped = 0;

  void Add(const Tally& t) {
    converted += t.converted;
    failed += t.failed;
    skipped += t.skipped;
  }
};

// One input (a file, or an archive and its members), reported once done.
struct Item {
  vwinputs::Found found;  // a list's input: its path only
  bool archive = false;
  // A walk's: its output's name beneath the output directory; a list's:
  // the file it is written to, empty for standard output.
  std::string output;
  uint64_t bytes = 0;  // of the input, for the progress line
  HeldInput input;     // the walk's descriptor of it, when it kept one
  Tally tally;
  std::vector<std::pair<std::string, std::string>> messages;  // who, what
  // Journal lines it carries in pieces: those the plan knew of it, and
  // those the run made.
  std::vector<std::string> records;
  // For standard output, when it must wait its turn: what to write there.
  std::string held;
  bool done = false;

  void Say(const std::string& who, const std::string& what) { messages.emplace_back(who, what); }
};

}  // namespace vwbatch

#endif
