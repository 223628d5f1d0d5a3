/*
 * Opens the filter through the dynamic loader and gathers its entry points in the caller's struct.
 * The handle kept there is what CloseFilter releases, and the pointers beside it are good only
 * until then.
 */
#include "host/kit/loader.h"

#include <dlfcn.h>
#include <string.h>

namespace vwkit {

LoadResult OpenFilter(const char* path, FilterLibrary* lib, const char** why) {
  *lib = FilterLibrary{};
  dlerror();  // a message left from before must not pass for ours
  void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    if (why != nullptr) {
      const char* text = dlerror();
      *why = text != nullptr ? text : "unknown error";
    }
    return LoadResult::kCannotLoad;
  }
  auto* getRtns = reinterpret_cast<GetRtnsFn>(dlsym(handle, "VwGetRtns"));
  if (getRtns == nullptr) {
    // lib is filled only after this check, so a failure leaves it empty.
    dlclose(handle);
    return LoadResult::kNoGetRtns;
  }
  lib->handle = handle;
  lib->getRtns = getRtns;
  lib->identity = static_cast<const VwOverlayIdRecord*>(dlsym(handle, "VwOwOverlayId"));
  lib->dummy = reinterpret_cast<VwRoutine>(dlsym(handle, "SODummy"));
  return LoadResult::kLoaded;
}

void CloseFilter(FilterLibrary* lib) {
  // An empty lib is accepted, so closing the same struct twice releases the handle once.
  if (lib->handle != nullptr) dlclose(lib->handle);
  *lib = FilterLibrary{};
}

void FillRtns(const FilterLibrary& lib, VwRtns* rtns, uint16_t count) {
  memset(rtns, 0, sizeof *rtns);
  lib.getRtns(rtns, count);
}

}  // namespace vwkit
