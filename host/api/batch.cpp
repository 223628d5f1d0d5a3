// Batches over trees and archives in pieces: owconv -r's own walk, naming
// and journal, behind two calls that a distributed run spreads out.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/api/handles.h"
#include "host/batch/command_line.h"
#include "host/batch/tree_batch.h"

namespace {

// owconv's options from the caller's arguments (those after the program
// name); VWHOST_BAD_ARGUMENT, reported, when they are not a tree batch.
vwhost_status ParseBatch(int argc, const char* const* argv, owconv::Options* options,
                         vwhost_result* result) {
  if (argc < 0 || (argc > 0 && argv == nullptr)) {
    return vwapi::BadArgument(result, "no arguments");
  }
  std::vector<std::string> words{"owconv"};
  for (int i = 0; i < argc; ++i) {
    if (argv[i] == nullptr) {
      return vwapi::BadArgument(result, "an argument is NULL");
    }
    words.emplace_back(argv[i]);
  }
  std::vector<char*> pointers;
  for (std::string& w : words) pointers.push_back(w.data());
  pointers.push_back(nullptr);
  try {
    *options = owconv::ParseCommandLine(static_cast<int>(words.size()), pointers.data());
  } catch (const owconv::UsageError& e) {
    return vwapi::BadArgument(result, e.Message());
  }
  if (!options->tree.Walks() || options->output.empty()) {
    return vwapi::BadArgument(result,
                              "not a batch over a tree: give -r (or --journal) and -o DIRECTORY");
  }
  return VWHOST_OK;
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
  vwhost_status Finish(const std::string& why, vwhost_result* result) const {
    if (!why.empty()) {
      // A diagnostic line, without its newline.
      return vwapi::Report(result, VWHOST_BAD_ARGUMENT, why.substr(0, why.size() - 1));
    }
    if (stopped) return vwapi::Report(result, VWHOST_WRITE_FAILED, "the write callback stopped");
    return vwapi::Ok(result);
  }
};

}  // namespace

extern "C" {

VWHOST_API vwhost_status vwhost_batch_plan(int argc, const char* const* argv, vwhost_write_fn write,
                                           void* opaque, vwhost_result* result) {
  return vwapi::Guarded(result, [&] {
    if (write == nullptr) return vwapi::BadArgument(result, "no write callback");
    owconv::Options options;
    if (const vwhost_status s = ParseBatch(argc, argv, &options, result); s != VWHOST_OK) return s;
    Lines lines{write, opaque};
    return lines.Finish(owconv::PlanTreeBatch(options, lines.Sink()), result);
  });
}

VWHOST_API vwhost_status vwhost_batch_run(vwhost_filter* filter, int argc, const char* const* argv,
                                          const char* items, size_t size, vwhost_write_fn write,
                                          void* opaque, vwhost_result* result) {
  return vwapi::Guarded(result, [&] {
    if (filter == nullptr || write == nullptr || (items == nullptr && size > 0)) {
      return vwapi::BadArgument(result, "a NULL filter, items or write callback");
    }
    owconv::Options options;
    if (const vwhost_status s = ParseBatch(argc, argv, &options, result); s != VWHOST_OK) return s;
    Lines lines{write, opaque};
    try {
      return lines.Finish(owconv::RunPlannedItems(*filter->filter, options,
                                                  std::string_view(items, size), lines.Sink()),
                          result);
    } catch (const nlohmann::json::exception&) {
      return vwapi::BadArgument(result, "the items are not lines of vwhost_batch_plan");
    }
  });
}

VWHOST_API vwhost_status vwhost_batch_finish(int argc, const char* const* argv,
                                             vwhost_result* result) {
  return vwapi::Guarded(result, [&] {
    owconv::Options options;
    if (const vwhost_status s = ParseBatch(argc, argv, &options, result); s != VWHOST_OK) return s;
    owconv::FinishTreeBatch(options);
    return vwapi::Ok(result);
  });
}

}  // extern "C"
