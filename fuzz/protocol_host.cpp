#include "fuzz/protocol_host.h"

#include <setjmp.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "frame/host_services.h"
#include "frame/vudir_ev.h"
#include "host/kit/loader.h"
#include "host/kit/routines.h"

namespace vwfuzz {
namespace {

[[noreturn]] __attribute__((format(printf, 1, 2))) void Finding(const char* format, ...) {
  va_list args;
  va_start(args, format);
  fputs("vudir fuzz host: ", stderr);
  vfprintf(stderr, format, args);
  fputc('\n', stderr);
  va_end(args);
  abort();
}

// ---- Watchdog bounds --------------------------------------------------------
//
// What one entry point may legitimately do with a document of n bytes. A call
// only ever moves forward through the file (a block end jumps ahead, never
// back), so it takes each byte at most once, apart from the byte a run of
// 0x00 or 0xFA gives back.
//
// Output calls of one VwStreamRead: the prologue sends 11 calls and up to
// 251 tab stops; a byte sends at most 5 (0xC1 with a hanging indent and
// property 12 pending); an in-text format line sends 3 calls and one stop
// per marker byte it read, except when a failing read cuts it, when the
// old stops (up to 251) go out again. Only a read, seek or seek64 that
// fails makes a take yield -1 while the file goes on, and at most 8 of them
// fail in a row before the fault is over or the call aborts, so that
// happens at most 9 times a call: 262 + 9 * 254 < 4096.
constexpr uint64_t kOutputBase = 4096;
constexpr uint64_t kOutputPerByte = 6;
// Host I/O calls: a refill makes at most four (information, tell, seek,
// read) and delivers at least one new byte, or yields -1; besides those,
// a call makes at most three positioned seeks (the block ends of blocks 0
// to 2) and at most two refills per failure episode that yield -1.
constexpr uint64_t kHostOpsBase = 256;
constexpr uint64_t kHostOpsPerByte = 4;
constexpr uint64_t kReadsBase = 64;

constexpr uint64_t kUser2 = 0x0F0F'2A2A'0000'0002ull;
constexpr int kMaxRecords = 16;

// ---- The host's memory and option services --------------------------------

struct Block {
  uint64_t handle;
  unsigned char* address;
  uint32_t size;
  int locks;
};

struct Services {
  Block blocks[8];
  int live = 0;
  uint64_t nextHandle = 0;
  int allocCalls = 0, lockCalls = 0;
  int failAllocAt = 0, failLockAt = 0;
  bool optionPresent = false;
  uint32_t optionKiB = 0;
  int optionCalls = 0;
};

Services g_services;

// VUDIR_FUZZ_TRACE=1 prints every entry point and output call: the way to
// read what a finding's input does.
const bool g_trace = [] {
  const char* t = getenv("VUDIR_FUZZ_TRACE");
  return t != nullptr && *t != '\0' && *t != '0';
}();

Block* FindBlock(uint64_t handle) {
  for (int i = 0; i < g_services.live; ++i) {
    if (g_services.blocks[i].handle == handle) return &g_services.blocks[i];
  }
  return nullptr;
}

// ---- The filter -------------------------------------------------------------

const vwkit::FilterLibrary& TheFilter() {
  static const vwkit::FilterLibrary loaded = [] {
    const char* path = getenv("VUDIR_FUZZ_FILTER");
    if (path == nullptr || *path == '\0') path = VUDIR_FILTER_PATH;
    vwkit::FilterLibrary lib;
    const char* why = nullptr;
    const vwkit::LoadResult result = vwkit::OpenFilter(path, &lib, &why);
    if (result == vwkit::LoadResult::kCannotLoad) Finding("cannot load %s: %s", path, why);
    if (result != vwkit::LoadResult::kLoaded || lib.dummy == nullptr) {
      Finding("%s lacks VwGetRtns or SODummy", path);
    }
    return lib;  // never unloaded
  }();
  return loaded;
}

// ---- One document's host ----------------------------------------------------

enum class Phase { kOther, kSection, kRead };
enum class Ending { kStop, kEnd, kAbort };
enum IoOp { kRead, kSeek, kTell, kInfo, kSeek64, kTell64, kIoOpCount };

struct Host {
  HostIO io;  // first: the filter's HostIO pointer is this object's address

