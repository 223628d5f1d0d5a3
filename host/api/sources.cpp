// Sources: the four ways a document reaches the library.
#include <stdlib.h>

#include "host/api/handles.h"

namespace {

// A read callback's bytes as the stream window asks for them.
int64_t ReadThrough(void* context, void* buffer, size_t size) {
  auto* input = static_cast<vwapi::Input*>(context);
  const ptrdiff_t n = input->read(input->opaque, buffer, size);
  return n < 0 || static_cast<size_t>(n) > size ? -1 : static_cast<int64_t>(n);
}

// A new handle for the document `name`; its source is set by the caller.
std::unique_ptr<vwhost_source> Named(std::string name) {
  auto handle = std::make_unique<vwhost_source>();
  handle->input->name = std::move(name);
  return handle;
}

vwhost_source* Made(std::unique_ptr<vwhost_source> handle, std::unique_ptr<vwengine::Source> made,
                    const std::string& error, vwhost_result* result) {
  if (!made) {
    vwapi::Report(result, VWHOST_READ_FAILED, handle->input->name + ": " + error);
    return nullptr;
  }
  handle->input->source = std::move(made);
  return handle.release();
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
    auto made = vwengine::Source::Open(path, &error);
    return Made(Named(path), std::move(made), error, result);
  });
}

vwhost_source* vwhost_source_fd(int fd, vwhost_result* result) {
  return vwapi::GuardedNew<vwhost_source>(result, [&]() -> vwhost_source* {
    if (fd < 0) {
      vwapi::BadArgument(result, "no file descriptor");
      return nullptr;
    }
    std::string error;
    auto made = vwengine::Source::FromFd(fd, &error);
    return Made(Named("descriptor " + std::to_string(fd)), std::move(made), error, result);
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
    std::unique_ptr<vwhost_source> handle = Named("memory");
    handle->input->source = vwengine::Source::FromView(static_cast<const uint8_t*>(data), size);
    return handle.release();
  });
}

vwhost_source* vwhost_source_callback(vwhost_read_fn read, void* opaque, vwhost_result* result) {
  return vwapi::GuardedNew<vwhost_source>(result, [&]() -> vwhost_source* {
    if (read == nullptr) {
      vwapi::BadArgument(result, "no read function");
      return nullptr;
    }
    // The window reads through the input, so it must exist first; the
    // input, not the handle, since a document may outlive the handle.
    std::unique_ptr<vwhost_source> handle = Named("stream");
    handle->input->read = read;
    handle->input->opaque = opaque;
    std::string error;
    auto made = vwengine::Source::FromReader(&ReadThrough, handle->input.get(), &error);
    return Made(std::move(handle), std::move(made), error, result);
  });
}

void vwhost_source_close(vwhost_source* source) {
  vwapi::Retire(source, vwapi::Handle::Kind::kSource);
}

}  // extern "C"
