/*
 * Hands the spill's bytes back in order: the file holds the earlier ones, memory the later. The
 * first error stays in error_, and filing then drops bytes until a drain reports and clears it.
 */
#include "host/convert/spill.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "host/engine/anonymous_file.h"
#include "host/io/write_all.h"

namespace vwconvert {

Spill::~Spill() {
  if (fd_ >= 0) close(fd_);
}

void Spill::File(const char* p, size_t left) {
  if (error_ == 0 && fd_ < 0 && (fd_ = vwengine::AnonymousFile()) < 0) error_ = errno;
  if (error_ != 0) return;
  // Writing at filed_, not at the file's own position, lets a drained spill reuse the open file
  // from offset 0.
  error_ = vwio::WriteAllAt(fd_, p, left, static_cast<off_t>(filed_));
  if (error_ == 0) filed_ += left;
}

void Spill::Overflow() {
  File(memory_.get(), used_);
  used_ = 0;
}

void Spill::PutAfterOverflow(std::string_view text) {
  Overflow();
  // Exactly kMemoryBytes still fits the emptied memory; one byte more goes straight to the file.
  if (text.size() > kMemoryBytes) {
    File(text.data(), text.size());
  } else {
    memcpy(memory_.get(), text.data(), text.size());
    used_ = text.size();
  }
}

void Spill::CopyHeldTo(size_t from, Output& out) const {
  for (size_t at = from; at < used_; at += kCopyBytes) {
    out.Put(
        std::string_view(memory_.get() + at, used_ - at < kCopyBytes ? used_ - at : kCopyBytes));
  }
}

bool Spill::MoveFiledTo(Output& out) {
  return Drain([&out](std::string_view piece) { out.Put(piece); });
}

bool Spill::DrainThrough(void (*take)(void*, std::string_view), void* context) {
  char piece[kCopyBytes];
  for (uint64_t at = 0; error_ == 0 && at < filed_;) {
    const ssize_t n = pread(fd_, piece, sizeof piece, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    // A read of 0 before filed_ bytes sets no errno, so it becomes EIO.
    if (n <= 0) {
      error_ = n < 0 ? errno : EIO;
      break;
    }
    take(context, std::string_view(piece, static_cast<size_t>(n)));
    at += static_cast<uint64_t>(n);
  }
  // Runs even after an error, so `take` may have seen output with a gap when this returns false.
  for (size_t at = 0; at < used_; at += kCopyBytes) {
    take(context,
         std::string_view(memory_.get() + at, used_ - at < kCopyBytes ? used_ - at : kCopyBytes));
  }
  used_ = 0;
  filed_ = 0;
  const int error = error_;
  error_ = 0;
  errno = error;
  return error == 0;
}

}  // namespace vwconvert
