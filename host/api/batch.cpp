// Batches over trees and archives in pieces: owconv -r's own walk, naming
// and journal, behind two calls that a distributed run spreads out.
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "command_line.h"
#include "host/api/handles.h"
#include "host/batch/exit_status.h"
#include "host/batch/tree_batch.h"

namespace {

// owconv's options from the caller's arguments (those after the program
// name); empty, or why they are not a tree batch.
std::string ParseBatch(int argc, const char* const* argv, owconv::Options* options) {
  if (argc < 0 || (argc > 0 && argv == nullptr)) return "no arguments";
  std::vector<std::string> words{"owconv"};
  for (int i = 0; i < argc; ++i) {
    if (argv[i] == nullptr) return "an argument is NULL";
    words.emplace_back(argv[i]);
  }
  std::vector<char*> pointers;
  for (std::string& w : words) pointers.push_back(w.data());
  pointers.push_back(nullptr);
  try {
    *options = owconv::ParseCommandLine(static_cast<int>(words.size()), pointers.data());
  } catch (const owconv::UsageError& e) {
    return e.Message();
  }
  if (!options->tree.Walks() || options->output.empty()) {
    return "not a batch over a tree: give -r (or --journal) and -o DIRECTORY";
  }
  return "";
}

// Hands lines to the caller's callback until it asks to stop.
struct Lines {
  vwhost_write_fn write;
  void* opaque;
  bool stopped = false;

  owconv::LineSink Sink() {
    return [this](const std::string& line) {
      if (!stopped) stopped = write(opaque, line.data(), line.size()) != 0;
    };
  }
  // A refusal as one last line, whole: `result` holds only so much of it,
  // and a caller that says it as owconv would needs all of it.
  vwhost_status Refuse(const std::string& said, int status, bool usage, vwhost_result* result) {
    Sink()(nlohmann::json{{"error", said}, {"status", status}, {"usage", usage}}.dump(
               -1, ' ', false, nlohmann::json::error_handler_t::replace) +
           "\n");
    // A diagnostic line, without its newline.
    return vwapi::Report(result, VWHOST_BAD_ARGUMENT, said.substr(0, said.size() - 1));
  }
  vwhost_status Finish(const owconv::Refusal& refusal, vwhost_result* result) {
    if (!refusal.said.empty()) return Refuse(refusal.said, refusal.status, false, result);
    if (stopped) return vwapi::Report(result, VWHOST_WRITE_FAILED, "the write callback stopped");
    return vwapi::Ok(result);
  }
  // The arguments' refusal, as owconv says wrong usage (without its hint
  // at --help, which is for the caller to give).
  vwhost_status Parse(int argc, const char* const* argv, owconv::Options* options,
                      vwhost_result* result) {
    const std::string why = ParseBatch(argc, argv, options);
    return why.empty() ? vwapi::Ok(result)
                       : Refuse("owconv: " + why + "\n", owconv::kUsage, true, result);
  }
};

}  // namespace

extern "C" {

VWHOST_API vwhost_status vwhost_batch_plan(int argc, const char* const* argv, vwhost_write_fn write,
                                           void* opaque, vwhost_result* result) {
  return vwhost_batch_plan_held(argc, argv, nullptr, write, opaque, result);
}

VWHOST_API vwhost_status vwhost_batch_plan_held(int argc, const char* const* argv, int* journal,
                                                vwhost_write_fn write, void* opaque,
                                                vwhost_result* result) {
  if (journal) *journal = -1;
  return vwapi::Guarded(result, [&] {
    if (write == nullptr) return vwapi::BadArgument(result, "no write callback");
    owconv::Options options;
    Lines lines{write, opaque};
    if (const vwhost_status s = lines.Parse(argc, argv, &options, result); s != VWHOST_OK) return s;
    int held = -1;
    const vwhost_status s = lines.Finish(
        owconv::PlanTreeBatch(options, lines.Sink(), journal ? &held : nullptr), result);
    // A plan the caller stopped is no run: its journal is let go.
    if (s != VWHOST_OK && held >= 0) {
      close(held);
    } else if (journal) {
      *journal = held;
    }
    return s;
  });
}

VWHOST_API vwhost_status vwhost_batch_run(vwhost_filter* filter, int argc, const char* const* argv,
                                          const char* items, size_t size, vwhost_write_fn write,
                                          void* opaque, vwhost_result* result) {
  return vwapi::Guarded(result, [&] {
    if (write == nullptr || (items == nullptr && size > 0)) {
      return vwapi::BadArgument(result, "a NULL items or write callback");
    }
    if (!vwapi::IsOpen(filter, vwapi::Handle::Kind::kFilter)) {
      return vwapi::BadArgument(result, vwapi::Unusable(filter, vwapi::Handle::Kind::kFilter));
    }
    // Held for the run: a close meanwhile unloads the filter only after it.
    const std::shared_ptr<vwhost::Filter> loaded = filter->Share();
    if (!loaded) {
      return vwapi::BadArgument(result, vwapi::Unusable(filter, vwapi::Handle::Kind::kFilter));
    }
    owconv::Options options;
    Lines lines{write, opaque};
    if (const vwhost_status s = lines.Parse(argc, argv, &options, result); s != VWHOST_OK) return s;
    const auto notPlanned = [&] {
      return lines.Refuse("owconv: the items are not lines of vwhost_batch_plan\n", owconv::kUsage,
                          false, result);
    };
    try {
      return lines.Finish(
          owconv::RunPlannedItems(*loaded, options, std::string_view(items, size), lines.Sink()),
          result);
    } catch (const nlohmann::json::exception&) {
      return notPlanned();
    } catch (const std::invalid_argument&) {  // a record that is not one
      return notPlanned();
    }
  });
}

VWHOST_API vwhost_status vwhost_batch_finish(int argc, const char* const* argv,
                                             vwhost_result* result) {
  return vwapi::Guarded(result, [&] {
    owconv::Options options;
    if (const std::string why = ParseBatch(argc, argv, &options); !why.empty()) {
      return vwapi::BadArgument(result, why);
    }
    owconv::FinishTreeBatch(options);
    return vwapi::Ok(result);
  });
}

}  // extern "C"
