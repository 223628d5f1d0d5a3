// Batches over trees and archives in pieces: owconv -r's own walk, naming
// and journal, behind calls that a distributed run spreads out, asked for
// with a batch handle and an options handle.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/api/batch_lines.h"
#include "host/api/handles.h"
#include "host/api/records.h"
#include "host/batch/batch_fields.h"
#include "host/batch/batch_options.h"
#include "host/batch/exit_status.h"
#include "host/batch/reporter.h"
#include "host/batch/tree_batch.h"
#include "host/request/request.h"

struct vwhost_batch final : vwapi::Handle {
  vwhost_batch() : Handle(Kind::kBatch) { request.outputIsDirectory = true; }
  // Its sources, output directory and own settings; the conversion's
  // come with each call.
  vwbatch::Options request;
  void Release() noexcept override { request = {}; }
};

namespace {

using Sink = std::function<void(const std::string&)>;

// The batch that `batch` and `options` ask for; empty, or why it is not
// one over trees, in owconv's words.
std::string BatchOf(const vwhost_batch* batch, const vwhost_options* options,
                    vwbatch::Options* request) {
  *request = batch->request;
  request->settings = options == nullptr ? vwrequest::ConversionRequest() : options->request;
  if (!request->tree.Walks() || request->output.empty()) {
    return "not a batch over trees: set \"recursive\" (or \"journal\") and an output directory";
  }
  if (request->inputs.empty()) return "no input files";
  if (std::string why = vwbatch::CheckTreeFields(request->tree, request->output, request->inputs);
      !why.empty()) {
    return why;
  }
  if (const std::optional<vwrequest::Check> check = vwrequest::CheckRequest(request->settings)) {
    return check->field == "format" ? check->why
                                    : "--" + std::string(check->field) + " " + check->why;
  }
  if (request->settings.from) return "--from names a place in one document; give one input";
  return "";
}

// Why the handles cannot be used; empty when they can.
std::string Unusable(const vwhost_batch* batch, const vwhost_options* options) {
  if (!vwapi::IsOpen(batch, vwapi::Handle::Kind::kBatch)) {
    return vwapi::Unusable(batch, vwapi::Handle::Kind::kBatch);
  }
  if (options != nullptr && !vwapi::IsOpen(options, vwapi::Handle::Kind::kOptions)) {
    return vwapi::Unusable(options, vwapi::Handle::Kind::kOptions);
  }
  return "";
}

// Why the handles of a call that converts cannot be used; empty when
// they can, with the filter held in `loaded`.
std::string Unusable(vwhost_filter* filter, const vwhost_batch* batch,
                     const vwhost_options* options, std::shared_ptr<vwengine::Filter>* loaded) {
  if (!vwapi::IsOpen(filter, vwapi::Handle::Kind::kFilter)) {
    return vwapi::Unusable(filter, vwapi::Handle::Kind::kFilter);
  }
  if (std::string why = Unusable(batch, options); !why.empty()) return why;
  *loaded = filter->Share();
  return *loaded ? "" : vwapi::Unusable(filter, vwapi::Handle::Kind::kFilter);
}

// Hands lines to the caller's callback until it asks to stop.
struct Lines {
  vwhost_write_fn write;
  void* opaque;
  bool stopped = false;

  Sink Take() {
    return [this](const std::string& line) {
      if (!stopped) stopped = write(opaque, line.data(), line.size()) != 0;
    };
  }
  // A refusal as one last line, whole: `result` holds only so much of it,
  // and a caller that says it as owconv would needs all of it.
  vwhost_status Refuse(const std::string& said, int status, bool usage, vwhost_result* result) {
    Take()(vwapi::RefusalLine(said, status, usage));
    // A diagnostic line, without its newline.
    return vwapi::Report(result, VWHOST_BAD_ARGUMENT, said.substr(0, said.size() - 1));
  }
  vwhost_status Finish(const vwbatch::Refusal& refusal, vwhost_result* result) {
    if (!refusal.said.empty()) return Refuse(refusal.said, refusal.status, false, result);
    if (stopped) return vwapi::Report(result, VWHOST_WRITE_FAILED, "the write callback stopped");
    return vwapi::Ok(result);
  }
  // The handles' batch, or its refusal as owconv says wrong usage
  // (without its hint at --help, which is for the caller to give).
  vwhost_status Ask(const vwhost_batch* batch, const vwhost_options* options,
                    vwbatch::Options* request, vwhost_result* result) {
    const std::string why = BatchOf(batch, options, request);
    return why.empty() ? vwapi::Ok(result)
                       : Refuse("owconv: " + why + "\n", vwbatch::kUsage, true, result);
  }
};

// The lines of a call that converts with a filter, the batch it asks for
// and the filter, held for the call: a close meanwhile unloads it only
// after it.
struct Conversion : Lines {
  Conversion(vwhost_write_fn write, void* opaque) : Lines{write, opaque} {}

