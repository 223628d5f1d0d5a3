// The inputs a walk opened, kept open for the job that converts them, so
// that each file is looked up and opened once, not once by the walk and
// again by its job. A batch holds no more than a few per job at once,
// whatever the size of its trees: past that, the walk closes what it
// opened and the job opens the file again beneath its root.
#ifndef VUDIR_HOST_BATCH_HELD_INPUTS_H
#define VUDIR_HOST_BATCH_HELD_INPUTS_H

#include <stddef.h>

#include <atomic>

namespace vwbatch {

// One input held open, closed when the item that carries it goes (done,
// or dropped by a batch that stopped).
class HeldInput {
 public:
  HeldInput() = default;
  HeldInput(HeldInput&& other) noexcept;
  HeldInput& operator=(HeldInput&& other) noexcept;
  ~HeldInput() { Close(); }

  // The descriptor, or -1 when nothing is held.
  int Fd() const { return fd_; }
  void Close();

 private:
  friend class HeldInputs;
  HeldInput(int fd, std::atomic<size_t>* count) : fd_(fd), count_(count) {}

  int fd_ = -1;
  std::atomic<size_t>* count_ = nullptr;
};

class HeldInputs {
 public:
  // At most `most` held at once; 0 holds none.
  explicit HeldInputs(size_t most) : most_(most) {}
  // The number a batch of `jobs` holds at most: a few per job, and well
  // inside what the process may have open.
  static size_t For(unsigned jobs);

  // Holds `fd`, or returns nothing held when enough are, and the caller
  // keeps `fd`. Called by one thread (the walk's); released on any.
  HeldInput Hold(int fd);

 private:
  const size_t most_;
  std::atomic<size_t> count_{0};
};

}  // namespace vwbatch

#endif
