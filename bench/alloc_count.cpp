// Counts the heap allocations made while the benchmark says it is decoding.
// The filter allocates its reader once per document in VwLocalUp; any
// allocation inside VwStreamRead would make its memory grow with the
// document, which the benchmark reports as a failure.
//
// The executable's malloc family wins over the C library's for every object
// in the process, the filter included; the C library's own entry points do
// the work.
#include "bench/alloc_count.h"

#include <stddef.h>

extern "C" {
void* __libc_malloc(size_t n);
void* __libc_calloc(size_t count, size_t n);
void* __libc_realloc(void* p, size_t n);
void __libc_free(void* p);
}

namespace vwbench {

bool g_countAllocations = false;
uint64_t g_allocations = 0;
uint64_t g_allocatedBytes = 0;

}  // namespace vwbench

namespace {

inline void Note(size_t n) {
  if (vwbench::g_countAllocations) {
    ++vwbench::g_allocations;
    vwbench::g_allocatedBytes += n;
  }
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
#define VWBENCH_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VWBENCH_OWN_ALLOCATOR 1
#endif
#endif

// A sanitizer brings its own allocator, which must not be bypassed; then
// nothing is counted.
#if !defined(VWBENCH_OWN_ALLOCATOR)
extern "C" {

void* malloc(size_t n) noexcept {
  Note(n);
  return __libc_malloc(n);
}

void* calloc(size_t count, size_t n) noexcept {
  Note(count * n);
  return __libc_calloc(count, n);
}

void* realloc(void* p, size_t n) noexcept {
  Note(n);
  return __libc_realloc(p, n);
}

void free(void* p) noexcept { __libc_free(p); }

}  // extern "C"
#endif
