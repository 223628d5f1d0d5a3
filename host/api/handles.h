// What the C API's opaque handles hold, and the rules every entry point
// follows: a result filled on every path, no exception let out, and a
// handle checked for being an open one of its kind before it is used.
#ifndef VUDIR_HOST_API_HANDLES_H
#define VUDIR_HOST_API_HANDLES_H

#include <stdint.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>

#include "host/api/vwhost.h"
#include "host/convert/convert.h"
#include "host/engine/filter.h"
#include "host/engine/source.h"
#include "host/request/request.h"

namespace vwapi {

// What every handle begins with: its kind while it is open, cleared at its
// close. A closed handle's memory stays the library's for a while (see
// Retire), so a use after the close finds the cleared kind and is refused
// instead of reaching freed memory; so is a handle of one kind passed as
// another.
class Handle {
 public:
  enum class Kind : uint32_t {
    kClosed = 0,
    kFilter = 0x76774631,  // unlikely in memory that is not a handle
    kOptions,
    kSource,
    kDocument,
    kBatch,
  };

  explicit Handle(Kind kind) : kind_(kind) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  virtual ~Handle() = default;

  bool Is(Kind kind) const noexcept { return kind_.load(std::memory_order_acquire) == kind; }
  // Clears the kind; false when it was not `kind`, so that of two closes,
  // even at once, one alone goes on.
  bool Close(Kind kind) noexcept {
    return kind_.compare_exchange_strong(kind, Kind::kClosed, std::memory_order_acq_rel);
  }
  // Lets go of what the handle holds, at its close; the rest waits.
  virtual void Release() noexcept = 0;

 private:
  std::atomic<Kind> kind_;
};

// Closes `handle` when it is an open one of `kind`: releases what it holds
// and frees the oldest of the VWHOST_CLOSED_KEPT closed handles in its
// place. Anything else (NULL, a second close) is left alone.
void Retire(Handle* handle, Handle::Kind kind) noexcept;

// Whether `handle` is an open one of the kind; false for NULL.
inline bool IsOpen(const Handle* handle, Handle::Kind kind) noexcept {
  return handle != nullptr && handle->Is(kind);
}

// Why a handle of `kind` cannot be used: "no filter" for NULL, "the
// filter is closed" for one that is not open.
std::string Unusable(const Handle* handle, Handle::Kind kind);

// A body that a handle shares with the calls and documents using it, so
// that closing the handle while they run only ends the handle: the body
// goes with the last of them.
template <class Body>
std::shared_ptr<Body> ShareOf(std::mutex& lock, const std::shared_ptr<Body>& body) {
  std::lock_guard<std::mutex> hold(lock);
  return body;
}
template <class Body>
void DropShare(std::mutex& lock, std::shared_ptr<Body>& body) noexcept {
  std::shared_ptr<Body> gone;
  std::lock_guard<std::mutex> hold(lock);
  gone.swap(body);
}

// One call's claim on something used by one thread at a time: a second
// call while it is held, from another thread or from a callback, is
// refused instead of racing.
class Claim {
 public:
  explicit Claim(std::atomic<bool>& busy) noexcept
      : busy_(busy), held_(!busy.exchange(true, std::memory_order_acquire)) {}
  Claim(const Claim&) = delete;
  Claim& operator=(const Claim&) = delete;
  ~Claim() {
    if (held_) busy_.store(false, std::memory_order_release);
  }
  bool Held() const { return held_; }

 private:
  std::atomic<bool>& busy_;
  bool held_;
};

// A document's bytes, as its handle and the documents reading them share
// them.
struct Input {
  std::unique_ptr<vwengine::Source> source;
  std::string name;  // what HTML and JSON call the document
  vwhost_read_fn read = nullptr;
  void* opaque = nullptr;
  bool readOn = false;             // a stream that a conversion has begun
  std::atomic<bool> busy = false;  // a call is reading it
};

// The message for an input that another call is reading.
std::string InUse(const Input& input);

}  // namespace vwapi

struct vwhost_filter final : vwapi::Handle {
  explicit vwhost_filter(std::shared_ptr<vwengine::Filter> loaded)
      : Handle(Kind::kFilter), filter(std::move(loaded)) {}
  // Null once closed; a call takes its share through Share.
  std::shared_ptr<vwengine::Filter> filter;
  std::shared_ptr<vwengine::Filter> Share() const { return vwapi::ShareOf(sharing, filter); }
  void Release() noexcept override { vwapi::DropShare(sharing, filter); }
  mutable std::mutex sharing;
};

struct vwhost_options final : vwapi::Handle {
  vwhost_options() : Handle(Kind::kOptions) {}
  vwrequest::ConversionRequest request;
  void Release() noexcept override { request.fonts.clear(); }
};

struct vwhost_source final : vwapi::Handle {
  vwhost_source() : Handle(Kind::kSource), input(std::make_shared<vwapi::Input>()) {}
  // Null once closed; a call takes its share through Share.
  std::shared_ptr<vwapi::Input> input;
  std::shared_ptr<vwapi::Input> Share() const { return vwapi::ShareOf(sharing, input); }
  void Release() noexcept override { vwapi::DropShare(sharing, input); }
  mutable std::mutex sharing;
};

namespace vwapi {

// What a call works with: shares of its filter and input, so that a close
// on another thread only ends the handles, and the request (that of
// NULL options is the default one); `refused` says why there are none.
struct Borrowed {
  std::shared_ptr<vwengine::Filter> filter;
  std::shared_ptr<Input> input;
  const vwrequest::ConversionRequest* request = nullptr;
  std::string refused;
};
Borrowed Borrow(const vwhost_filter* filter, const vwhost_source* source,
                const vwhost_options* options);

vwhost_status Report(vwhost_result* result, vwhost_status status, std::string_view message,
                     uint64_t offset = 0);
// The one place a conversion's ending becomes a status.
vwhost_status StatusOf(vwrequest::Ending ending);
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
template <class Made, class Body>
Made* GuardedNew(vwhost_result* result, Body&& body) noexcept {
  Made* made = nullptr;
  Guarded(result, [&] {
    made = body();
    return made != nullptr ? Ok(result) : VWHOST_OK;
  });
  return made;
}

}  // namespace vwapi

#endif
