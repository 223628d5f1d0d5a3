/*
 * Buffers output in a string whose whole length is writable room, with pos_ marking how much of it
 * is used. Put and its siblings call Make when room runs out; Make flushes to the descriptor or
 * callback first, and grows the string if that is not enough or there is no destination. The first
 * error sticks, and later flushes discard their bytes.
 */
#include "host/convert/output.h"

#include <errno.h>

#include "host/io/write_all.h"

namespace vwconvert {

namespace {

constexpr size_t kBlock = Output::kBlockBytes;

// A thread converts one document after another; each takes the buffer the
// last one left, so a batch allocates (and maps) no buffer per document.
thread_local std::string t_spare;

}  // namespace

Output::Output() {
  store_.swap(t_spare);
  Reset(0);
}

Output::Output(int fd) : fd_(fd) {
  store_.swap(t_spare);
  Reset(0);
}

Output::Output(WriteFn write, void* context) : write_(write), context_(context) {
  store_.swap(t_spare);
  Reset(0);
}

Output::Output(HandFn hand, void* context) : hand_(hand), context_(context) {
  store_.swap(t_spare);
  Reset(0);
}

Output::~Output() {
  // A buffer that grew past kBlock is freed instead, so one large document does not pin its memory
  // to the thread.
  if (store_.size() == kBlock && t_spare.empty()) t_spare.swap(store_);
}

Output& Output::operator=(Output&& other) noexcept {
  const size_t used = static_cast<size_t>(other.pos_ - other.store_.data());
  store_ = std::move(other.store_);
  pos_ = store_.data() + used;
  end_ = store_.data() + store_.size();
  fd_ = other.fd_;
  write_ = other.write_;
  hand_ = other.hand_;
  context_ = other.context_;
  error_ = other.error_;
  other.store_.clear();
  other.pos_ = other.end_ = other.store_.data();
  other.fd_ = -1;
  other.write_ = nullptr;
  other.hand_ = nullptr;
  return *this;
}

void Output::Reset(size_t keep) {
  store_.resize(store_.size() < kBlock ? kBlock : store_.size());
  pos_ = store_.data() + keep;
  end_ = store_.data() + store_.size();
}

bool Output::Flush() {
  if (hand_ != nullptr) {
    const size_t n = static_cast<size_t>(pos_ - store_.data());
    // The callback may swap in a buffer of another size, so Reset must restore the minimum length
    // and recompute both pointers.
    if (error_ == 0 && n > 0 && !hand_(context_, &store_, n)) error_ = EIO;
    Reset(0);
    return error_ == 0;
  }
  if (write_ != nullptr) {
    const size_t n = static_cast<size_t>(pos_ - store_.data());
    if (error_ == 0 && n > 0 && !write_(context_, store_.data(), n)) error_ = EIO;
    pos_ = store_.data();
    return error_ == 0;
  }
  if (fd_ < 0) return error_ == 0;
  if (error_ == 0)
    error_ = vwio::WriteAll(fd_, store_.data(), static_cast<size_t>(pos_ - store_.data()));
  pos_ = store_.data();
  return error_ == 0;
}

void Output::Make(size_t n) {
  if (fd_ >= 0 || write_ != nullptr || hand_ != nullptr) {
    Flush();
    if (Room() >= n) return;
  }
  // Kept text grows by doubling; a write-through buffer only for a piece
  // larger than itself.
  const size_t used = static_cast<size_t>(pos_ - store_.data());
  // With 131072 bytes, 131000 used and 200 wanted, one doubling to 262144 suffices.
  size_t size = store_.size();
  while (size - used < n) size *= 2;
  store_.resize(size);
  Reset(used);
}

std::string Output::Take() {
  const size_t used = static_cast<size_t>(pos_ - store_.data());
  std::string text = std::move(store_);
  // Cuts off the unused room, which would otherwise end up in the text.
  text.resize(used);
  store_.clear();
  Reset(0);
  return text;
}

}  // namespace vwconvert
