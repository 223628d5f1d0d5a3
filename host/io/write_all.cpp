/*
 * One loop serves both calls: each passes a lambda around its system call, and the loop tells it
 * how much is already done. The capped writer adds a running count on top.
 */
#include "write_all.h"

#include <errno.h>
#include <unistd.h>

namespace vwio {

namespace {

template <typename Write>
int Loop(const void* data, size_t size, Write write) {
  const char* p = static_cast<const char*>(data);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(p + done, size - done, done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    done += static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace

int WriteAll(int fd, const void* data, size_t size) {
  return Loop(data, size, [fd](const char* p, size_t n, size_t) { return write(fd, p, n); });
}

int WriteAllAt(int fd, const void* data, size_t size, off_t offset) {
  return Loop(data, size, [fd, offset](const char* p, size_t n, size_t done) {
    // pwrite does not move the descriptor's position, so the offset advances here: 100 bytes into
    // a write at 4096, the next goes to 4196.
    return pwrite(fd, p, n, offset + static_cast<off_t>(done));
  });
}

int CappedWriter::Write(const void* data, size_t size) {
  // Subtracting cannot wrap, since written_ never passes cap_. With a cap of 10 and 8 written, a
  // size of 3 is refused whole.
  if (size > cap_ - written_) return EFBIG;
  const int error = WriteAll(fd_, data, size);
  if (error == 0) written_ += size;
  return error;
}

}  // namespace vwio
