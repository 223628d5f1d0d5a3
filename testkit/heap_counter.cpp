/*
 * Counts heap calls and the bytes they leave live by feeding each allocation and release to one
 * pair of functions, from sanitizer hooks or from replacements of malloc and its kin. Both
 * functions do nothing unless a window is open. A fixed table remembers block sizes, since a
 * release brings only an address.
 */
#include "testkit/heap_counter.h"

#include <stdlib.h>

#if defined(__SANITIZE_ADDRESS__)
#define VWTEST_SANITIZED_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VWTEST_SANITIZED_HEAP 1
#endif
#endif

#ifdef VWTEST_SANITIZED_HEAP
// The sanitizer allocator's hooks (gcc ships no header for them).
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*onMalloc)(const volatile void* block, size_t size),
    void (*onFree)(const volatile void* block));
#endif

namespace vwtest {
namespace {

// Nothing here may allocate: it runs inside the allocator.
struct Tracked {
  const volatile void* block;
  size_t size;
};
constexpr int kTracked = 256;
Tracked g_tracked[kTracked];
bool g_counting = false;
HeapCounts g_counts;

void Allocated(const volatile void* block, size_t size) {
  if (!g_counting || block == nullptr) return;
  ++g_counts.allocations;
  g_counts.liveBytes += size;
  for (Tracked& t : g_tracked) {
    // A null block marks a free slot, which Released restores for reuse.
    if (t.block == nullptr) {
      t = {block, size};
      return;
    }
  }
}

void Released(const volatile void* block) {
  if (!g_counting || block == nullptr) return;
  ++g_counts.releases;
  for (Tracked& t : g_tracked) {
    if (t.block == block) {
      g_counts.liveBytes -= t.size;
      t = {nullptr, 0};
      return;
    }
  }
}

#ifdef VWTEST_SANITIZED_HEAP
void OnMalloc(const volatile void* block, size_t size) {
  Allocated(block, size);
}
void OnFree(const volatile void* block) {
  Released(block);
}
[[maybe_unused]] const int kHooked = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
#endif

}  // namespace

void HeapCounter::Start() {
  // Live bytes carry over between windows: 100 bytes allocated in one and freed in the next end at
  // 0, with one release counted there.
  const uint64_t live = g_counts.liveBytes;
  g_counts = HeapCounts{};
  g_counts.liveBytes = live;
  g_counting = true;
}

HeapCounts HeapCounter::Stop() {
  g_counting = false;
  return g_counts;
}

void HeapCounter::Forget() {
  for (Tracked& t : g_tracked) t = {nullptr, 0};
  g_counts = HeapCounts{};
}

}  // namespace vwtest

#ifndef VWTEST_SANITIZED_HEAP
// glibc's own entry points, to which the replacements below hand on.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t n, size_t size);
void* __libc_realloc(void* block, size_t size);
void __libc_free(void* block);

void* malloc(size_t size) noexcept {
  void* block = __libc_malloc(size);
  vwtest::Allocated(block, size);
  return block;
}
void* calloc(size_t n, size_t size) noexcept {
  void* block = __libc_calloc(n, size);
  vwtest::Allocated(block, n * size);
  return block;
}
void* realloc(void* old, size_t size) noexcept {
  void* block = __libc_realloc(old, size);
  // A failed realloc leaves the old block live, so null counts as a release only for size 0.
  // Releasing first also matters when the block stays in place: the old entry goes before the same
  // address is entered again.
  if (block != nullptr || size == 0) vwtest::Released(old);
  vwtest::Allocated(block, size);
  return block;
}
void free(void* block) noexcept {
  // Recorded before the real free, while the address cannot yet be handed out again.
  vwtest::Released(block);
  __libc_free(block);
}
}  // extern "C"
#endif