  std::shared_ptr<vwengine::Filter> loaded;
  vwbatch::Options request;

  vwhost_status Start(vwhost_filter* filter, const vwhost_batch* batch,
                      const vwhost_options* options, vwhost_result* result) {
    if (const std::string why = Unusable(filter, batch, options, &loaded); !why.empty()) {
      return vwapi::BadArgument(result, why);
    }
    return Ask(batch, options, &request, result);
  }
};

// `text` into the caller's `line` of `size` bytes, as snprintf does.
size_t Copied(const std::string& text, char* line, size_t size) {
  if (line != nullptr && size > 0) {
    const size_t n = text.size() < size ? text.size() : size - 1;
    memcpy(line, text.data(), n);
    line[n] = '\0';
  }
  return text.size();
}

// The caller's counts as this version's record: NULL and fields its
// version lacks are 0.
vwhost_batch_counts CountsOf(const vwhost_batch_counts* counts) {
  if (counts == nullptr) return VWHOST_BATCH_COUNTS_INIT;
  return vwapi::CopyIn<vwhost_batch_counts>(counts);
}

vwbatch::Tally TallyOf(const vwhost_batch_counts& counts) {
  return vwbatch::Tally{counts.converted, counts.failed, counts.skipped};
}

}  // namespace

extern "C" {

VWHOST_API vwhost_batch* vwhost_batch_new(void) {
  return vwapi::GuardedNew<vwhost_batch>(nullptr, [] { return new vwhost_batch; });
}

VWHOST_API void vwhost_batch_free(vwhost_batch* batch) {
  vwapi::Retire(batch, vwapi::Handle::Kind::kBatch);
}

VWHOST_API vwhost_status vwhost_batch_add_source(vwhost_batch* batch, const char* path,
                                                 vwhost_result* result) {
  return vwapi::Guarded(result, [&] {
    if (const std::string why = Unusable(batch, nullptr); !why.empty()) {
      return vwapi::BadArgument(result, why);
    }
    if (path == nullptr) return vwapi::BadArgument(result, "no source");
    batch->request.inputs.emplace_back(path);
    return vwapi::Ok(result);
  });
}

VWHOST_API vwhost_status vwhost_batch_set_output(vwhost_batch* batch, const char* directory,
                                                 vwhost_result* result) {
  return vwapi::Guarded(result, [&] {
    if (const std::string why = Unusable(batch, nullptr); !why.empty()) {
      return vwapi::BadArgument(result, why);
    }
    if (directory == nullptr) return vwapi::BadArgument(result, "no output directory");
    batch->request.output = directory;
    return vwapi::Ok(result);
  });
}

VWHOST_API vwhost_status vwhost_batch_set(vwhost_batch* batch, const char* name, const char* value,
                                          vwhost_result* result) {
  return vwapi::Guarded(result, [&] {
    if (const std::string why = Unusable(batch, nullptr); !why.empty()) {
      return vwapi::BadArgument(result, why);
    }
    if (name == nullptr) return vwapi::BadArgument(result, "no setting named");
    vwbatch::Options changed = batch->request;
    const std::string why = vwbatch::SetBatchField(&changed, name, value ? value : "");
    if (!why.empty()) return vwapi::BadArgument(result, why);
    batch->request = std::move(changed);
    return vwapi::Ok(result);
  });
}

VWHOST_API vwhost_status vwhost_batch_plan(const vwhost_batch* batch, const vwhost_options* options,
                                           int* journal, vwhost_write_fn write, void* opaque,
                                           vwhost_result* result) {
  if (journal) *journal = -1;
  return vwapi::Guarded(result, [&] {
    if (write == nullptr) return vwapi::BadArgument(result, "no write callback");
    if (const std::string why = Unusable(batch, options); !why.empty()) {
      return vwapi::BadArgument(result, why);
    }
    vwbatch::Options request;
    Lines lines{write, opaque};
    if (const vwhost_status s = lines.Ask(batch, options, &request, result); s != VWHOST_OK) {
      return s;
    }
    int held = -1;
    const Sink sink = lines.Take();
    const bool journaled = !request.tree.journal.empty();
    const vwhost_status s =
        lines.Finish(vwbatch::PlanTreeBatch(
                         request, [&](const std::string& said) { sink(vwapi::WarningLine(said)); },
                         [&](const vwbatch::Item& item) { sink(vwapi::PlanLine(item, journaled)); },
                         journal ? &held : nullptr),
                     result);
    // A plan the caller stopped is no run: its journal is let go.
    if (s != VWHOST_OK && held >= 0) {
      close(held);
    } else if (journal) {
      *journal = held;
    }
    return s;
  });
}

VWHOST_API vwhost_status vwhost_batch_run(vwhost_filter* filter, const vwhost_batch* batch,
                                          const vwhost_options* options, const char* items,
                                          size_t size, vwhost_write_fn write, void* opaque,
                                          vwhost_result* result) {
  return vwapi::Guarded(result, [&] {
    if (write == nullptr || (items == nullptr && size > 0)) {
      return vwapi::BadArgument(result, "a NULL items or write callback");
    }
    Conversion lines(write, opaque);
    if (const vwhost_status s = lines.Start(filter, batch, options, result); s != VWHOST_OK) {
      return s;
    }
    const vwbatch::Options& request = lines.request;
    const auto notPlanned = [&] {
      return lines.Refuse("owconv: the items are not lines of vwhost_batch_plan\n", vwbatch::kUsage,
                          false, result);
    };
    try {
      std::vector<nlohmann::json> settled;
      std::vector<std::unique_ptr<vwbatch::Item>> read =
          vwapi::ReadPlanLines(std::string_view(items, size), &settled);
      const Sink sink = lines.Take();
      size_t next = 0;
      return lines.Finish(vwbatch::RunPlannedItems(*lines.loaded, request, std::move(read),
                                                   [&](const vwbatch::Item& item) {
                                                     sink(vwapi::ResultLine(item, settled[next++]));
                                                   }),
                          result);
    } catch (const nlohmann::json::exception&) {
      return notPlanned();
    } catch (const std::invalid_argument&) {  // a record that is not one
      return notPlanned();
    }
  });
}

VWHOST_API vwhost_status vwhost_batch_run_tree(vwhost_filter* filter, const vwhost_batch* batch,
                                               const vwhost_options* options,
                                               vwhost_batch_counts* counts, vwhost_write_fn write,
                                               void* opaque, vwhost_result* result) {
  return vwapi::Guarded(result, [&] {
    if (write == nullptr || counts == nullptr) {
      return vwapi::BadArgument(result, "a NULL counts or write callback");
    }
    if (vwapi::SizeOf(counts) < vwapi::kBatchCountsFirstSize) {
      return vwapi::BadArgument(result, "counts: struct_size is too small");
    }
    Conversion lines(write, opaque);
    if (const vwhost_status s = lines.Start(filter, batch, options, result); s != VWHOST_OK) {
      return s;
    }
    const vwbatch::Options& request = lines.request;
    // Its records would need what the journal knows of every input the
    // walk meets, which only the plan reads.
    if (!request.tree.journal.empty()) {
      return lines.Refuse("owconv: a batch with a journal is planned, then run in pieces\n",
                          vwbatch::kUsage, true, result);
    }
    vwbatch::PieceSummary summary;
    const vwbatch::Refusal refusal = vwbatch::RunTreePiece(*lines.loaded, request, &summary);
    if (refusal.said.empty() && !summary.messages.empty()) lines.Take()(summary.messages);
    vwhost_batch_counts full = VWHOST_BATCH_COUNTS_INIT;
    full.converted = summary.tally.converted;
    full.failed = summary.tally.failed;
    full.skipped = summary.tally.skipped;
    full.bytes = summary.bytes;
    vwapi::CopyOut(full, counts, vwapi::kBatchCountsFirstSize);
    return lines.Finish(refusal, result);
  });
}

VWHOST_API vwhost_status vwhost_batch_finish(const vwhost_batch* batch, vwhost_result* result) {
  return vwapi::Guarded(result, [&] {
    if (const std::string why = Unusable(batch, nullptr); !why.empty()) {
      return vwapi::BadArgument(result, why);
    }
    vwbatch::Options request;
    if (const std::string why = BatchOf(batch, nullptr, &request); !why.empty()) {
      return vwapi::BadArgument(result, why);
    }
    vwbatch::FinishTreeBatch(request);
    return vwapi::Ok(result);
  });
}

VWHOST_API size_t vwhost_batch_progress_line(const vwhost_batch_counts* counts, double seconds,
                                             char* line, size_t size) {
  try {
    const vwhost_batch_counts c = CountsOf(counts);
    return Copied(vwbatch::ProgressLine({c.converted, c.failed, c.skipped, c.bytes}, seconds), line,
                  size);
  } catch (...) {  // out of memory
    return Copied("", line, size);
  }
}

VWHOST_API size_t vwhost_batch_summary_line(const vwhost_batch_counts* counts, char* line,
                                            size_t size) {
  try {
    return Copied(vwbatch::SummaryLine(TallyOf(CountsOf(counts)), true), line, size);
  } catch (...) {  // out of memory
    return Copied("", line, size);
  }
}

}  // extern "C"
