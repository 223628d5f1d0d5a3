/*
 * Takes over bytes gathered in memory_, filing them in an anonymous file on Overflow, and replays
 * them in order through MoveTo: the file first, then what memory still holds. An error sticks in
 * error_, so later overflows discard their bytes. MoveTo reports it through errno and resets the
 * state for reuse.
 */
#include "spill.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "host/engine/anonymous_file.h"

namespace owconv {

namespace {

// Pieces small enough that a write-through Output never grows for them.
constexpr size_t kCopyBytes = size_t{64} << 10;

}  // namespace

Spill::~Spill() {
  if (fd_ >= 0) close(fd_);
}

void Spill::Overflow() {
  if (error_ != 0) {
    memory_.clear();
    return;
  }
  if (fd_ < 0 && (fd_ = vwhost::AnonymousFile()) < 0) {
    error_ = errno;
    memory_.clear();
    return;
  }
  const char* p = memory_.data();
  size_t left = memory_.size();
  while (left > 0) {
    // Writing at filed_, not at the descriptor's position, lets a file kept after MoveTo be
    // overwritten from 0.
    const ssize_t n = pwrite(fd_, p, left, static_cast<off_t>(filed_));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = n < 0 ? errno : EIO;
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
    filed_ += static_cast<uint64_t>(n);
  }
  memory_.clear();
}

bool Spill::MoveTo(Output& out) {
  char piece[kCopyBytes];
  for (uint64_t at = 0; error_ == 0 && at < filed_;) {
    const ssize_t n = pread(fd_, piece, sizeof piece, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    // Reaching the file's end before filed_ counts as EIO.
    if (n <= 0) {
      error_ = n < 0 ? errno : EIO;
      break;
    }
    out.Put(std::string_view(piece, static_cast<size_t>(n)));
    at += static_cast<uint64_t>(n);
  }
  for (size_t at = 0; at < memory_.size(); at += kCopyBytes) {
    out.Put(std::string_view(memory_).substr(at, kCopyBytes));
  }
  memory_.clear();
  filed_ = 0;
  const int error = error_;
  error_ = 0;
  errno = error;
  return error == 0;
}

}  // namespace owconv