  const uint8_t* header = nullptr;
  const uint8_t* doc = nullptr;
  size_t size = 0;
  uint64_t offset = 0;
  int calls[kIoOpCount] = {};
  int faultOp = -1, faultFrom = 0, faultTo = 0;
  uint32_t shortMost = 0;
  bool abortReturns = false;
  bool breakInstalled = true;
  VwProc* proc = nullptr;

  // The entry point under way and what it has done so far.
  const char* entry = "";
  Phase phase = Phase::kOther;
  uint64_t outputs = 0, outputBound = 0;
  uint64_t hostOps = 0, hostOpBound = 0;
  uint64_t reads = 0, readBound = 0;
  bool stopped = false, ended = false, aborted = false;
  bool specialAfterStop = false;
  bool tabsOpen = false;
  int sections = 0;
  unsigned breaks = 0;
  jmp_buf escape;

  void Begin(const char* name, Phase p) {
    if (g_trace) fprintf(stderr, "%s\n", name);
    entry = name;
    phase = p;
    outputs = hostOps = reads = 0;
    outputBound = p == Phase::kRead ? kOutputBase + kOutputPerByte * size : 0;
    hostOpBound = kHostOpsBase + kHostOpsPerByte * size;
    readBound = kReadsBase + size;
    stopped = ended = aborted = specialAfterStop = false;
  }
  void End() {
    if (tabsOpen) Finding("%s returned between tab stops 21 and 23", entry);
    phase = Phase::kOther;
  }

  // Every output call comes through here first.
  void Output(const char* what, uint64_t u1, uint64_t u2) {
    if (g_trace) fprintf(stderr, "  %s\n", what);
    if (u1 != reinterpret_cast<uint64_t>(this) || u2 != kUser2) {
      Finding("%s called with other user values than VwSetUser gave", what);
    }
    if (phase == Phase::kOther) Finding("%s called %s, which sends nothing", entry, what);
    if (phase == Phase::kSection && strcmp(what, "Section") != 0) {
      Finding("VwStreamSection called %s", what);
    }
    if (ended) Finding("%s called %s after the end of the document", entry, what);
    if (aborted) Finding("%s called %s after SOAbort returned", entry, what);
    if (stopped && !(strcmp(what, "SpecialChar 4") == 0 && !specialAfterStop)) {
      Finding("%s went on with %s after the host asked it to stop", entry, what);
    }
    if (++outputs > outputBound && phase == Phase::kRead) {
      Finding("watchdog: %s on a document of %zu bytes made more than %llu output calls", entry,
              size, static_cast<unsigned long long>(outputBound));
    }
  }

