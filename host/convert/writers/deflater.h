// Raw deflate for the packages' members, a stream at a time, and the
// checksum ZIP keeps of each. The build picks the fastest it finds: ISA-L's
// igzip, which keeps up with the writers (11 to 17 GB/s at its level 1 on
// the bodies of large documents, where zlib's level 1 makes 0.25 to
// 1 GB/s, for packages a quarter larger at most), and zlib's level 1 where
// no ISA-L is installed for the target.
#ifndef VUDIR_HOST_CONVERT_WRITERS_DEFLATER_H
#define VUDIR_HOST_CONVERT_WRITERS_DEFLATER_H

#include <stddef.h>
#include <stdint.h>

#include <memory>

#include "host/convert/output.h"

namespace vwconvert {

class Deflater {
 public:
  Deflater();
  ~Deflater();
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // Whether it could be set up (its memory).
  bool Ready() const;
  // Starts a new stream.
  void Reset();
  // Deflates `size` bytes at `data` into `out`, and with `finish` ends the
  // stream; adds what it wrote to `*made`. False when `out` has failed or
  // the stream could not be made.
  bool Run(const char* data, size_t size, bool finish, Output& out, uint64_t* made);

  // The CRC-32 of ZIP (and gzip), continued from `crc` over `size` bytes.
  static uint32_t Crc(uint32_t crc, const char* data, size_t size);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vwconvert

#endif
