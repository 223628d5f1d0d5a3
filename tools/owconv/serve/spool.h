// Where a request's body waits for its worker. A memory file (memfd): the
// body is written once into the page cache and the worker reads it from
// there, with nothing of it going to disk. All bodies in memory together
// are held to a budget; a body that does not fit in what is left goes to
// an unnamed file on disk as before, so a flood of large uploads costs
// disk, not the server's memory.
#ifndef VUDIR_TOOLS_OWCONV_SERVE_SPOOL_H
#define VUDIR_TOOLS_OWCONV_SERVE_SPOOL_H

#include <stdint.h>

#include <atomic>

namespace owserve {

// What all bodies held in memory may take at once.
inline constexpr uint64_t kMemorySpoolBudget = uint64_t{256} << 20;

class SpoolBudget {
 public:
  explicit SpoolBudget(uint64_t bytes) : left_(bytes) {}
  // Takes `bytes` from what is left; false, taking nothing, if they do
  // not fit.
  bool Reserve(uint64_t bytes);
  void Release(uint64_t bytes) { left_ += bytes; }
  uint64_t Left() const { return left_; }

 private:
  std::atomic<uint64_t> left_;
};

// A body's spool file, and what it holds of the budget.
struct Spool {
  int fd = -1;
  uint64_t reserved = 0;  // 0: on disk
};

// A spool for a body of at most `most` bytes: in memory if `most` fits
// in `budget`, otherwise on disk; fd -1 with errno set if neither opens.
Spool OpenSpool(SpoolBudget* budget, uint64_t most);

}  // namespace owserve

#endif
