#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <limits.h>

#include <algorithm>
#include <vector>

#include "host/convert/writers/deflater.h"

namespace vwconvert {

namespace {

// The least room the stream is given in the output at a time: large
// enough that a call does real work.
constexpr size_t kRoom = size_t{32} << 10;

}  // namespace

// Level 1, the fastest that still compresses markup well (level 0 leaves
// it half again as large), with its suggested buffer.
struct Deflater::State {
  isal_zstream stream{};
  std::vector<uint8_t> levelBuffer = std::vector<uint8_t>(ISAL_DEF_LVL1_DEFAULT);
};

Deflater::Deflater() : state_(std::make_unique<State>()) {
  Reset();
}
Deflater::~Deflater() = default;

bool Deflater::Ready() const {
  return state_ != nullptr;
}

void Deflater::Reset() {
  isal_zstream& s = state_->stream;
  isal_deflate_init(&s);
  s.level = 1;
  s.level_buf = state_->levelBuffer.data();
  s.level_buf_size = static_cast<uint32_t>(state_->levelBuffer.size());
  s.gzip_flag = IGZIP_DEFLATE;
  s.flush = NO_FLUSH;
}

bool Deflater::Run(const char* data, size_t size, bool finish, Output& out, uint64_t* made) {
  isal_zstream& s = state_->stream;
  while (true) {
    // The stream counts in 32 bits: a larger piece goes in parts.
    const size_t part = std::min<size_t>(size, UINT32_MAX);
    s.next_in = reinterpret_cast<uint8_t*>(const_cast<char*>(data));
    s.avail_in = static_cast<uint32_t>(part);
    s.end_of_stream = finish && part == size;
    do {
      char* room = out.Reserve(kRoom);
      const uint32_t roomSize = static_cast<uint32_t>(std::min<size_t>(out.Room(), UINT32_MAX));
      s.next_out = reinterpret_cast<uint8_t*>(room);
      s.avail_out = roomSize;
      if (isal_deflate(&s) != COMP_OK) return false;
      const size_t n = roomSize - s.avail_out;
      out.Advance(n);
      *made += n;
      if (out.Failed()) return false;
    } while (s.avail_in > 0 || s.avail_out == 0 ||
             (s.end_of_stream && s.internal_state.state != ZSTATE_END));
    data += part;
    size -= part;
    if (size == 0) return true;
  }
}

uint32_t Deflater::Crc(uint32_t crc, const char* data, size_t size) {
  while (size > 0) {
    const size_t part = std::min<size_t>(size, UINT32_MAX);
    crc = crc32_gzip_refl(crc, reinterpret_cast<const unsigned char*>(data), part);
    data += part;
    size -= part;
  }
  return crc;
}

}  // namespace vwconvert