  // Every HostIO call comes through here first; true when it must fail.
  bool HostOp(IoOp op) {
    if (phase == Phase::kSection) Finding("VwStreamSection used the I/O object");
    if (stopped || ended || aborted) Finding("%s read on after its call had ended", entry);
    ++hostOps;
    if (op == kRead) ++reads;
    if (hostOps > hostOpBound || reads > readBound) {
      Finding(
          "watchdog: %s on a document of %zu bytes made %llu host I/O calls, %llu of them "
          "reads (bounds %llu and %llu)",
          entry, size, static_cast<unsigned long long>(hostOps),
          static_cast<unsigned long long>(reads), static_cast<unsigned long long>(hostOpBound),
          static_cast<unsigned long long>(readBound));
    }
    const int n = ++calls[op];
    return op == faultOp && n >= faultFrom && n <= faultTo;
  }
};

Host* g_host = nullptr;

Host& HostOf(HostIO* io) {
  if (io != &g_host->io) Finding("the filter called the I/O object through another pointer");
  return *g_host;
}
Host& HostOf(uint64_t user1) {
  (void)user1;  // checked in Output, with the routine's name
  return *g_host;
}

extern "C" {

int32_t IoRead(HostIO* io, void* buf, uint32_t want, uint32_t* got) {
  Host& h = HostOf(io);
  if (h.HostOp(kRead)) {
    *got = 0xBAD00000u;  // a failed read tells nothing
    return -1;
  }
  uint64_t n = h.offset < h.size ? h.size - h.offset : 0;
  if (n > want) n = want;
  if (h.shortMost != 0 && n > h.shortMost) n = h.shortMost;
  if (n > 0) memcpy(buf, h.doc + h.offset, n);
  // Whatever lies past the bytes delivered must not be read as if it came.
  const uint64_t poison = want - n < 64 ? want - n : 64;
  memset(static_cast<uint8_t*>(buf) + n, 0xCD, poison);
  h.offset += n;
  *got = static_cast<uint32_t>(n);
  return 0;
}

int32_t SeekTo(Host& h, IoOp op, int32_t origin, int64_t offset) {
  if (h.HostOp(op)) return -1;
  if (origin != 0) Finding("the filter sought from origin %d", origin);
  if (offset < 0) Finding("the filter sought to %lld", static_cast<long long>(offset));
  h.offset = static_cast<uint64_t>(offset);
  return 0;
}

int32_t IoSeek(HostIO* io, int32_t origin, int32_t offset) {
  return SeekTo(HostOf(io), kSeek, origin, offset);
}

int32_t IoSeek64(HostIO* io, int32_t origin, int64_t offset) {
  return SeekTo(HostOf(io), kSeek64, origin, offset);
}

int32_t IoTell(HostIO* io, uint32_t* offset) {
  Host& h = HostOf(io);
  if (h.HostOp(kTell)) return -1;  // writes nothing
  *offset = static_cast<uint32_t>(h.offset);
  return 0;
}

int32_t IoTell64(HostIO* io, uint64_t* offset) {
  Host& h = HostOf(io);
  if (h.HostOp(kTell64)) return -1;
  *offset = h.offset;
  return 0;
}

int32_t IoInfo(HostIO* io, uint32_t query, void* arg) {
  Host& h = HostOf(io);
  const bool fails = h.HostOp(kInfo);
  if (query != VW_HOSTIO_QUERY_64BIT || arg != nullptr) Finding("unexpected information query");
  if (fails) return -1;
  return (h.header[kFlags] & kFlagQuery24No) != 0 ? 1 : 0;
}

[[noreturn]] void IoUnused() {
  Finding("the filter called an I/O entry it must not use");
}

// The output routines, with the types the filter calls them through. The
// argument checks spell the contract's values out as numbers on purpose:
// they are an oracle written from the contract, independent of the names
// the filter is built with.
int32_t OutChar(uint32_t ch, uint64_t u1, uint64_t u2) {
  Host& h = HostOf(u1);
  h.Output("Char", u1, u2);
  if (ch > 0xFF) Finding("SOEmitChar with %u", ch);
  return 0;
}
int32_t OutSpecialChar(uint32_t kind, uint64_t u1, uint64_t u2) {
  Host& h = HostOf(u1);
  h.Output(kind == 4 ? "SpecialChar 4" : "SpecialChar", u1, u2);
  if (kind == 4 && h.stopped) h.specialAfterStop = true;
  if (kind != 1 && kind != 4 && kind != 6) Finding("SOEmitSpecialChar with %u", kind);
  return 0;
}
int32_t OutCharHeight(uint32_t height, uint64_t u1, uint64_t u2) {
  HostOf(u1).Output("CharHeight", u1, u2);
  if (height > 0xFFFF) Finding("SOEmitCharHeight with %u", height);
  return 0;
}
int32_t OutTabStop(const VwTabStop* stop, uint64_t u1, uint64_t u2) {
  Host& h = HostOf(u1);
  h.Output("TabStop", u1, u2);
  if (!h.tabsOpen) Finding("a tab stop outside properties 21 and 23");
  if (stop == nullptr) Finding("SOEmitTabStop with a null record");
  if (stop->kind != 1 || stop->reserved != 0 || stop->position % VW_TWIPS_PER_COLUMN != 0 ||
      stop->position > 255u * VW_TWIPS_PER_COLUMN) {
    Finding("tab stop record %llu %u %u", static_cast<unsigned long long>(stop->kind),
            stop->reserved, stop->position);
  }
  return 0;
}
int32_t OutBreak(uint32_t kind, uint32_t zero, uint64_t u1, uint64_t u2) {
  Host& h = HostOf(u1);
  h.Output("Break", u1, u2);
  if ((kind != 1 && kind != 2) || zero != 0) Finding("SOEmitBreak with %u %u", kind, zero);
  static const uint32_t kLow[4] = {0, 1, 2, 1};
  const uint8_t b = h.header[kBreakScript + h.breaks++ % 8];
  const uint32_t answer =
      kLow[b & 3] | (static_cast<uint32_t>(b >> 2) << 17) | ((b & 0x40) != 0 ? 0xFF000000u : 0);
  if (kind == VW_BREAK_DOCUMENT) {
    h.ended = true;
  } else if ((answer & VW_BREAK_ANSWER_MASK) == VW_BREAK_STOP && h.proc->docState.inRegion == 0) {
    h.stopped = true;
  }
  return static_cast<int32_t>(answer);
}
int32_t OutSection(uint32_t a, uint32_t b, uint32_t c, uint64_t u1, uint64_t u2) {
  Host& h = HostOf(u1);
  h.Output("Section", u1, u2);
  if (a != 0 || b != 0 || c != 0) Finding("SOEmitSection with %u %u %u", a, b, c);
  ++h.sections;
  return 0;
}
int32_t OutAbort(uint32_t code, uint64_t u1, uint64_t u2) {
  Host& h = HostOf(u1);
  h.Output("Abort", u1, u2);
  if (code != VW_END_OF_FILE) Finding("SOAbort with %u", code);
  h.aborted = true;
  if (!h.abortReturns) longjmp(h.escape, 1);
  return 0;
}
int32_t OutFont(uint32_t font, uint64_t u1, uint64_t u2) {
  HostOf(u1).Output("Font", u1, u2);
  if (font > 0xFFFF) Finding("SOEmitFont with %u", font);
  return 0;
}
int32_t OutSpacing(uint32_t kind, uint32_t twips, uint32_t a, uint32_t b, uint64_t u1,
                   uint64_t u2) {
  HostOf(u1).Output("Spacing", u1, u2);
  // A record handed back may carry any 16-bit spacing.
  if (kind != 3 || a != 0 || b != 0 || twips > 0xFFFF)
    Finding("SOEmitSpacing with %u %u", kind, twips);
  return 0;
}
int32_t OutRegionBegin(uint32_t tag, uint32_t offset, uint64_t zero, uint64_t u1, uint64_t u2) {
  HostOf(u1).Output("RegionBegin", u1, u2);
  if (tag != VW_REGION_TAG || zero != 0 || offset >= 1024) {
    Finding("SOEmitRegionBegin with %x %u", tag, offset);
  }
  return 0;
}
int32_t OutRegionEnd(uint32_t tag, uint32_t all, uint64_t u1, uint64_t u2) {
  HostOf(u1).Output("RegionEnd", u1, u2);
  if (tag != VW_REGION_TAG || all != 0xFFFFFFFFu) Finding("SOEmitRegionEnd with %x %x", tag, all);
  return 0;
}
int32_t OutProperty(uint32_t code, uint32_t v1, uint32_t v2, uint32_t v3, uint64_t u1,
                    uint64_t u2) {
  Host& h = HostOf(u1);
  h.Output("Property", u1, u2);
  bool good = v3 == 0;
  switch (code) {
    case VW_PROP_ATTRIBUTE:
      good = good && (v1 == 2 || v1 == 4 || v1 == 10 || v1 == 11) && v2 <= 1;
      break;
    case VW_PROP_PARAGRAPH: good = good && (v1 == 1 || v1 == 3) && v2 == 0; break;
    case VW_PROP_INDENT:
      good = good && v1 % VW_TWIPS_PER_COLUMN == 0 && v1 <= 32767u * VW_TWIPS_PER_COLUMN && v2 == 0;
      break;
    case VW_PROP_TABS_BEGIN:
      good = good && v1 == 0 && v2 == 0 && !h.tabsOpen;
      h.tabsOpen = true;
      break;
    case VW_PROP_TABS_END:
      good = good && v1 == 0 && v2 == 0 && h.tabsOpen;
      h.tabsOpen = false;
      break;
    default: good = false;
  }
  if (!good) Finding("SOEmitProperty with %u %u %u %u", code, v1, v2, v3);
  return 0;
}

}  // extern "C"

// ---- Checks between entry points ---------------------------------------------

struct ReaderShape {
  uint8_t* buf;
  uint32_t bufSize;
};

void CheckReader(const Host& h, const VwReader* r, const ReaderShape& shape) {
  if (r->io != &h.io || r->buf != shape.buf || r->bufSize != shape.bufSize) {
    Finding("after %s the reader's object, buffer or size changed", h.entry);
  }
  if (r->cnt < 0 || static_cast<uint32_t>(r->cnt) > r->len || r->len > r->bufSize) {
    Finding("after %s the reader holds cnt %d, len %u, size %u", h.entry, r->cnt, r->len,
            r->bufSize);
  }
  if (r->len > 0 && r->ptr != r->buf + (r->len - static_cast<uint32_t>(r->cnt))) {
    Finding("after %s the reader's pointer is off its buffer position", h.entry);
  }
}

bool Bit(uint8_t mask, unsigned i) {
  return (mask >> (i % 8)) & 1;
}

// One VwStreamRead under the watchdog; how it ended.
Ending Read(Host& h, const VwRtns& rtns, VwReader* reader, VwProc* proc) {
  h.Begin("VwStreamRead", Phase::kRead);
  if (setjmp(h.escape) == 0) {
    const int32_t result = rtns.streamRead(reader, proc);
    if (!h.aborted && result != 0) Finding("VwStreamRead returned %d", result);
    // Without a break routine the end break goes to SODummy: a call can
    // only end with the document then.
    if (!h.breakInstalled && !h.aborted) h.ended = true;
    if (!h.aborted && !h.stopped && !h.ended) {
      Finding("VwStreamRead returned without a stop, the end of the document or an abort");
    }
  }
  // An abort that jumped out of the filter leaves the tab stops as they were.
  if (h.aborted) h.tabsOpen = false;
  h.End();
  return h.aborted ? Ending::kAbort : h.ended ? Ending::kEnd : Ending::kStop;
}

void ResetServices(const uint8_t* header) {
  for (int i = 0; i < g_services.live; ++i) free(g_services.blocks[i].address);
  g_services = Services{};
  g_services.nextHandle = 0x5150'0000'0000'0001ull;
  const int at = 1 + header[kFaultAt];
  if (header[kFaultOp] % kFaultCount == kFaultAlloc) g_services.failAllocAt = at;
  if (header[kFaultOp] % kFaultCount == kFaultLock) g_services.failLockAt = at;
  g_services.optionPresent = (header[kFlags] & kFlagNoOption) == 0;
  g_services.optionKiB = header[kOptionKiB] == 255 ? 0xFFFFFFFFu : header[kOptionKiB];
}

}  // namespace

void RunProtocol(const uint8_t* data, size_t size) {
  uint8_t header[kHeaderSize] = {};
  if (size > 0) memcpy(header, data, size < kHeaderSize ? size : kHeaderSize);
  const vwkit::FilterLibrary& filter = TheFilter();
  ResetServices(header);

  Host h;
  g_host = &h;
  h.header = header;
  h.doc = size > kHeaderSize ? data + kHeaderSize : nullptr;
  h.size = size > kHeaderSize ? size - kHeaderSize : 0;
  const uint8_t flags = header[kFlags];
  h.io.reserved0 = reinterpret_cast<void*>(&IoUnused);
  h.io.read = &IoRead;
  h.io.reserved2 = reinterpret_cast<void*>(&IoUnused);
  h.io.seek = &IoSeek;
  h.io.tell = &IoTell;
  h.io.info = &IoInfo;
  h.io.reserved6 = reinterpret_cast<void*>(&IoUnused);
  h.io.seek64 = (flags & kFlagSeek64) != 0 ? &IoSeek64 : nullptr;
  h.io.tell64 = (flags & kFlagTell64) != 0 ? &IoTell64 : nullptr;
  h.abortReturns = (flags & kFlagAbortReturns) != 0;
  h.breakInstalled = (flags & kFlagNoBreak) == 0;
  if ((flags & kFlagShortReads) != 0) h.shortMost = 1u + header[kShortRead];
  static const int kIoFault[kFaultCount] = {-1,      kRead,   kSeek, kTell, kInfo,
                                            kSeek64, kTell64, -1,    -1};
  h.faultOp = kIoFault[header[kFaultOp] % kFaultCount];
  h.faultFrom = 1 + header[kFaultAt];
  h.faultTo = (header[kFaultTimes] & 0x80) != 0 ? 1 << 30 : h.faultFrom + (header[kFaultTimes] & 7);

  VwRtns rtns;
  vwkit::FillRtns(filter, &rtns, header[kGetRtnsCount] == 0 ? 1 : header[kGetRtnsCount]);

  h.Begin("VwAllocProc", Phase::kOther);
  VwProc* proc = rtns.allocProc();
  h.End();
  if (proc == nullptr) {
    if (g_services.live != 0) Finding("VwAllocProc failed and kept host memory");
    return;
  }
  const Block* block = FindBlock(proc->procHandle);
  if (block == nullptr || block->address != reinterpret_cast<unsigned char*>(proc) ||
      block->locks != 1 || g_services.live != 1) {
    Finding("VwAllocProc's block is not the one locked handle it holds");
  }
  h.proc = proc;

  VwReader* reader = reinterpret_cast<VwReader*>(&h);  // must be overwritten
  h.Begin("VwLocalUp", Phase::kOther);
  rtns.localUp(&h.io, &reader, proc);
  h.End();
  if (g_services.optionCalls != 1)
    Finding("VwLocalUp asked for option 112 %d times", g_services.optionCalls);
  for (const VwRoutine slot : proc->rtnA) {
    if (slot != filter.dummy) Finding("after VwLocalUp a slot of table A is not SODummy");
  }
  for (const VwRoutine slot : proc->rtnB) {
    if (slot != filter.dummy) Finding("after VwLocalUp a slot of table B is not SODummy");
  }
  if (reader == nullptr) Finding("VwLocalUp made no reader, and nothing here can fail");
  const ReaderShape shape{reader->buf, reader->bufSize};
  if (shape.buf == nullptr || shape.bufSize == 0 || reader->io != &h.io) {
    Finding("VwLocalUp made a reader without a buffer");
  }

  vwkit::InstallRoutines(rtns, proc,
                         vwkit::MakeRoutineTable({.ch = &OutChar,
                                                  .special = &OutSpecialChar,
                                                  .height = &OutCharHeight,
                                                  .tabStop = &OutTabStop,
                                                  .brk = h.breakInstalled ? &OutBreak : nullptr,
                                                  .section = &OutSection,
                                                  .abort = &OutAbort,
                                                  .font = &OutFont,
                                                  .spacing = &OutSpacing,
                                                  .regionBegin = &OutRegionBegin,
                                                  .regionEnd = &OutRegionEnd,
                                                  .property = &OutProperty}),
                         reinterpret_cast<uint64_t>(&h), kUser2);

  VwFileInfo info;
  memset(&info, 0x5A, sizeof info);
  h.Begin("VwStreamOpen", Phase::kOther);
  const int32_t opened = rtns.streamOpen(reader, nullptr, nullptr, &info, proc);
  h.End();
  if (opened != 0 && opened != VW_END_OF_FILE) Finding("VwStreamOpen returned %d", opened);
  if (info.typeWord != VW_FILEINFO_TYPE_WORD || strcmp(info.name, "OfficeWriter") != 0) {
    Finding("VwStreamOpen filled the file information wrongly");
  }
  for (uint8_t b : info.hostOwned) {
    if (b != 0x5A) Finding("VwStreamOpen wrote into the host's part of the file information");
  }
  CheckReader(h, reader, shape);

  h.Begin("VwStreamSection", Phase::kSection);
  rtns.streamSection(nullptr, proc);
  h.End();
  if (h.sections != 1) Finding("VwStreamSection sent %d sections", h.sections);

  uint8_t records[kMaxRecords][VW_SAVE_SIZE];
  int recorded = 0;
  const bool ownRecord = (flags & kFlagOwnRecord) != 0;
  int returnsLeft = header[kReturns] & 15;
  unsigned pick = header[kReturns] >> 4;
  unsigned chunk = 0;
  size_t readsThisPass = 0;
  for (;;) {
    Ending ending = Read(h, rtns, reader, proc);
    CheckReader(h, reader, shape);
    if (ending == Ending::kAbort && h.abortReturns) {
      // The host may try again; the filter must not loop on a dry reader.
      ending = Read(h, rtns, reader, proc);
      CheckReader(h, reader, shape);
    }
    ++chunk;
    // Every call that stops has taken a paragraph end, and the reader only
    // moves forward between returns, so a pass has at most one call per byte.
    if (++readsThisPass > h.size + 4) {
      Finding("%zu calls of VwStreamRead on a document of %zu bytes without the end", readsThisPass,
              h.size);
    }
    const bool over = ending != Ending::kStop;
    if (!over && Bit(header[kRecordMask], chunk)) {
      uint8_t buffer[VW_SAVE_SIZE + 8];
      memset(buffer, 0xEE, sizeof buffer);
      h.Begin("VwStreamTell", Phase::kOther);
      if (rtns.streamTell(reader, proc) != 0) Finding("VwStreamTell did not return 0");
      rtns.getData(buffer, proc);
      h.End();
      const uint32_t at =
          reader->len + static_cast<uint32_t>(reader->bufPos) - static_cast<uint32_t>(reader->cnt);
      if (proc->docState.pos != at) Finding("VwStreamTell stored another place");
      if (memcmp(buffer, &proc->docState, VW_SAVE_SIZE) != 0) Finding("VwGetData copied wrongly");
      for (size_t i = VW_SAVE_SIZE; i < sizeof buffer; ++i) {
        if (buffer[i] != 0xEE) Finding("VwGetData wrote past the 20 bytes");
      }
      memcpy(records[recorded % kMaxRecords], buffer, VW_SAVE_SIZE);
      ++recorded;
    }
    const int kept = recorded < kMaxRecords ? recorded : kMaxRecords;
    const int choices = kept + (ownRecord ? 1 : 0);
    if ((over || Bit(header[kReturnMask], chunk)) && returnsLeft > 0 && choices > 0) {
      --returnsLeft;
      const int k = static_cast<int>(pick++ % static_cast<unsigned>(choices));
      const uint8_t* back = k < kept ? records[k] : header + kRecord;
      h.Begin("VwStreamSeek", Phase::kOther);
      rtns.setData(back, proc);
      if (memcmp(back, &proc->docState, VW_SAVE_SIZE) != 0) Finding("VwSetData copied wrongly");
      const int32_t sought = rtns.streamSeek(reader, proc);
      h.End();
      if (sought != 0 && sought != VW_END_OF_FILE) Finding("VwStreamSeek returned %d", sought);
      if (proc->docState.tabCount < 0 || proc->docState.tabCount > VW_MAX_TABS) {
        Finding("VwStreamSeek left %d tab stops", proc->docState.tabCount);
      }
      CheckReader(h, reader, shape);
      readsThisPass = 0;
      continue;
    }
    if (over) break;
  }

  HostIO* back = nullptr;
  h.Begin("VwLocalDown", Phase::kOther);
  rtns.localDown(reader, &back);
  h.End();
  if (back != &h.io) Finding("VwLocalDown handed back another I/O object");
  h.Begin("VwFreeProc", Phase::kOther);
  rtns.freeProc(proc);
  h.End();
  if (g_services.live != 0) Finding("VwFreeProc left %d host blocks", g_services.live);
  g_host = nullptr;
}

}  // namespace vwfuzz

