// What the C API's opaque handles hold, and the rules every entry point
// follows: a result filled on every path, and no exception let out.
#ifndef VUDIR_HOST_API_HANDLES_H
#define VUDIR_HOST_API_HANDLES_H

#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "host/api/vwhost.h"
#include "host/convert/convert.h"
#include "host/engine/filter.h"
#include "host/engine/source.h"

struct vwhost_filter {
  std::unique_ptr<vwhost::Filter> filter;
};

struct vwhost_options {
  owconv::Settings settings;
};

struct vwhost_source {
  std::unique_ptr<vwhost::Source> source;
  std::string name;  // what HTML and JSON call the document
  vwhost_read_fn read = nullptr;
  void* opaque = nullptr;
  bool read_on = false;  // a stream that a conversion has begun
};

namespace vwapi {

// The defaults every NULL options stands for.
const owconv::Settings& DefaultSettings();

vwhost_status Report(vwhost_result* result, vwhost_status status, std::string_view message,
                     uint64_t offset = 0);
inline vwhost_status Ok(vwhost_result* result) {
  return Report(result, VWHOST_OK, {});
}
inline vwhost_status BadArgument(vwhost_result* result, std::string_view message) {
  return Report(result, VWHOST_BAD_ARGUMENT, message);
}

// Runs an entry point's body, turning any exception into a status.
template <class Body>
vwhost_status Guarded(vwhost_result* result, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return Report(result, VWHOST_NO_MEMORY, "out of memory");
  } catch (const std::exception& e) {
    return Report(result, VWHOST_INTERNAL_ERROR, e.what());
  } catch (...) {
    return Report(result, VWHOST_INTERNAL_ERROR, "unexpected failure");
  }
}

// The same for one that makes a handle: null on failure.
template <class Handle, class Body>
Handle* GuardedNew(vwhost_result* result, Body&& body) noexcept {
  Handle* made = nullptr;
  Guarded(result, [&] {
    made = body();
    return made != nullptr ? Ok(result) : VWHOST_OK;
  });
  return made;
}

}  // namespace vwapi

#endif
