// Writing every byte to a descriptor: the one loop every output, spill,
// journal and relay of the host goes through, so that all of them treat a
// short write, a signal and a write that takes nothing the same way.
#ifndef VUDIR_HOST_IO_WRITE_ALL_H
#define VUDIR_HOST_IO_WRITE_ALL_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <string_view>

namespace vwio {

// Writes all `size` bytes of `data` to `fd`, again after a signal or a
// short write. 0 when all are written, else the errno of the failure. A
// write that takes nothing of a non-empty buffer fails with EIO: the
// kernel says that only when it will go on saying it, and retrying would
// spin for ever.
int WriteAll(int fd, const void* data, size_t size);
inline int WriteAll(int fd, std::string_view data) {
  return WriteAll(fd, data.data(), data.size());
}

// The same at `offset`, for a file written in place (pwrite).
int WriteAllAt(int fd, const void* data, size_t size, off_t offset);

// A writer over a descriptor that takes at most `cap` bytes in all: what
// would go past it is not written, and the write fails with EFBIG, so a
// bounded answer or output stops at its limit and says so.
class CappedWriter {
 public:
  CappedWriter(int fd, uint64_t cap) : fd_(fd), cap_(cap) {}
  // 0, or the errno of the failure (EFBIG past the cap).
  int Write(const void* data, size_t size);
  uint64_t Written() const { return written_; }

 private:
  int fd_;
  uint64_t cap_;
  uint64_t written_ = 0;
};

}  // namespace vwio

#endif