// The host's services, exported by the executable so that the filter binds
// to them rather than to the stand-in libraries.
extern "C" {

__attribute__((visibility("default"))) uint64_t SYSNativeAlloc(uint32_t size) {
  using vwfuzz::g_services;
  ++g_services.allocCalls;
  if (g_services.allocCalls == g_services.failAllocAt) return 0;
  if (g_services.live == 8) vwfuzz::Finding("the filter holds more than 8 host blocks");
  auto* address = static_cast<unsigned char*>(malloc(size == 0 ? 1 : size));
  memset(address, 0xA5, size);  // not zeroed: the filter clears what it needs
  vwfuzz::Block& b = g_services.blocks[g_services.live++];
  b = vwfuzz::Block{g_services.nextHandle++, address, size, 0};
  return b.handle;
}

__attribute__((visibility("default"))) void* SYSNativeLock(uint64_t handle) {
  using vwfuzz::g_services;
  ++g_services.lockCalls;
  vwfuzz::Block* b = vwfuzz::FindBlock(handle);
  if (g_services.lockCalls == g_services.failLockAt || b == nullptr) return nullptr;
  ++b->locks;
  return b->address;
}

__attribute__((visibility("default"))) int32_t SYSNativeUnlock(uint64_t handle) {
  vwfuzz::Block* b = vwfuzz::FindBlock(handle);
  if (b == nullptr || b->locks == 0) vwfuzz::Finding("SYSNativeUnlock of a handle not locked");
  --b->locks;
  return 0;
}

__attribute__((visibility("default"))) int32_t SYSNativeFree(uint64_t handle) {
  using vwfuzz::g_services;
  vwfuzz::Block* b = vwfuzz::FindBlock(handle);
  if (b == nullptr) vwfuzz::Finding("SYSNativeFree of a handle the host never gave");
  if (b->locks != 0) vwfuzz::Finding("SYSNativeFree of a locked block");
  memset(b->address, 0xDD, b->size);
  free(b->address);
  *b = g_services.blocks[--g_services.live];
  return 0;
}

__attribute__((visibility("default"))) int32_t UTGetGlobalOption(uint32_t option, void* value,
                                                                 uint32_t* size) {
  using vwfuzz::g_services;
  ++g_services.optionCalls;
  if (option != VW_OPTION_BUFFER_KB || size == nullptr || *size != VW_OPTION_VALUE_SIZE) {
    vwfuzz::Finding("UTGetGlobalOption asked for %u", option);
  }
  if (!g_services.optionPresent) return -1;
  memset(value, 0xFF, *size);
  memcpy(value, &g_services.optionKiB, sizeof g_services.optionKiB);
  return 0;
}

}  // extern "C"
