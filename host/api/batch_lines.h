// The lines of the C library's batch in pieces: each item of a plan as
// one JSON object, read back by the pieces, and what each item came to.
// A name is bytes, not text: each byte goes into a line as the code point
// of its value, so that any name comes back whole.
#ifndef VUDIR_HOST_API_BATCH_LINES_H
#define VUDIR_HOST_API_BATCH_LINES_H

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "host/batch/items.h"

namespace vwapi {

// An item of the plan: {"path", "name", "relative", "size", "mtime_s",
// "mtime_ns", "archive", "output", "done"}, with "messages" and "tally"
// for one the walk settled, "records" for one with a journal.
std::string PlanLine(const vwbatch::Item& item, bool journal);
// What opening the journal warned of (a diagnostic line), as a line of
// its own that names no item.
std::string WarningLine(const std::string& said);
// A refusal, said whole as owconv would, with its exit status.
std::string RefusalLine(const std::string& said, int status, bool usage);

// The items of plan lines, in order; `settled` gets what the plan said
// of each one the walk settled (null for the others). Throws
// nlohmann::json::exception or std::invalid_argument for lines that are
// not a plan's.
std::vector<std::unique_ptr<vwbatch::Item>> ReadPlanLines(std::string_view lines,
                                                          std::vector<nlohmann::json>* settled);

// What an item came to: {"messages": [diagnostic lines], "tally":
// {"converted", "failed", "skipped"}, "journal": [record lines]}; for one
// the walk settled, what the plan said of it.
std::string ResultLine(const vwbatch::Item& item, const nlohmann::json& settled);

}  // namespace vwapi

#endif
