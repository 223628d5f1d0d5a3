#include "input/reader.h"

#include <stdlib.h>

#include "frame/host_services.h"
#include "frame/vudir_ev.h"

namespace {

constexpr uint32_t kDefaultBufferSize = VW_BUFFER_DEFAULT_BYTES;
// Far beyond any useful buffer, and small enough that the size in bytes
// cannot wrap in 32 bits.
constexpr uint32_t kMaxBufferKiB = VW_BUFFER_KB_MAX;
static_assert(uint64_t{kMaxBufferKiB} * 1024u <= UINT32_MAX);

uint32_t BufferSizeFromOption() {
  uint8_t value[VW_OPTION_VALUE_SIZE] = {};
  uint32_t size = VW_OPTION_VALUE_SIZE;
  if (UTGetGlobalOption(VW_OPTION_BUFFER_KB, value, &size) != 0) return kDefaultBufferSize;
  uint32_t kib;
  __builtin_memcpy(&kib, value, sizeof kib);
  if (kib == 0) return kDefaultBufferSize;
  if (kib > kMaxBufferKiB) kib = kMaxBufferKiB;
  return kib * 1024u;
}

// Hosts that offer the 64-bit pair are asked anew at every refill, since
// the answer to query 24 may change while a document is open.
bool Uses64BitPair(HostIO* io) {
  return io->info(io, VW_HOSTIO_QUERY_64BIT, nullptr) == 0 && io->seek64 != nullptr &&
         io->tell64 != nullptr;
}

// Brings the host to bufPos, asking it where it stands first: during
// sequential reading it is already there and no seek is made.
bool PositionHost(VwReader* r) {
  HostIO* io = r->io;
  if (Uses64BitPair(io)) {
    uint64_t at = 0;
    io->tell64(io, &at);
    if (at == static_cast<uint64_t>(r->bufPos)) return true;
    return io->seek64(io, 0, r->bufPos) == 0;
  }
  uint32_t at = 0;
  io->tell(io, &at);
  if (static_cast<int64_t>(at) == r->bufPos) return true;
  return io->seek(io, 0, static_cast<int32_t>(r->bufPos)) == 0;
}

}  // namespace

int VwReaderFill(VwReader* r) {
  // The new buffer begins right after the old one; on failure bufPos keeps
  // the offset that was wanted, so the next take asks for it again.
  r->bufPos += r->len;
  // At 2^32 the text has ended; a negative bufPos (a seek past 2^31) reads
  // as larger still and ends it the same way, without asking the host.
  if (static_cast<uint64_t>(r->bufPos) >= VW_READER_END) {
    r->len = 0;
    r->cnt = 0;
    return -1;
  }
  if (!PositionHost(r) || r->io->read(r->io, r->buf, r->bufSize, &r->len) != 0) {
    r->len = 0;
    r->cnt = 0;
    return -1;
  }
  // Bytes at 2^32 and beyond have no offset the filter can name.
  const uint64_t room = VW_READER_END - static_cast<uint64_t>(r->bufPos);
  if (r->len > room) r->len = static_cast<uint32_t>(room);
  if (r->len == 0) {
    r->cnt = 0;
    return -1;
  }
  r->cnt = static_cast<int32_t>(r->len) - 1;
  r->ptr = r->buf + 1;
  return r->buf[0];
}

int VwReaderSeek(VwReader* r, int32_t target) {
  const int64_t t = target;
  if (t >= r->bufPos && t < r->bufPos + r->len) {
    const uint32_t into = static_cast<uint32_t>(t - r->bufPos);
    r->cnt = static_cast<int32_t>(r->len - into);
    r->ptr = r->buf + into;
    return 0;
  }
  r->cnt = 0;
  r->len = 0;
  r->bufPos = t;
  if (target < 0) return -1;
  return r->io->seek(r->io, 0, target) == 0 ? 0 : -1;
}

VwReader* VwReaderCreate(HostIO* io) {
  const uint32_t size = BufferSizeFromOption();
  auto* r = static_cast<VwReader*>(calloc(1, sizeof(VwReader)));
  if (r == nullptr) return nullptr;
  r->buf = static_cast<uint8_t*>(calloc(1, size));
  if (r->buf == nullptr) {
    free(r);
    return nullptr;
  }
  r->io = io;
  r->bufSize = size;
  return r;
}

void VwReaderDestroy(VwReader* reader) {
  if (reader == nullptr) return;
  free(reader->buf);
  free(reader);
}
