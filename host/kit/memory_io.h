// A HostIO over bytes the caller owns: the plain file a host hands the
// filter when it has the document in memory and wants nothing of the I/O
// but the bytes. Hosts that count, log or fail I/O calls on purpose keep
// an object of their own.
//
//   vwkit::MemoryIO file(bytes, size, vwkit::MemoryIO::kOffer64);
//   rtns.localUp(file.io(), &reader, proc);
//
// Relies on: the bytes staying put while the filter reads them. Guarantees:
// no allocation, no exceptions; reads stop at the end of the bytes (0 bytes
// from there on, as at the end of a file); seeks count from the start only,
// as the filter's do, and any offset from 0 up is taken; the 64-bit pair is
// offered only when asked for, and information query 24 says so.
#ifndef VUDIR_HOST_KIT_MEMORY_IO_H
#define VUDIR_HOST_KIT_MEMORY_IO_H

#include <stddef.h>
#include <stdint.h>

#include "frame/vudir_ev.h"

namespace vwkit {

class MemoryIO {
 public:
  enum Pair { kOnly32, kOffer64 };

  MemoryIO(const uint8_t* data, uint64_t size, Pair pair);
  MemoryIO(const MemoryIO&) = delete;
  MemoryIO& operator=(const MemoryIO&) = delete;

  // The object to hand to VwLocalUp.
  HostIO* io() { return &io_; }
  // Where the next read starts.
  uint64_t Offset() const { return offset_; }

 private:
  static MemoryIO& Of(HostIO* io);
  static int32_t Read(HostIO* io, void* buf, uint32_t want, uint32_t* got);
  static int32_t Seek(HostIO* io, int32_t origin, int32_t offset);
  static int32_t Seek64(HostIO* io, int32_t origin, int64_t offset);
  static int32_t Tell(HostIO* io, uint32_t* offset);
  static int32_t Tell64(HostIO* io, uint64_t* offset);
  static int32_t Info(HostIO* io, uint32_t query, void* arg);

  HostIO io_;  // first: the filter's pointer is this object's address
  const uint8_t* data_;
  uint64_t size_;
  uint64_t offset_ = 0;
};

}  // namespace vwkit

#endif
