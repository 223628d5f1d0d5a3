/*
 * Drives the filter with output routines that only add to counters, and holds the plain character
 * loop its speed is compared with. A Filter fills one routine table; each OpenDocument keeps a
 * reference to that table, so the Filter must outlive it, and gets its own instance block, reader
 * and Counts. Open comes before the first read, and reading goes on until the end-of-text break
 * has raised docEnds. Failures while loading or setting up print a message and exit with status 2,
 * so callers have no error results to check.
 */
#include "bench/counting_host.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include "host/kit/loader.h"
#include "host/kit/routines.h"
#include "host/services/services.h"

namespace vwbench {

namespace {

// Reverses the cast made in the OpenDocument constructor, where the address of counts_ becomes the
// first user value.
Counts* Of(uint64_t user1) {
  return reinterpret_cast<Counts*>(user1);
}

int32_t CountSpecial(uint32_t, uint64_t u1, uint64_t) {
  ++Of(u1)->calls;
  return 0;
}
int32_t CountHeight(uint32_t, uint64_t u1, uint64_t) {
  ++Of(u1)->calls;
  return 0;
}
int32_t CountTabStop(const VwTabStop*, uint64_t u1, uint64_t) {
  ++Of(u1)->calls;
  return 0;
}
// The end of the text is kept out of `breaks`, because the benchmark compares that count with the
// paragraphs generated. Every other kind adds to it and returns breakAnswer.
int32_t CountBreak(uint32_t kind, uint32_t, uint64_t u1, uint64_t) {
  Counts* c = Of(u1);
  if (kind == VW_BREAK_DOCUMENT) {
    ++c->docEnds;
    return 0;
  }
  ++c->breaks;
  return c->breakAnswer;
}
int32_t CountSection(uint32_t, uint32_t, uint32_t, uint64_t u1, uint64_t) {
  ++Of(u1)->calls;
  return 0;
}
// The generated documents end properly; running off one is a fault of the
// benchmark itself.
int32_t Abort(uint32_t code, uint64_t, uint64_t) {
  fprintf(stderr, "vudir_bench: the filter ran off the end of a document (abort %u)\n", code);
  abort();
}
int32_t CountFont(uint32_t, uint64_t u1, uint64_t) {
  ++Of(u1)->calls;
  return 0;
}
int32_t CountSpacing(uint32_t, uint32_t, uint32_t, uint32_t, uint64_t u1, uint64_t) {
  ++Of(u1)->calls;
  return 0;
}
int32_t CountRegionBegin(uint32_t, uint32_t, uint64_t, uint64_t u1, uint64_t) {
  ++Of(u1)->calls;
  return 0;
}
int32_t CountRegionEnd(uint32_t, uint32_t, uint64_t u1, uint64_t) {
  ++Of(u1)->calls;
  return 0;
}
int32_t CountProperty(uint32_t, uint32_t, uint32_t, uint32_t, uint64_t u1, uint64_t) {
  ++Of(u1)->calls;
  return 0;
}

}  // namespace

int32_t CountChar(uint32_t, uint64_t user1, uint64_t) {
  ++Of(user1)->chars;
  return 0;
}

__attribute__((noinline)) void FloorPass(const uint8_t* bytes, size_t n, SOEmitCharFn emit,
                                         uint64_t user1, uint64_t user2) {
  for (size_t i = 0; i < n; ++i) {
    const uint32_t b = bytes[i];
    // One unsigned comparison tests both ends of the range: 0x0A - 0x20 wraps to a huge value and
    // fails, 0x7E gives 0x5E and passes, 0x7F gives 0x5F and fails.
    if (b - 0x20u <= 0x7Eu - 0x20u) emit(b, user1, user2);
  }
}

// The handle is never closed, since the returned pointer leads into the library's code.
FloorFn LoadFloor(const char* path) {
  void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  void* fn = handle != nullptr ? dlsym(handle, "VwBenchFloorPass") : nullptr;
  if (fn == nullptr) {
    fprintf(stderr, "vudir_bench: no floor in %s: %s\n", path, dlerror());
    exit(2);
  }
  return reinterpret_cast<FloorFn>(fn);
}

uint64_t PrintableBytes(const uint8_t* bytes, size_t n) {
  uint64_t count = 0;
  // Must stay the same test as in FloorPass: the benchmark checks the filter's character count
  // against this sum.
  for (size_t i = 0; i < n; ++i) count += bytes[i] - 0x20u <= 0x7Eu - 0x20u;
  return count;
}

Filter::Filter(const char* path) {
  vwkit::FilterLibrary lib;
  const char* why = nullptr;
  switch (vwkit::OpenFilter(path, &lib, &why)) {
    case vwkit::LoadResult::kCannotLoad:
      fprintf(stderr, "vudir_bench: cannot load %s: %s\n", path, why);
      exit(2);
    case vwkit::LoadResult::kNoGetRtns:
      fprintf(stderr, "vudir_bench: %s exports no VwGetRtns\n", path);
      exit(2);
    case vwkit::LoadResult::kLoaded: break;
  }
  vwkit::FillRtns(lib, &rtns_);  // never unloaded: the program ends first
}

OpenDocument::OpenDocument(const Filter& filter, const uint8_t* bytes, size_t n, uint32_t bufferKiB)
    : rtns_(filter.Rtns()), file_(bytes, n, vwkit::MemoryIO::kOffer64) {
  // Set before localUp, because the reader created there is the one meant to get this buffer size.
  if (UTSetGlobalOption(VW_OPTION_BUFFER_KB, &bufferKiB, sizeof bufferKiB) != 0) {
    fprintf(stderr, "vudir_bench: option 112 not taken\n");
    exit(2);
  }
  proc_ = rtns_.allocProc();
  rtns_.localUp(file_.io(), &reader_, proc_);
  if (proc_ == nullptr || reader_ == nullptr) {
    fprintf(stderr, "vudir_bench: no instance block or reader\n");
    exit(2);
  }
  // Each routine finds its counters through the address of counts_, so the object must stay where
  // it is; its copy operations are deleted.
  vwkit::InstallRoutines(rtns_, proc_,
                         vwkit::MakeRoutineTable({.ch = &CountChar,
                                                  .special = &CountSpecial,
                                                  .height = &CountHeight,
                                                  .tabStop = &CountTabStop,
                                                  .brk = &CountBreak,
                                                  .section = &CountSection,
                                                  .abort = &Abort,
                                                  .font = &CountFont,
                                                  .spacing = &CountSpacing,
                                                  .regionBegin = &CountRegionBegin,
                                                  .regionEnd = &CountRegionEnd,
                                                  .property = &CountProperty}),
                         reinterpret_cast<uint64_t>(&counts_), 0);
}

// The HostIO handed back needs no release here: it belongs to file_, a member destroyed only after
// this body has run.
OpenDocument::~OpenDocument() {
  HostIO* io = nullptr;
  rtns_.localDown(reader_, &io);
  rtns_.freeProc(proc_);
}

void OpenDocument::Open() {
  VwFileInfo info;
  if (rtns_.streamOpen(reader_, nullptr, nullptr, &info, proc_) != 0) {
    fprintf(stderr, "vudir_bench: the filter did not open a generated document\n");
    exit(2);
  }
  rtns_.streamSection(nullptr, proc_);
}

void OpenDocument::ReadChunk() {
  rtns_.streamRead(reader_, proc_);
}

// Each pass of the loop is one chunk. docEnds is never reset, so a second call returns at once.
// The recorded states overwrite each other in `save`, as only the cost of recording matters here.
void OpenDocument::ReadToEnd(bool record) {
  uint8_t save[VW_SAVE_SIZE];
  while (counts_.docEnds == 0) {
    rtns_.streamRead(reader_, proc_);
    if (record) Record(save);
  }
}

// streamTell runs first, so that the state copied out and the offset returned both describe the
// place just reached.
uint32_t OpenDocument::Record(uint8_t* save) {
  rtns_.streamTell(reader_, proc_);
  rtns_.getData(save, proc_);
  return proc_->docState.pos;
}

// streamSeek is given no position of its own, so the saved state has to be back in the instance
// block before it is called.
void OpenDocument::Return(const uint8_t* save) {
  rtns_.setData(save, proc_);
  rtns_.streamSeek(reader_, proc_);
}

}  // namespace vwbench
