#include "host/convert/writers/deflater_thread.h"

#include <pthread.h>
#include <signal.h>

#include <system_error>

namespace vwconvert {

DeflaterThread::DeflaterThread(Deflater& deflater, TakeFn take, void* context)
    : deflater_(deflater), take_(take), context_(context) {}

DeflaterThread::~DeflaterThread() {
  if (!Started()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_.notify_one();
  thread_.join();
}

bool DeflaterThread::Start() {
  // The thread takes no signals: a handler (the batch's, removing its
  // temporary files) runs on a thread of the conversion, as it did before
  // there were two, and a server's sigwait still gets every one.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  try {
    thread_ = std::thread(&DeflaterThread::Work, this);
  } catch (const std::system_error&) {
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return Started();
}

void DeflaterThread::Begin(uint32_t crc) {
  std::lock_guard<std::mutex> lock(mutex_);
  failed_ = false;
  crc_ = crc;
}

// The thread's Output hands what it packs to the piece's own buffer.
bool DeflaterThread::Collect(void* packedInto, const char* data, size_t size) {
  (*static_cast<std::string**>(packedInto))->append(data, size);
  return true;
}

void DeflaterThread::Work() {
  std::string* packedInto = nullptr;
  Output packed(&DeflaterThread::Collect, &packedInto);
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    work_.wait(lock, [this] {
      return stopping_ || pushed_ - packed_ >= kWakeAfter || (draining_ && packed_ < pushed_);
    });
    if (stopping_) return;
    while (packed_ < pushed_ && !stopping_) {
      Piece& p = pieces_[packed_ % kPieces];
      const bool skip = failed_ || dropping_;
      lock.unlock();
      bool made = true;
      if (!skip) {
        p.packed.clear();
        packedInto = &p.packed;
        crc_ = Deflater::Crc(crc_, p.bytes.data(), p.size);
        uint64_t size = 0;
        made = deflater_.Run(p.bytes.data(), p.size, false, packed, &size) && packed.Flush();
      }
      lock.lock();
      if (!made) failed_ = true;
      ++packed_;
      done_.notify_one();
    }
  }
}

bool DeflaterThread::TakeDone() {
  uint64_t packed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failed_) return false;
    packed = packed_;
  }
  for (; taken_ < packed; ++taken_) {
    if (!take_(context_, pieces_[taken_ % kPieces].packed)) return false;
  }
  return true;
}

void DeflaterThread::WaitForPacked() {
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return packed_ > taken_; });
}

bool DeflaterThread::Push(std::string* buffer, size_t size) {
  while (true) {
    if (!TakeDone()) return false;
    if (pushed_ - taken_ < kPieces) break;
    // Every place is under way, and the thread was woken for them.
    WaitForPacked();
  }
  Piece& p = pieces_[pushed_ % kPieces];
  p.bytes.swap(*buffer);
  p.size = size;
  bool wake;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++pushed_;
    wake = pushed_ - packed_ >= kWakeAfter;
  }
  if (wake) work_.notify_one();
  return true;
}

bool DeflaterThread::Drain() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    draining_ = true;
  }
  work_.notify_one();
  bool drained = true;
  while (true) {
    if (!TakeDone()) {
      drained = false;
      break;
    }
    if (taken_ == pushed_) break;
    WaitForPacked();
  }
  if (!drained) Drop();
  std::lock_guard<std::mutex> lock(mutex_);
  draining_ = false;
  return drained;
}

void DeflaterThread::Drop() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    dropping_ = draining_ = true;
    work_.notify_one();
    done_.wait(lock, [this] { return packed_ == pushed_; });
    dropping_ = draining_ = false;
  }
  taken_ = pushed_;
}

bool DeflaterThread::DeflateFailed() {
  std::lock_guard<std::mutex> lock(mutex_);
  return failed_;
}

}  // namespace vwconvert
