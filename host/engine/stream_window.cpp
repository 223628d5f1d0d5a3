/*
 * Makes a stream that only runs forward answer reads by offset. Read pulls pieces until the window
 * reaches the offset asked for; when the window has no room for another piece, Pull has Drop let
 * the older half go, and Drop passes what lies at or after the kept place to Spill. An earlier
 * offset is then answered from the spill file, so a place must be kept before its bytes leave the
 * window.
 */
#include "host/engine/stream_window.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "host/engine/anonymous_file.h"
#include "host/io/write_all.h"

namespace vwengine {

StreamWindow::~StreamWindow() {
  if (spillFd_ >= 0) close(spillFd_);
}

bool StreamWindow::Pull() {
  if (ended_) return false;
  if (window_.size() + kPullBytes > kWindowBytes && !Drop(window_.size() / 2)) return false;
  // The window grows by a whole piece before the read and is cut back to what came, so End()
  // counts only bytes really read.
  const size_t had = window_.size();
  window_.resize(had + kPullBytes);
  for (;;) {
    const int64_t n = read_ != nullptr ? read_(context_, window_.data() + had, kPullBytes)
                                       : read(fd_, window_.data() + had, kPullBytes);
    if (n < 0 && read_ == nullptr && errno == EINTR) continue;
    if (n < 0 || static_cast<uint64_t>(n) > kPullBytes) {
      error_ = read_ != nullptr ? "cannot read: the read function failed"
                                : std::string("cannot read: ") + strerror(errno);
      window_.resize(had);
      return false;
    }
    window_.resize(had + static_cast<size_t>(n));
    if (n == 0) ended_ = true;
    return n > 0;
  }
}

bool StreamWindow::Drop(size_t n) {
  if (keep_ && *keep_ < start_ + n) {
    // Kept at 100000 with the window at 0, dropping 524288 bytes spills 424288 from 100000; the
    // next drop starts at 524288, where the spill ends, and is appended.
    const uint64_t from = std::max(*keep_, start_);
    if (!Spill(window_.data() + (from - start_), static_cast<size_t>(start_ + n - from), from)) {
      return false;
    }
  }
  window_.erase(window_.begin(), window_.begin() + static_cast<ptrdiff_t>(n));
  start_ += n;
  return true;
}

bool StreamWindow::Spill(const uint8_t* bytes, size_t n, uint64_t at) {
  if (spillFd_ < 0) {
    spillFd_ = AnonymousFile();
    if (spillFd_ < 0) {
      error_ = std::string("cannot keep the stream in a temporary file: ") + strerror(errno);
      return false;
    }
  }
  // The spill holds one run of bytes; a place kept anew starts it again.
  if (at != spillEnd_ || spillEnd_ == spillStart_) {
    spillStart_ = spillEnd_ = at;
    if (ftruncate(spillFd_, 0) != 0) return false;
  }
  const int error =
      vwio::WriteAllAt(spillFd_, bytes, n, static_cast<off_t>(spillEnd_ - spillStart_));
  if (error != 0) {
    error_ = std::string("cannot keep the stream in a temporary file: ") + strerror(error);
    return false;
  }
  spillEnd_ += n;
  return true;
}

int64_t StreamWindow::Read(uint64_t offset, uint8_t* out, size_t n) {
  if (offset < start_) {
    if (spillFd_ < 0 || offset < spillStart_ || offset >= spillEnd_) {
      error_ = "cannot go back to offset " + std::to_string(offset) + " in a stream";
      return -1;
    }
    // Stops where the spill ends; a caller wanting more asks again at the next offset, as
    // Source::Read does.
    const size_t take = static_cast<size_t>(std::min<uint64_t>(n, spillEnd_ - offset));
    const ssize_t r = pread(spillFd_, out, take, static_cast<off_t>(offset - spillStart_));
    return r < 0 ? -1 : r;
  }
  while (offset >= End()) {
    // Skipping forward: what is passed over may be dropped at once.
    if (!Pull()) return ended_ ? 0 : -1;
  }
  const size_t at = static_cast<size_t>(offset - start_);
  const size_t take = std::min(n, window_.size() - at);
  memcpy(out, window_.data() + at, take);
  return static_cast<int64_t>(take);
}

}  // namespace vwengine
