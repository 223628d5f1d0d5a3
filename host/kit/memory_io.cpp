/*
 * Fills a table of callbacks that find their object again from the table's own address. They share
 * one offset, which seeks set and reads advance.
 */
#include "host/kit/memory_io.h"

#include <string.h>

#include <type_traits>

namespace vwkit {

static_assert(std::is_standard_layout_v<MemoryIO>, "a HostIO pointer must lead back to its file");

MemoryIO::MemoryIO(const uint8_t* data, uint64_t size, Pair pair)
    : io_{}, data_(data), size_(size) {
  io_.read = &Read;
  io_.seek = &Seek;
  io_.tell = &Tell;
  io_.info = &Info;
  if (pair == kOffer64) {
    io_.seek64 = &Seek64;
    io_.tell64 = &Tell64;
  }
}

MemoryIO& MemoryIO::Of(HostIO* io) {
  // The cast holds because io_ is the first member of a standard-layout class, so both have one
  // address.
  return *reinterpret_cast<MemoryIO*>(io);
}

int32_t MemoryIO::Read(HostIO* io, void* buf, uint32_t want, uint32_t* got) {
  MemoryIO& f = Of(io);
  // An offset past the end leaves nothing, where the bare subtraction would wrap. With size 10 and
  // offset 8, a want of 5 gets 2 bytes.
  const uint64_t left = f.offset_ < f.size_ ? f.size_ - f.offset_ : 0;
  const uint32_t n = left < want ? static_cast<uint32_t>(left) : want;
  if (n > 0) memcpy(buf, f.data_ + f.offset_, n);
  f.offset_ += n;
  *got = n;
  return 0;
}

int32_t MemoryIO::Seek64(HostIO* io, int32_t origin, int64_t offset) {
  if (origin != 0 || offset < 0) return -1;
  Of(io).offset_ = static_cast<uint64_t>(offset);
  return 0;
}

int32_t MemoryIO::Seek(HostIO* io, int32_t origin, int32_t offset) {
  return Seek64(io, origin, offset);
}

int32_t MemoryIO::Tell64(HostIO* io, uint64_t* offset) {
  *offset = Of(io).offset_;
  return 0;
}

int32_t MemoryIO::Tell(HostIO* io, uint32_t* offset) {
  *offset = static_cast<uint32_t>(Of(io).offset_);
  return 0;
}

int32_t MemoryIO::Info(HostIO* io, uint32_t query, void*) {
  if (query != VW_HOSTIO_QUERY_64BIT) return -1;
  // Read from the slot the constructor set or left null, so the answer agrees with the table.
  return io->seek64 != nullptr ? 0 : 1;
}

}  // namespace vwkit
