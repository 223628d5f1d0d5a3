// The filter's memory is the reader record and its buffer, made by
// VwLocalUp and released by VwLocalDown; nothing else it does touches the
// heap, whatever the document, the buffer size, the break answers or the
// records handed back.
//
// This executable does not provide the host services itself: the filter
// binds to the stand-in libraries, which allocate nothing for it outside
// VwAllocProc and VwFreeProc. Its own routines and I/O object allocate
// nothing either, so every allocation inside a window is the filter's.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <setjmp.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "frame/vudir_ev.h"
#include "tests/support/heap_counter.h"
#include "tests/support/doc_builder.h"

namespace vwtest {
namespace {

struct TinyHost {
  HostIO io;  // first: the filter's pointer is the host's
  const Bytes* doc = nullptr;
  uint64_t offset = 0;
  unsigned breaks = 0;
  unsigned stopEvery = 1;
  bool ended = false;
  bool aborted = false;
  jmp_buf escape;
};

TinyHost& Of(HostIO* io) {
  return *reinterpret_cast<TinyHost*>(io);
}
TinyHost& Of(uint64_t user1) {
  return *reinterpret_cast<TinyHost*>(user1);
}

extern "C" {
int32_t Read(HostIO* io, void* buf, uint32_t want, uint32_t* got) {
  TinyHost& h = Of(io);
  const uint64_t size = h.doc->size();
  uint64_t n = h.offset < size ? size - h.offset : 0;
  if (n > want) n = want;
  if (n > 0) memcpy(buf, h.doc->data() + h.offset, n);
  h.offset += n;
  *got = static_cast<uint32_t>(n);
  return 0;
}
int32_t Seek(HostIO* io, int32_t, int32_t offset) {
  Of(io).offset = static_cast<uint64_t>(offset);
  return 0;
}
int32_t Tell(HostIO* io, uint32_t* offset) {
  *offset = static_cast<uint32_t>(Of(io).offset);
  return 0;
}
int32_t Info(HostIO*, uint32_t, void*) {
  return -1;
}
int32_t One(uint32_t, uint64_t, uint64_t) {
  return 0;
}
int32_t TabStop(const VwTabStop*, uint64_t, uint64_t) {
  return 0;
}
int32_t Four(uint32_t, uint32_t, uint32_t, uint32_t, uint64_t, uint64_t) {
  return 0;
}
int32_t Three(uint32_t, uint32_t, uint32_t, uint64_t, uint64_t) {
  return 0;
}
int32_t RegionBegin(uint32_t, uint32_t, uint64_t, uint64_t, uint64_t) {
  return 0;
}
int32_t RegionEnd(uint32_t, uint32_t, uint64_t, uint64_t) {
  return 0;
}
int32_t Break(uint32_t kind, uint32_t, uint64_t u1, uint64_t) {
  TinyHost& h = Of(u1);
  if (kind == VW_BREAK_DOCUMENT) h.ended = true;
  return kind == VW_BREAK_PARAGRAPH && ++h.breaks % h.stopEvery == 0 ? VW_BREAK_STOP : 0;
}
int32_t Abort(uint32_t, uint64_t u1, uint64_t) {
  TinyHost& h = Of(u1);
  h.aborted = true;
  longjmp(h.escape, 1);
}
}  // extern "C"

struct Filter {
  Filter() {
    handle = dlopen(VUDIR_FILTER_PATH, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return;
    auto getRtns = reinterpret_cast<void (*)(VwRtns*, uint16_t)>(dlsym(handle, "VwGetRtns"));
    if (getRtns != nullptr) getRtns(&rtns, VW_RTNS_SLOTS);
  }
  void* handle = nullptr;
  VwRtns rtns{};
};

const VwRtns& Rtns() {
  static Filter* filter = new Filter;  // never unloaded
  return filter->rtns;
}

template <typename Fn>
VwRoutine R(Fn fn) {
  return reinterpret_cast<VwRoutine>(fn);
}

// One document through the whole call order; every chunk end is recorded,
// and at the end of the document the host returns to some of the records
// and to one record of its own. Fails the test if the heap moves outside
// VwLocalUp and VwLocalDown.
void Decode(const Bytes& doc, unsigned stopEvery, uint32_t expectedBufSize) {
  const VwRtns& f = Rtns();
  ASSERT_NE(f.allocProc, nullptr) << "cannot load " << VUDIR_FILTER_PATH;
  TinyHost h;
  h.io = HostIO{};
  h.io.read = &Read;
  h.io.seek = &Seek;
  h.io.tell = &Tell;
  h.io.info = &Info;
  h.doc = &doc;
  h.stopEvery = stopEvery;
  VwProc* proc = f.allocProc();
  ASSERT_NE(proc, nullptr);

  HeapCounter::Forget();
  VwReader* reader = nullptr;
  HeapCounter::Start();
  f.localUp(&h.io, &reader, proc);
  HeapCounts up = HeapCounter::Stop();
  ASSERT_NE(reader, nullptr);
  if (up.allocations == 0) {
    HostIO* io = nullptr;
    f.localDown(reader, &io);
    f.freeProc(proc);
    GTEST_SKIP() << "the heap cannot be watched here (another tool replaces the allocator)";
  }
  EXPECT_EQ(reader->bufSize, expectedBufSize);
  EXPECT_EQ(up.allocations, 2) << "VwLocalUp: the reader record and its buffer";
  EXPECT_EQ(up.liveBytes, sizeof(VwReader) + reader->bufSize);

  const struct {
    int16_t id;
    VwRoutine routine;
  } routines[] = {{VW_SO_CHAR, R(&One)},          {VW_SO_SPECIAL_CHAR, R(&One)},
                  {VW_SO_CHAR_HEIGHT, R(&One)},   {VW_SO_TAB_STOP, R(&TabStop)},
                  {VW_SO_BREAK, R(&Break)},       {VW_SO_SECTION, R(&Three)},
                  {VW_SO_ABORT, R(&Abort)},       {VW_SO_FONT, R(&One)},
                  {VW_SO_SPACING, R(&Four)},      {VW_SO_REGION_BEGIN, R(&RegionBegin)},
                  {VW_SO_REGION_END, R(&RegionEnd)}, {VW_SO_PROPERTY, R(&Four)}};
  for (const auto& r : routines) f.setSoRtn(r.id, r.routine, proc);
  f.setUser(reinterpret_cast<uint64_t>(&h), 0, proc);

  constexpr int kRecords = 64;
  static uint8_t records[kRecords][VW_SAVE_SIZE];
  int recorded = 0, returns = 0, reads = 0;
  // Far outside the file and with a format line at its very end.
  uint8_t own[VW_SAVE_SIZE] = {0xF0, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0};
  const uint32_t lastByte = static_cast<uint32_t>(doc.size() - 1);
  memcpy(own + 4, &lastByte, sizeof lastByte);

  HeapCounter::Start();
  f.streamOpen(reader, nullptr, nullptr, nullptr, proc);
  f.streamSection(nullptr, proc);
  while (reads++ < 100000) {
    h.ended = h.aborted = false;
    if (setjmp(h.escape) == 0) f.streamRead(reader, proc);
    if (!h.ended && !h.aborted) {
      f.streamTell(reader, proc);
      f.getData(records[recorded++ % kRecords], proc);
      continue;
    }
    if (returns == 4) break;
    const uint8_t* back = returns == 3 || recorded == 0 ? own : records[(returns * 7) % (recorded < kRecords ? recorded : kRecords)];
    ++returns;
    f.setData(back, proc);
    f.streamSeek(reader, proc);
  }
  const HeapCounts decoding = HeapCounter::Stop();
  EXPECT_LT(reads, 100000) << "the decoding did not end";
  EXPECT_EQ(decoding.allocations, 0) << "the filter allocated while decoding";
  EXPECT_EQ(decoding.releases, 0) << "the filter released memory while decoding";

  HostIO* back = nullptr;
  HeapCounter::Start();
  f.localDown(reader, &back);
  const HeapCounts down = HeapCounter::Stop();
  EXPECT_EQ(back, &h.io);
  EXPECT_EQ(down.releases, 2) << "VwLocalDown: the buffer and the record";
  EXPECT_EQ(down.liveBytes, 0u) << "VwLocalDown left some of the reader";
  f.freeProc(proc);
}

Bytes AllByteCodes() {
  DocBuilder doc;
  doc.Opening(FormatLine('2', {3, 9}));
  for (int b = 0; b < 256; ++b) {
    if (b != 0xDE) doc.Byte(static_cast<uint8_t>(b)).Text("x");
  }
  return doc.Para().EndBlock().Text("r").Para().EndBlock().Text("t").Para().EndText().Data();
}

Bytes ManyFormatLines() {
  std::vector<unsigned> stops;
  for (unsigned s = 1; s <= 251; ++s) stops.push_back(s);
  DocBuilder doc;
  doc.Opening(FormatLine('3', stops));
  for (int i = 0; i < 2000; ++i) {
    doc.InTextFormat(FormatLine('Q', stops)).Text("line").Tab().HangTab().Text("y").HangParaSpecial();
  }
  return doc.EndText().Data();
}

TEST(Heap, OnlyTheReaderWhateverTheDocument) {
  struct Case {
    const char* name;
    Bytes doc;
  };
  const Case docs[] = {
      {"all byte codes", AllByteCodes()},
      {"many long format lines", ManyFormatLines()},
      {"cut short", DocBuilder().Text("abc").Para().Text("de").InTextFormat({'2', 0x10}).Data()},
      {"block 0 only", Bytes(300, 0x11)},
  };
  const struct {
    const char* option;  // VUDIR_BUFFER_KB, which the stand-in option service reads
    uint32_t bufSize;
  } buffers[] = {{nullptr, 2048}, {"1", 1024}, {"64", 65536}};
  for (const auto& buffer : buffers) {
    if (buffer.option != nullptr) {
      setenv("VUDIR_BUFFER_KB", buffer.option, 1);
    } else {
      unsetenv("VUDIR_BUFFER_KB");
    }
    for (const Case& c : docs) {
      for (unsigned stopEvery : {1u, 3u, 1u << 30}) {
        SCOPED_TRACE(testing::Message() << c.name << ", buffer " << buffer.bufSize
                                        << ", stop at every " << stopEvery << ". break");
        Decode(c.doc, stopEvery, buffer.bufSize);
        if (HasFatalFailure() || IsSkipped()) return;
      }
    }
  }
  unsetenv("VUDIR_BUFFER_KB");
}

}  // namespace
}  // namespace vwtest
