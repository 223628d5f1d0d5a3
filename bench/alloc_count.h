// Heap allocations seen while g_countAllocations is set.
#ifndef VUDIR_BENCH_ALLOC_COUNT_H
#define VUDIR_BENCH_ALLOC_COUNT_H

#include <stdint.h>

namespace vwbench {

extern bool g_countAllocations;
extern uint64_t g_allocations;
extern uint64_t g_allocatedBytes;

// Counts the allocations made during its lifetime.
class AllocationWatch {
 public:
  AllocationWatch() : count0_(g_allocations), bytes0_(g_allocatedBytes) {
    g_countAllocations = true;
  }
  ~AllocationWatch() { g_countAllocations = false; }
  uint64_t Count() const { return g_allocations - count0_; }
  uint64_t Bytes() const { return g_allocatedBytes - bytes0_; }

 private:
  uint64_t count0_, bytes0_;
};

}  // namespace vwbench

#endif
