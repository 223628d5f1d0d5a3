#include "host/convert/writers/deflater_thread.h"

#include <pthread.h>
#include <signal.h>

#include <system_error>

namespace vwconvert {

DeflaterThread::DeflaterThread(Deflater& deflater, Output& out) : deflater_(deflater), out_(out) {}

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
  made_ = 0;
}

void DeflaterThread::Work() {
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
        crc_ = Deflater::Crc(crc_, p.bytes.data(), p.size);
        made = deflater_.Run(p.bytes.data(), p.size, false, out_, &made_);
      }
      lock.lock();
      if (!made) failed_ = true;
      ++packed_;
      done_.notify_one();
    }
  }
}

bool DeflaterThread::WaitForPacked(uint64_t count) {
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this, count] { return packed_ > count || failed_; });
  return !failed_;
}

bool DeflaterThread::Push(std::string* buffer, size_t size) {
  // Every place is under way when the oldest is not yet packed, and the
  // thread was woken for them.
  if (pushed_ >= kPieces && !WaitForPacked(pushed_ - kPieces)) return false;
  Piece& p = pieces_[pushed_ % kPieces];
  p.bytes.swap(*buffer);
  p.size = size;
  // The Output goes on in a buffer as large as the one it handed over, as
  // it would in its own: once a piece larger than its buffer has grown it,
  // the pieces after are cut as on one thread.
  if (buffer->size() < p.bytes.size()) buffer->resize(p.bytes.size());
  bool wake;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failed_) return false;
    ++pushed_;
    wake = pushed_ - packed_ >= kWakeAfter;
  }
  if (wake) work_.notify_one();
  return true;
}

bool DeflaterThread::Drain() {
  std::unique_lock<std::mutex> lock(mutex_);
  draining_ = true;
  work_.notify_one();
  done_.wait(lock, [this] { return packed_ == pushed_; });
  draining_ = false;
  return !failed_;
}

void DeflaterThread::Drop() {
  std::unique_lock<std::mutex> lock(mutex_);
  dropping_ = draining_ = true;
  work_.notify_one();
  done_.wait(lock, [this] { return packed_ == pushed_; });
  dropping_ = draining_ = false;
}

bool DeflaterThread::Failed() {
  std::lock_guard<std::mutex> lock(mutex_);
  return failed_;
}

}  // namespace vwconvert
