// Handle-based host memory: a handle names a block, locking it gives the
// block's address. Handles are never reused, so a stale handle fails
// instead of reaching another block.
#include <stdint.h>
#include <stdlib.h>

#include <mutex>
#include <unordered_map>

#include "frame/host_services.h"

namespace {

struct Block {
  void* address;
  uint32_t locks;
};

struct Heap {
  std::mutex mutex;
  std::unordered_map<uint64_t, Block> blocks;
  uint64_t nextHandle = 0x1000;  // far from small integers a caller might confuse with handles
};

Heap& TheHeap() {
  static Heap heap;
  return heap;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) uint64_t SYSNativeAlloc(uint32_t size) {
  void* address = calloc(1, size == 0 ? 1 : size);
  if (address == nullptr) return 0;
  Heap& heap = TheHeap();
  std::lock_guard<std::mutex> hold(heap.mutex);
  const uint64_t handle = heap.nextHandle++;
  heap.blocks.emplace(handle, Block{address, 0});
  return handle;
}

__attribute__((visibility("default"))) void* SYSNativeLock(uint64_t handle) {
  Heap& heap = TheHeap();
  std::lock_guard<std::mutex> hold(heap.mutex);
  auto it = heap.blocks.find(handle);
  if (it == heap.blocks.end()) return nullptr;
  ++it->second.locks;
  return it->second.address;
}

__attribute__((visibility("default"))) int32_t SYSNativeUnlock(uint64_t handle) {
  Heap& heap = TheHeap();
  std::lock_guard<std::mutex> hold(heap.mutex);
  auto it = heap.blocks.find(handle);
  if (it == heap.blocks.end() || it->second.locks == 0) return -1;
  --it->second.locks;
  return 0;
}

__attribute__((visibility("default"))) int32_t SYSNativeFree(uint64_t handle) {
  void* address = nullptr;
  {
    Heap& heap = TheHeap();
    std::lock_guard<std::mutex> hold(heap.mutex);
    auto it = heap.blocks.find(handle);
    if (it == heap.blocks.end()) return -1;
    address = it->second.address;
    heap.blocks.erase(it);
  }
  free(address);
  return 0;
}

// Ours, for hosts and tests: how many blocks are allocated and not freed.
__attribute__((visibility("default"))) uint32_t SYSNativeLiveBlocks(void) {
  Heap& heap = TheHeap();
  std::lock_guard<std::mutex> hold(heap.mutex);
  return static_cast<uint32_t>(heap.blocks.size());
}

}  // extern "C"
