// A streamed member's deflate on a thread of its own, so that the
// converting thread makes the next bytes while the last ones are packed:
// a long document then costs about the slower of the two, not their sum.
// The member's Output hands over its full buffers themselves (no copy)
// and goes on in one that was packed, so memory stays the same whatever
// the member's size. The packed bytes come back to the converting thread,
// which writes them: the output is only ever touched there, so a library
// caller's sink is called on the thread that called in, and a write that
// fails is seen where it always was.
#ifndef VUDIR_HOST_CONVERT_WRITERS_DEFLATER_THREAD_H
#define VUDIR_HOST_CONVERT_WRITERS_DEFLATER_THREAD_H

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "host/convert/writers/deflater.h"

namespace vwconvert {

class DeflaterThread {
 public:
  // Where the packed bytes go, in order, on the converting thread; false
  // when they cannot be taken (the output has failed).
  using TakeFn = bool (*)(void* context, std::string_view packed);

  // Deflates through `deflater`, which is the thread's while pieces are
  // under way: the converting thread may use it again only once Drain()
  // or Drop() has returned.
  DeflaterThread(Deflater& deflater, TakeFn take, void* context);
  // Drops what still waits and ends the thread.
  ~DeflaterThread();
  DeflaterThread(const DeflaterThread&) = delete;
  DeflaterThread& operator=(const DeflaterThread&) = delete;

  // Starts the thread; false when none can be had, and the caller deflates
  // on its own thread as before.
  bool Start();
  bool Started() const { return thread_.joinable(); }
  // A new member's stream, its checksum from `crc`; only while idle.
  void Begin(uint32_t crc);
  // Takes the first `size` bytes of `*buffer` by taking the buffer, and
  // leaves one whose bytes were packed in its place (waiting for one if
  // all are under way); what is packed by then is taken first. False
  // once taking or deflate has failed.
  bool Push(std::string* buffer, size_t size);
  // Waits for every piece handed over and takes what it packed: the
  // deflater is idle after it. False when taking or deflate failed (what
  // was still under way is dropped).
  bool Drain();
  // Lets every piece under way go unpacked, and waits until the deflater
  // is idle.
  void Drop();
  // Whether deflate itself failed (not the output), since Begin().
  bool DeflateFailed();
  // The member's checksum over every piece handed over; after Drain().
  uint32_t Crc() const { return crc_; }

 private:
  // Pieces under way at most (of 128 KiB, the Output's buffer): the
  // converting thread fills some while the thread packs the others. The
  // thread is woken once half have come, 1 MiB, so that it is woken once
  // for them all (a wake-up costs the converting thread a system call,
  // and in a virtual machine more); 2 MiB in all keeps a view's memory
  // well within its bound. It deflates them one by one, as they came, so
  // the packed bytes are the same as on one thread.
  static constexpr size_t kPieces = 16, kWakeAfter = 8;
  struct Piece {
    std::string bytes, packed;
    size_t size = 0;  // of `bytes`, those handed over
  };

  void Work();
  static bool Collect(void* packedInto, const char* data, size_t size);
  // Takes what is packed, in order; false as Push.
  bool TakeDone();
  // Waits until the thread has packed more than is taken.
  void WaitForPacked();

  Deflater& deflater_;
  const TakeFn take_;
  void* const context_;
  std::array<Piece, kPieces> pieces_;
  std::mutex mutex_;
  std::condition_variable work_, done_;
  // Pieces counted from the start: handed over (written by the converting
  // thread), packed (by this thread), both under `mutex_`; taken (the
  // converting thread's alone). A piece's place is its count modulo
  // kPieces.
  uint64_t pushed_ = 0, packed_ = 0, taken_ = 0;
  // Under `mutex_`: the thread is to end; to pack what has come however
  // little (the member is ending); to let it go unpacked; deflate failed.
  bool stopping_ = false, draining_ = false, dropping_ = false, failed_ = false;
  uint32_t crc_ = 0;  // this thread's while pieces are under way
  std::thread thread_;
};

}  // namespace vwconvert

#endif
