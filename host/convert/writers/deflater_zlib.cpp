#include <limits.h>
#include <zlib.h>

#include <algorithm>

#include "host/convert/writers/deflater.h"

namespace vwconvert {

namespace {

// The least room the stream is given in the output at a time: large
// enough that a call does real work.
constexpr size_t kRoom = size_t{32} << 10;
// Raw deflate, no zlib wrapper, as ZIP takes it; zlib's default memory.
constexpr int kWindowBits = -15, kMemLevel = 8;

}  // namespace

// Level 1: the body of a long document is most of the work, and the
// slower levels save little on markup.
struct Deflater::State {
  z_stream stream{};
  bool ready = false;
};

Deflater::Deflater() : state_(std::make_unique<State>()) {
  state_->ready = deflateInit2(&state_->stream, 1, Z_DEFLATED, kWindowBits, kMemLevel,
                               Z_DEFAULT_STRATEGY) == Z_OK;
}

Deflater::~Deflater() {
  if (state_->ready) deflateEnd(&state_->stream);
}

bool Deflater::Ready() const {
  return state_->ready;
}

void Deflater::Reset() {
  if (state_->ready) deflateReset(&state_->stream);
}

bool Deflater::Run(const char* data, size_t size, bool finish, Output& out, uint64_t* made) {
  if (!state_->ready) return false;
  z_stream& z = state_->stream;
  while (true) {
    // zlib counts in 32 bits: a larger piece goes in parts.
    const size_t part = std::min<size_t>(size, UINT_MAX);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z.avail_in = static_cast<uInt>(part);
    const int flush = finish && part == size ? Z_FINISH : Z_NO_FLUSH;
    int result;
    do {
      char* room = out.Reserve(kRoom);
      const uInt roomSize = static_cast<uInt>(std::min<size_t>(out.Room(), UINT_MAX));
      z.next_out = reinterpret_cast<Bytef*>(room);
      z.avail_out = roomSize;
      result = deflate(&z, flush);
      if (result == Z_STREAM_ERROR) return false;
      const size_t n = roomSize - z.avail_out;
      out.Advance(n);
      *made += n;
      if (out.Failed()) return false;
    } while (z.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
    data += part;
    size -= part;
    if (size == 0) return true;
  }
}

uint32_t Deflater::Crc(uint32_t crc, const char* data, size_t size) {
  return static_cast<uint32_t>(
      crc32_z(crc, reinterpret_cast<const Bytef*>(data), static_cast<z_size_t>(size)));
}

}  // namespace vwconvert
