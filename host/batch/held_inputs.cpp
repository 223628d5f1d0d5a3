#include "held_inputs.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace vwbatch {

namespace {

// Per job: the items a job takes at once from a directory and as many
// again queued behind them.
constexpr size_t kHeldPerJob = 32;

}  // namespace

HeldInput::HeldInput(HeldInput&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), count_(std::exchange(other.count_, nullptr)) {}

HeldInput& HeldInput::operator=(HeldInput&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    count_ = std::exchange(other.count_, nullptr);
  }
  return *this;
}

void HeldInput::Close() {
  if (fd_ < 0) return;
  close(fd_);
  fd_ = -1;
  count_->fetch_sub(1, std::memory_order_relaxed);
  count_ = nullptr;
}

size_t HeldInputs::For(unsigned jobs) {
  // A quarter of the descriptors the process may open: the jobs' own
  // outputs, archives and the journal need the rest.
  struct rlimit limit;
  size_t room = 256;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    room = static_cast<size_t>(limit.rlim_cur) / 4;
  }
  return std::min(room, std::max(jobs, 1u) * kHeldPerJob);
}

HeldInput HeldInputs::Hold(int fd) {
  if (count_.load(std::memory_order_relaxed) >= most_) return {};
  count_.fetch_add(1, std::memory_order_relaxed);
  return HeldInput(fd, &count_);
}

}  // namespace vwbatch
