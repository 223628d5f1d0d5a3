// Closing handles: each closed one keeps its memory among the newest
// closed, so that a use after its close reads a cleared kind rather than
// freed memory. Past them a handle is freed, and a use of it is the
// caller's undefined behaviour, as the header says.
#include <array>

#include "host/api/handles.h"

namespace vwapi {

void Retire(Handle* handle, Handle::Kind kind) noexcept {
  if (!IsOpen(handle, kind) || !handle->Close(kind)) return;
  handle->Release();
  static std::mutex lock;
  static std::array<Handle*, VWHOST_CLOSED_KEPT> closed{};
  static size_t next = 0;
  Handle* oldest = handle;
  {
    std::lock_guard<std::mutex> hold(lock);
    std::swap(oldest, closed[next]);
    next = (next + 1) % closed.size();
  }
  delete oldest;
}

std::string Unusable(const Handle* handle, Handle::Kind kind) {
  struct Words {
    Handle::Kind kind;
    const char* none;
    const char* closed;
  };
  static constexpr Words kWords[] = {
      {Handle::Kind::kFilter, "no filter", "the filter is closed"},
      {Handle::Kind::kOptions, "no options", "the options are freed"},
      {Handle::Kind::kSource, "no source", "the source is closed"},
      {Handle::Kind::kDocument, "no document", "the document is closed"},
  };
  for (const Words& w : kWords) {
    if (w.kind == kind) return handle == nullptr ? w.none : w.closed;
  }
  return "not a handle";
}

Borrowed Borrow(const vwhost_filter* filter, const vwhost_source* source,
                const vwhost_options* options) {
  using Kind = Handle::Kind;
  Borrowed used;
  if (IsOpen(filter, Kind::kFilter)) used.filter = filter->Share();
  if (IsOpen(source, Kind::kSource)) used.input = source->Share();
  static const vwrequest::ConversionRequest kDefaults;
  if (options == nullptr) {
    used.request = &kDefaults;
  } else if (IsOpen(options, Kind::kOptions)) {
    used.request = &options->request;
  }
  // A handle closed between its check and its share has no body left.
  if (!used.filter) {
    used.refused = Unusable(filter, Kind::kFilter);
  } else if (!used.input) {
    used.refused = Unusable(source, Kind::kSource);
  } else if (used.request == nullptr) {
    used.refused = Unusable(options, Kind::kOptions);
  }
  return used;
}

std::string InUse(const Input& input) {
  return input.name + ": the source is in use by another call (one thread at a time)";
}

}  // namespace vwapi
