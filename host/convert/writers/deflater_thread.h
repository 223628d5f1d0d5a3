// A streamed member's deflate on a thread of its own, so that the
// converting thread makes the next bytes while the last ones are packed:
// a long document then costs about the slower of the two, not their sum.
// The member's Output hands over its full buffers themselves (no copy)
// and goes on in one that was packed, so memory stays the same whatever
// the member's size. The thread writes what it packs into the package's
// Output exactly as the converting thread did (the same pieces, the same
// room left in the same buffer: deflate packs differently in other room),
// so the package is the same byte for byte; the converting thread does not
// touch that Output while pieces are under way. An Output that calls a
// function is not given to it: a library caller's sink expects to be
// called on the thread that called in.
#ifndef VUDIR_HOST_CONVERT_WRITERS_DEFLATER_THREAD_H
#define VUDIR_HOST_CONVERT_WRITERS_DEFLATER_THREAD_H

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "host/convert/writers/deflater.h"

namespace vwconvert {

class DeflaterThread {
 public:
  // Deflates through `deflater` into `out`, both the thread's while
  // pieces are under way: the converting thread may use them again only
  // once Drain() or Drop() has returned.
  DeflaterThread(Deflater& deflater, Output& out);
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
  // all are under way). False once deflate or the output has failed.
  bool Push(std::string* buffer, size_t size);
  // Waits for every piece handed over to be packed and written: the
  // deflater and the output are idle after it. False when deflate or the
  // output failed.
  bool Drain();
  // Lets every piece under way go unpacked, and waits until the deflater
  // is idle.
  void Drop();
  // Whether deflate or the output failed, since Begin().
  bool Failed();
  // The member's checksum over every piece handed over, and the bytes
  // written for them; after Drain().
  uint32_t Crc() const { return crc_; }
  uint64_t Made() const { return made_; }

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
    std::string bytes;
    size_t size = 0;  // of `bytes`, those handed over
  };

  void Work();
  // Waits until the thread has packed more than `count` pieces; false
  // when it has failed.
  bool WaitForPacked(uint64_t count);

  Deflater& deflater_;
  Output& out_;
  std::array<Piece, kPieces> pieces_;
  std::mutex mutex_;
  std::condition_variable work_, done_;
  // Pieces counted from the start: handed over (written by the converting
  // thread), packed (by this thread), both under `mutex_`. A piece's place
  // is its count modulo kPieces.
  uint64_t pushed_ = 0, packed_ = 0;
  // Under `mutex_`: the thread is to end; to pack what has come however
  // little (the member is ending); to let it go unpacked; deflate failed.
  bool stopping_ = false, draining_ = false, dropping_ = false, failed_ = false;
  // This thread's while pieces are under way.
  uint32_t crc_ = 0;
  uint64_t made_ = 0;
  std::thread thread_;
};

}  // namespace vwconvert

#endif
