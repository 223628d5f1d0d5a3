// Sources: the four ways a document reaches the library.
#include <stdlib.h>

#include "host/api/handles.h"

namespace {

// A read callback's bytes as the stream window asks for them.
int64_t ReadThrough(void* context, void* buffer, size_t size) {
  auto* source = static_cast<vwhost_source*>(context);
  const ptrdiff_t n = source->read(source->opaque, buffer, size);
  return n < 0 || static_cast<size_t>(n) > size ? -1 : static_cast<int64_t>(n);
}

vwhost_source* Made(vwhost_source* source, std::unique_ptr<vwhost::Source> made,
                    const std::string& error, vwhost_result* result) {
  std::unique_ptr<vwhost_source> owner(source);
  if (!made) {
    vwapi::Report(result, VWHOST_READ_FAILED, owner->name + ": " + error);
    return nullptr;
  }
  owner->source = std::move(made);
  return owner.release();
}

}  // namespace

extern "C" {

vwhost_source* vwhost_source_path(const char* path, vwhost_result* result) {
  return vwapi::GuardedNew<vwhost_source>(result, [&]() -> vwhost_source* {
    if (path == nullptr) {
      vwapi::BadArgument(result, "no path");
      return nullptr;
    }
    std::string error;
    auto made = vwhost::Source::Open(path, &error);
    return Made(new vwhost_source{{}, path}, std::move(made), error, result);
  });
}

vwhost_source* vwhost_source_fd(int fd, vwhost_result* result) {
  return vwapi::GuardedNew<vwhost_source>(result, [&]() -> vwhost_source* {
    if (fd < 0) {
      vwapi::BadArgument(result, "no file descriptor");
      return nullptr;
    }
    std::string error;
    auto made = vwhost::Source::FromFd(fd, &error);
    return Made(new vwhost_source{{}, "descriptor " + std::to_string(fd)}, std::move(made), error,
                result);
  });
}

vwhost_source* vwhost_source_memory(const void* data, size_t size, vwhost_result* result) {
  return vwapi::GuardedNew<vwhost_source>(result, [&]() -> vwhost_source* {
    if (data == nullptr && size > 0) {
      vwapi::BadArgument(result, "no data");
      return nullptr;
    }
    if (size == 0) {
      vwapi::Report(result, VWHOST_READ_FAILED, "memory: is empty");
      return nullptr;
    }
    return new vwhost_source{vwhost::Source::FromView(static_cast<const uint8_t*>(data), size),
                             "memory"};
  });
}

vwhost_source* vwhost_source_callback(vwhost_read_fn read, void* opaque, vwhost_result* result) {
  return vwapi::GuardedNew<vwhost_source>(result, [&]() -> vwhost_source* {
    if (read == nullptr) {
      vwapi::BadArgument(result, "no read function");
      return nullptr;
    }
    // The window reads through the handle, so it must exist first.
    auto* source = new vwhost_source{{}, "stream", read, opaque};
    std::string error;
    auto made = vwhost::Source::FromReader(&ReadThrough, source, &error);
    return Made(source, std::move(made), error, result);
  });
}

void vwhost_source_close(vwhost_source* source) {
  delete source;
}

}  // extern "C"
