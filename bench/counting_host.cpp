#include "bench/counting_host.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host/services/services.h"

namespace vwbench {

namespace {

Counts* Of(uint64_t user1) { return reinterpret_cast<Counts*>(user1); }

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

MemoryFile* FileOf(HostIO* io) { return reinterpret_cast<MemoryFile*>(io); }

int32_t FileRead(HostIO* io, void* buf, uint32_t want, uint32_t* got) {
  MemoryFile* f = FileOf(io);
  const uint64_t left = f->pos < f->size ? f->size - f->pos : 0;
  const uint32_t n = left < want ? static_cast<uint32_t>(left) : want;
  memcpy(buf, f->data + f->pos, n);
  f->pos += n;
  *got = n;
  return 0;
}
int32_t FileSeek64(HostIO* io, int32_t origin, int64_t offset) {
  if (origin != 0 || offset < 0) return -1;
  FileOf(io)->pos = static_cast<uint64_t>(offset);
  return 0;
}
int32_t FileSeek(HostIO* io, int32_t origin, int32_t offset) { return FileSeek64(io, origin, offset); }
int32_t FileTell64(HostIO* io, uint64_t* offset) {
  *offset = FileOf(io)->pos;
  return 0;
}
int32_t FileTell(HostIO* io, uint32_t* offset) {
  *offset = static_cast<uint32_t>(FileOf(io)->pos);
  return 0;
}
int32_t FileInfo(HostIO*, uint32_t query, void*) { return query == VW_HOSTIO_QUERY_64BIT ? 0 : -1; }

template <typename Fn>
VwRoutine AsRoutine(Fn fn) {
  return reinterpret_cast<VwRoutine>(fn);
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
    if (b - 0x20u <= 0x7Eu - 0x20u) emit(b, user1, user2);
  }
}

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
  for (size_t i = 0; i < n; ++i) count += bytes[i] - 0x20u <= 0x7Eu - 0x20u;
  return count;
}

MemoryFile::MemoryFile(const uint8_t* d, uint64_t n) : data(d), size(n) {
  memset(&io, 0, sizeof io);
  io.read = FileRead;
  io.seek = FileSeek;
  io.tell = FileTell;
  io.info = FileInfo;
  io.seek64 = FileSeek64;
  io.tell64 = FileTell64;
}

Filter::Filter(const char* path) {
  void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    fprintf(stderr, "vudir_bench: cannot load %s: %s\n", path, dlerror());
    exit(2);
  }
  auto getRtns = reinterpret_cast<decltype(&VwGetRtns)>(dlsym(handle, "VwGetRtns"));
  if (getRtns == nullptr) {
    fprintf(stderr, "vudir_bench: %s exports no VwGetRtns\n", path);
    exit(2);
  }
  getRtns(&rtns_, VW_RTNS_SLOTS);
}

OpenDocument::OpenDocument(const Filter& filter, const uint8_t* bytes, size_t n,
                           uint32_t bufferKiB)
    : rtns_(filter.Rtns()), file_(bytes, n) {
  if (UTSetGlobalOption(VW_OPTION_BUFFER_KB, &bufferKiB, sizeof bufferKiB) != 0) {
    fprintf(stderr, "vudir_bench: option 112 not taken\n");
    exit(2);
  }
  proc_ = rtns_.allocProc();
  rtns_.localUp(&file_.io, &reader_, proc_);
  if (proc_ == nullptr || reader_ == nullptr) {
    fprintf(stderr, "vudir_bench: no instance block or reader\n");
    exit(2);
  }
  struct {
    int16_t id;
    VwRoutine fn;
  } const routines[] = {
      {VW_SO_CHAR, AsRoutine(CountChar)},
      {VW_SO_SPECIAL_CHAR, AsRoutine(CountSpecial)},
      {VW_SO_CHAR_HEIGHT, AsRoutine(CountHeight)},
      {VW_SO_TAB_STOP, AsRoutine(CountTabStop)},
      {VW_SO_BREAK, AsRoutine(CountBreak)},
      {VW_SO_SECTION, AsRoutine(CountSection)},
      {VW_SO_ABORT, AsRoutine(Abort)},
      {VW_SO_FONT, AsRoutine(CountFont)},
      {VW_SO_SPACING, AsRoutine(CountSpacing)},
      {VW_SO_REGION_BEGIN, AsRoutine(CountRegionBegin)},
      {VW_SO_REGION_END, AsRoutine(CountRegionEnd)},
      {VW_SO_PROPERTY, AsRoutine(CountProperty)},
  };
  for (const auto& r : routines) rtns_.setSoRtn(r.id, r.fn, proc_);
  rtns_.setUser(reinterpret_cast<uint64_t>(&counts_), 0, proc_);
}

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

void OpenDocument::ReadChunk() { rtns_.streamRead(reader_, proc_); }

void OpenDocument::ReadToEnd(bool record) {
  uint8_t save[VW_SAVE_SIZE];
  while (counts_.docEnds == 0) {
    rtns_.streamRead(reader_, proc_);
    if (record) Record(save);
  }
}

uint32_t OpenDocument::Record(uint8_t* save) {
  rtns_.streamTell(reader_, proc_);
  rtns_.getData(save, proc_);
  return proc_->docState.pos;
}

void OpenDocument::Return(const uint8_t* save) {
  rtns_.setData(save, proc_);
  rtns_.streamSeek(reader_, proc_);
}

}  // namespace vwbench
