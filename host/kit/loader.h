// Loading the filter library as a host engine does: dlopen, then the
// names a host uses before it has an instance. Nothing here checks what
// the library says about itself; that is each host's own policy.
//
//   vwkit::FilterLibrary lib;
//   const char* why = nullptr;
//   if (vwkit::OpenFilter(path, &lib, &why) != vwkit::LoadResult::kLoaded) ...
//   VwRtns rtns;
//   vwkit::FillRtns(lib, &rtns);
//
// Relies on: the dynamic loader only. Guarantees: no allocation of its own
// (dlopen's are the loader's), no exceptions, and after a failure nothing
// stays loaded.
#ifndef VUDIR_HOST_KIT_LOADER_H
#define VUDIR_HOST_KIT_LOADER_H

#include <stdint.h>

#include "frame/vudir_ev.h"

namespace vwkit {

using GetRtnsFn = void (*)(VwRtns* rtns, uint16_t count);

struct FilterLibrary {
  void* handle = nullptr;
  GetRtnsFn getRtns = nullptr;
  const VwOverlayIdRecord* identity = nullptr;  // VwOwOverlayId, null when not exported
  VwRoutine dummy = nullptr;                    // SODummy, null when not exported
};

enum class LoadResult {
  kLoaded,
  kCannotLoad,  // dlopen failed
  kNoGetRtns,   // loaded, but not a filter: nothing to start from
};

// Loads `path` with RTLD_NOW | RTLD_LOCAL, so that a missing service fails
// here rather than in the middle of a document, and no other library binds
// to the filter's names. For kCannotLoad, `*why` (when `why` is not null)
// is the loader's message, valid until this thread's next dl* call.
LoadResult OpenFilter(const char* path, FilterLibrary* lib, const char** why);

// Unloads a library that OpenFilter loaded and leaves `lib` empty.
void CloseFilter(FilterLibrary* lib);

// The entry table as VwGetRtns writes it for `count`, over a table cleared
// first: a slot VwGetRtns leaves alone is null, never stale.
void FillRtns(const FilterLibrary& lib, VwRtns* rtns, uint16_t count = VW_RTNS_SLOTS);

}  // namespace vwkit

#endif
