// The filter's memory is the reader record and its buffer, made by
// VwLocalUp and released by VwLocalDown; nothing else it does touches the
// heap, whatever the document, the buffer size, the break answers or the
// records handed back.
//
// This executable does not provide the host services itself: the filter
// binds to the stand-in libraries, which allocate nothing for it outside
// VwAllocProc and VwFreeProc. Its own routines and I/O object allocate
// nothing either (the host kit's file and routine table promise as much),
// so every allocation inside a window is the filter's.
#include <gtest/gtest.h>
#include <setjmp.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "frame/vudir_ev.h"
#include "host/kit/loader.h"
#include "host/kit/memory_io.h"
#include "host/kit/routines.h"
#include "testkit/doc_builder.h"
#include "testkit/heap_counter.h"

namespace vwtest {
namespace {

// What the routines need; the first user value points here.
struct TinyHost {
  unsigned breaks = 0;
  unsigned stopEvery = 1;
  bool ended = false;
  bool aborted = false;
  jmp_buf escape;
};

TinyHost& Of(uint64_t user1) {
  return *reinterpret_cast<TinyHost*>(user1);
}

extern "C" {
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

const VwRtns& Rtns() {
  static const VwRtns* rtns = [] {
    static VwRtns table{};
    vwkit::FilterLibrary lib;
    if (vwkit::OpenFilter(VUDIR_FILTER_PATH, &lib, nullptr) == vwkit::LoadResult::kLoaded) {
      vwkit::FillRtns(lib, &table);  // never unloaded
    }
    return &table;
  }();
  return *rtns;
}

// One document through the whole call order; every chunk end is recorded,
// and at the end of the document the host returns to some of the records
// and to one record of its own. Fails the test if the heap moves outside
// VwLocalUp and VwLocalDown.
void Decode(const Bytes& doc, unsigned stopEvery, uint32_t expectedBufSize) {
  const VwRtns& f = Rtns();
  ASSERT_NE(f.allocProc, nullptr) << "cannot load " << VUDIR_FILTER_PATH;
  TinyHost h;
  h.stopEvery = stopEvery;
  vwkit::MemoryIO file(doc.data(), doc.size(), vwkit::MemoryIO::kOnly32);
  VwProc* proc = f.allocProc();
  ASSERT_NE(proc, nullptr);

  HeapCounter::Forget();
  VwReader* reader = nullptr;
  HeapCounter::Start();
  f.localUp(file.io(), &reader, proc);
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

  vwkit::InstallRoutines(f, proc,
                         vwkit::MakeRoutineTable({.ch = &One,
                                                  .special = &One,
                                                  .height = &One,
                                                  .tabStop = &TabStop,
                                                  .brk = &Break,
                                                  .section = &Three,
                                                  .abort = &Abort,
                                                  .font = &One,
                                                  .spacing = &Four,
                                                  .regionBegin = &RegionBegin,
                                                  .regionEnd = &RegionEnd,
                                                  .property = &Four}),
                         reinterpret_cast<uint64_t>(&h), 0);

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
    const uint8_t* back =
        returns == 3 || recorded == 0
            ? own
            : records[(returns * 7) % (recorded < kRecords ? recorded : kRecords)];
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
  EXPECT_EQ(back, file.io());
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
    doc.InTextFormat(FormatLine('Q', stops))
        .Text("line")
        .Tab()
        .HangTab()
        .Text("y")
        .HangParaSpecial();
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
