// Watches the process heap: every allocation and release while counting is
// on, whoever makes it. Tests keep their own code quiet inside the window,
// so that what is counted is the filter's.
//
//   vwtest::HeapCounter::Start();
//   f.VwStreamRead(reader, proc);
//   const auto counts = vwtest::HeapCounter::Stop();   // counts.allocations == 0
//
// Plain builds replace malloc and friends in the executable (the filter
// binds to them like to any other exported symbol); sanitizer builds use
// the sanitizer allocator's hooks.
#ifndef VUDIR_TESTKIT_HEAP_COUNTER_H
#define VUDIR_TESTKIT_HEAP_COUNTER_H

#include <stddef.h>
#include <stdint.h>

namespace vwtest {

struct HeapCounts {
  int allocations = 0;  // malloc, calloc, and the new block of a realloc
  int releases = 0;     // free, and the old block of a realloc
  // Bytes of the blocks allocated while counting that are still live, over
  // every window since Forget.
  uint64_t liveBytes = 0;
};

class HeapCounter {
 public:
  static void Start();
  static HeapCounts Stop();
  // Forgets the blocks seen so far.
  static void Forget();
};

}  // namespace vwtest

#endif
