// A host that does nothing but count: the filter loaded with dlopen as an
// engine loads it, a file in memory behind HostIO, and output routines that
// only add one to a counter.
#ifndef VUDIR_BENCH_COUNTING_HOST_H
#define VUDIR_BENCH_COUNTING_HOST_H

#include <stddef.h>
#include <stdint.h>

#include "frame/vudir_ev.h"
#include "host/kit/memory_io.h"

namespace vwbench {

// What the output routines saw. Its address is the first user value.
struct Counts {
  uint64_t chars = 0;       // SOEmitChar
  uint64_t calls = 0;       // every other routine
  uint64_t breaks = 0;      // paragraph breaks
  uint64_t docEnds = 0;     // end-of-text breaks
  int32_t breakAnswer = 0;  // 1: stop at every paragraph break
};

// The character routine, the one the floor calls too.
int32_t CountChar(uint32_t ch, uint64_t user1, uint64_t user2);

// The floor: the same counting routine called through a pointer for every
// printable byte (0x20 to 0x7E) of `bytes`, and nothing else.
using FloorFn = void (*)(const uint8_t* bytes, size_t n, SOEmitCharFn emit, uint64_t user1,
                         uint64_t user2);
// The same loop compiled into the executable, beside the routine it calls.
void FloorPass(const uint8_t* bytes, size_t n, SOEmitCharFn emit, uint64_t user1, uint64_t user2);
// The floor library's loop, loaded from `path` like the filter; exits when
// that fails.
FloorFn LoadFloor(const char* path);

// How many calls the floor makes over `bytes`.
uint64_t PrintableBytes(const uint8_t* bytes, size_t n);

class Filter {
 public:
  // Loads the library at `path`; exits the program when that fails.
  explicit Filter(const char* path);
  const VwRtns& Rtns() const { return rtns_; }

 private:
  VwRtns rtns_{};
};

// One open document: instance block, reader and counting routines, set up
// as a host does before its first VwStreamRead.
class OpenDocument {
 public:
  // `bufferKiB` becomes option 112 for the reader that VwLocalUp creates.
  OpenDocument(const Filter& filter, const uint8_t* bytes, size_t n, uint32_t bufferKiB);
  ~OpenDocument();
  OpenDocument(const OpenDocument&) = delete;
  OpenDocument& operator=(const OpenDocument&) = delete;

  // VwStreamOpen and VwStreamSection.
  void Open();
  // One VwStreamRead.
  void ReadChunk();
  // Reads up to the end of the text; with `record` each chunk end is
  // recorded as a host keeping an index of chunks would (VwStreamTell,
  // VwGetData).
  void ReadToEnd(bool record);
  // Records the place after the last chunk into `save` (20 bytes); returns
  // its offset.
  uint32_t Record(uint8_t* save);
  // Comes back to a recorded place (VwSetData, VwStreamSeek).
  void Return(const uint8_t* save);

  Counts& counts() { return counts_; }
  VwProc* proc() { return proc_; }
  VwReader* reader() { return reader_; }

 private:
  const VwRtns& rtns_;
  vwkit::MemoryIO file_;
  Counts counts_;
  VwProc* proc_ = nullptr;
  VwReader* reader_ = nullptr;
};

}  // namespace vwbench

#endif
