/*
 * Tests the kit's in-memory file, its filter loader and its routine table. The MemoryIO tests work
 * through the HostIO function pointers, as a filter would, and the loader tests open a library,
 * look at its slots and close it again. The routine test joins all three: one document goes
 * through the kit with routines that record their own names, and through the test host's session,
 * and both lists of names must agree in content and order.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "host/kit/loader.h"
#include "host/kit/memory_io.h"
#include "host/kit/routines.h"
#include "testkit/doc_builder.h"
#include "tests/support/session.h"

namespace {

// An array of characters, not a string literal, so there is no terminating zero: sizeof is 7 and
// the end of the file comes right after 'g'.
const uint8_t kBytes[] = {'a', 'b', 'c', 'd', 'e', 'f', 'g'};

// The want passed in may not exceed 16, the size of buf. A read that leaves got alone fails the
// bound, as 99 is above any want used here, and a read that reports more bytes than it stored
// shows '#' in the result.
std::string ReadText(HostIO* io, uint32_t want) {
  char buf[16];
  memset(buf, '#', sizeof buf);
  uint32_t got = 99;
  EXPECT_EQ(io->read(io, buf, want, &got), 0);
  EXPECT_LE(got, want);
  return std::string(buf, got);
}

TEST(MemoryIO, ReadsSeeksAndTellsLikeAFile) {
  vwkit::MemoryIO file(kBytes, sizeof kBytes, vwkit::MemoryIO::kOnly32);
  HostIO* io = file.io();
  EXPECT_EQ(ReadText(io, 3), "abc");
  // The read before left the position at 3, so only four of the ten bytes asked for remain; a
  // short read still returns 0.
  EXPECT_EQ(ReadText(io, 10), "defg") << "a read stops at the end";
  EXPECT_EQ(ReadText(io, 10), "") << "and finds nothing after it";
  // The rows run in order on one file, so a refused seek is checked against the position the row
  // before it left: offset -1 fails and tell still gives 100. The last row goes back to 0, which
  // the read after the loop relies on.
  const struct {
    int32_t origin;
    int32_t offset;
    int32_t result;
    uint64_t after;  // where the next read starts
  } seeks[] = {
      {0, 2, 0, 2},     {0, 100, 0, 100},  // past the end, as a file allows
      {0, -1, -1, 100},                    // refused, and the place kept
      {1, 0, -1, 100},                     // only the origin the filter uses
      {2, 0, -1, 100},  {0, 0, 0, 0},
  };
  for (const auto& s : seeks) {
    SCOPED_TRACE(testing::Message() << "seek " << s.origin << " " << s.offset);
    EXPECT_EQ(io->seek(io, s.origin, s.offset), s.result);
    // The position is read both through the HostIO and from the MemoryIO itself, so the two views
    // cannot drift apart.
    uint32_t at = 0;
    EXPECT_EQ(io->tell(io, &at), 0);
    EXPECT_EQ(at, s.after);
    EXPECT_EQ(file.Offset(), s.after);
  }
  EXPECT_EQ(ReadText(io, 2), "ab");
}

TEST(MemoryIO, OffersThe64BitPairOnlyWhenAsked) {
  vwkit::MemoryIO narrow(kBytes, sizeof kBytes, vwkit::MemoryIO::kOnly32);
  vwkit::MemoryIO wide(kBytes, sizeof kBytes, vwkit::MemoryIO::kOffer64);
  HostIO* n = narrow.io();
  HostIO* w = wide.io();
  EXPECT_EQ(n->seek64, nullptr);
  EXPECT_EQ(n->tell64, nullptr);
  // The reader takes the pair when query 24 answers 0 and both are set.
  EXPECT_NE(n->info(n, VW_HOSTIO_QUERY_64BIT, nullptr), 0);
  EXPECT_EQ(w->info(w, VW_HOSTIO_QUERY_64BIT, nullptr), 0);
  EXPECT_EQ(w->info(w, 23, nullptr), -1) << "a query nobody defined";
  for (HostIO* io : {n, w}) {
    EXPECT_EQ(io->reserved0, nullptr);
    EXPECT_EQ(io->reserved2, nullptr);
    EXPECT_EQ(io->reserved6, nullptr);
  }

  // 2^33 has zeros in its low 32 bits. An offset cut to 32 bits anywhere on the way would become
  // 0, and the read that follows would give "abcd" instead of nothing.
  const int64_t beyond32 = int64_t{1} << 33;
  EXPECT_EQ(w->seek64(w, 0, beyond32), 0);
  uint64_t at = 0;
  EXPECT_EQ(w->tell64(w, &at), 0);
  EXPECT_EQ(at, uint64_t(beyond32));
  EXPECT_EQ(ReadText(w, 4), "");
  EXPECT_EQ(w->seek64(w, 0, -5), -1);
  // Offset 5 leaves two of the seven bytes, so a read of four gives "fg".
  EXPECT_EQ(w->seek64(w, 0, 5), 0);
  EXPECT_EQ(ReadText(w, 4), "fg");
}

TEST(Loader, LoadsTheFilterAndItsNames) {
  vwkit::FilterLibrary lib;
  ASSERT_EQ(vwkit::OpenFilter(VUDIR_FILTER_PATH, &lib, nullptr), vwkit::LoadResult::kLoaded);
  ASSERT_NE(lib.identity, nullptr);
  EXPECT_EQ(lib.identity->id, VW_FILTER_ID);
  EXPECT_EQ(lib.dummy, reinterpret_cast<VwRoutine>(dlsym(lib.handle, "SODummy")));
  // Two null pointers would pass the comparison above, so the symbol must also be shown to exist.
  EXPECT_NE(lib.dummy, nullptr);

  VwRtns rtns;
  // The pattern makes every slot non-null beforehand. A slot that FillRtns merely left alone would
  // then fail the loop, which an already zeroed struct could not show.
  memset(&rtns, 0xAB, sizeof rtns);
  vwkit::FillRtns(lib, &rtns, 0);  // VwGetRtns writes only slots 34 and 35
  const void* const* slots = reinterpret_cast<const void* const*>(&rtns);
  for (int i = 0; i < VW_RTNS_SLOTS; ++i) EXPECT_EQ(slots[i], nullptr) << "slot " << i;
  vwkit::FillRtns(lib, &rtns);
  // The expected addresses come from dlsym on the same handle, so these checks have to stand
  // before CloseFilter, which sets the handle to null.
  EXPECT_EQ(reinterpret_cast<void*>(rtns.allocProc), dlsym(lib.handle, "VwAllocProc"));
  EXPECT_EQ(reinterpret_cast<void*>(rtns.setSoRtn), dlsym(lib.handle, "VwSetSoRtn"));

  vwkit::CloseFilter(&lib);
  EXPECT_EQ(lib.handle, nullptr);
  EXPECT_EQ(lib.getRtns, nullptr);
}

TEST(Loader, LeavesNothingLoadedWhenItFails) {
  const struct {
    const char* path;
    vwkit::LoadResult result;
  } cases[] = {
      {"/nonexistent/vudir_ev.so", vwkit::LoadResult::kCannotLoad},
      {VWMEM_PATH, vwkit::LoadResult::kNoGetRtns},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // RTLD_NOLOAD loads nothing: it returns a handle only if the library is already in the
    // process. That handle counts as a reference, so it is closed at once, and from then on the
    // pointer serves only as a flag.
    void* earlier = dlopen(c.path, RTLD_NOW | RTLD_NOLOAD);
    if (earlier != nullptr) dlclose(earlier);
    vwkit::FilterLibrary lib;
    const char* why = nullptr;
    EXPECT_EQ(vwkit::OpenFilter(c.path, &lib, &why), c.result);
    EXPECT_EQ(lib.handle, nullptr);
    EXPECT_EQ(lib.getRtns, nullptr);
    if (c.result == vwkit::LoadResult::kCannotLoad) {
      ASSERT_NE(why, nullptr);
      EXPECT_NE(strstr(why, c.path), nullptr) << why;
    } else if (earlier == nullptr) {
      // This can be asked only if the library was absent before the case ran; otherwise it would
      // stay loaded however well OpenFilter cleaned up.
      EXPECT_EQ(dlopen(c.path, RTLD_NOW | RTLD_NOLOAD), nullptr) << "still loaded";
    }
  }
}

using Names = std::vector<std::string>;

// The first user word carries the address of the Names list given to InstallRoutines, so that list
// must outlive the streamRead call that leads here.
int32_t Saw(uint64_t user1, const char* name) {
  reinterpret_cast<Names*>(user1)->push_back(name);
  return 0;
}

// Every routine says its own name, so that one installed under another id
// shows up as the wrong name in the filter's order of calls.
vwkit::OutputRoutines Naming() {
  // Lambdas without captures convert to plain function pointers. They can hold no state, which is
  // why the list reaches them through the user word.
  return {
      .ch = [](uint32_t, uint64_t u, uint64_t) { return Saw(u, "Char"); },
      .special = [](uint32_t, uint64_t u, uint64_t) { return Saw(u, "SpecialChar"); },
      .height = [](uint32_t, uint64_t u, uint64_t) { return Saw(u, "CharHeight"); },
      .tabStop = [](const VwTabStop*, uint64_t u, uint64_t) { return Saw(u, "TabStop"); },
      .brk = [](uint32_t, uint32_t, uint64_t u, uint64_t) { return Saw(u, "Break"); },
      .section = [](uint32_t, uint32_t, uint32_t, uint64_t u,
                    uint64_t) { return Saw(u, "Section"); },
      // The document ends properly: an abort is a failure, and it must not
      // return to the filter.
      .abort = [](uint32_t, uint64_t, uint64_t) -> int32_t { abort(); },
      .font = [](uint32_t, uint64_t u, uint64_t) { return Saw(u, "Font"); },
      .spacing = [](uint32_t, uint32_t, uint32_t, uint32_t, uint64_t u,
                    uint64_t) { return Saw(u, "Spacing"); },
      .regionBegin = [](uint32_t, uint32_t, uint64_t, uint64_t u,
                        uint64_t) { return Saw(u, "RegionBegin"); },
      .regionEnd = [](uint32_t, uint32_t, uint64_t u, uint64_t) { return Saw(u, "RegionEnd"); },
      .property = [](uint32_t, uint32_t, uint32_t, uint32_t, uint64_t u,
                     uint64_t) { return Saw(u, "Property"); },
  };
}

// One VwStreamRead over the whole document through the kit's file and
// routines; the names of the calls.
Names ThroughTheKit(const vwtest::Bytes& doc, const vwkit::OutputRoutines& routines) {
  vwkit::FilterLibrary lib;
  EXPECT_EQ(vwkit::OpenFilter(VUDIR_FILTER_PATH, &lib, nullptr), vwkit::LoadResult::kLoaded);
  // The failure is already recorded, and going on would call through a table that was never
  // filled. The empty list also fails the caller's comparison, whose expected list is not empty.
  if (lib.handle == nullptr) return {};
  VwRtns rtns;
  vwkit::FillRtns(lib, &rtns);
  vwkit::MemoryIO file(doc.data(), doc.size(), vwkit::MemoryIO::kOffer64);
  Names names;
  VwProc* proc = rtns.allocProc();
  VwReader* reader = nullptr;
  rtns.localUp(file.io(), &reader, proc);
  vwkit::InstallRoutines(rtns, proc, vwkit::MakeRoutineTable(routines),
                         reinterpret_cast<uint64_t>(&names), 0);
  EXPECT_EQ(rtns.streamOpen(reader, nullptr, nullptr, nullptr, proc), 0);
  rtns.streamRead(reader, proc);
  HostIO* back = nullptr;
  rtns.localDown(reader, &back);
  rtns.freeProc(proc);
  // The entries of rtns point into the library's code, so the reader and the proc are given up
  // first and the library is closed last.
  vwkit::CloseFilter(&lib);
  return names;
}

// The same document through the test host, which installs its recording
// routines by id on its own.
Names ThroughTheTestHost(const vwtest::Bytes& doc) {
  vwtest::Session s(doc);
  EXPECT_EQ(s.Open(), 0);
  s.ReadAll(1);
  Names names;
  for (const vwtest::Call& c : s.rec.Calls()) names.push_back(vwtest::RoutineName(c.id));
  return names;
}

TEST(Routines, EachReachesTheFilterUnderItsOwnId) {
  const vwtest::Bytes doc = vwtest::DocBuilder()
                                .Opening(vwtest::FormatLine('2', {4, 8}))
                                .Text("a")
                                .Tab()
                                .Toggle2()
                                .Text("b")
                                .Para()
                                .EndBlock()
                                .Text("r")
                                .Para()
                                .EndText()
                                .Data();
  const Names expected = ThroughTheTestHost(doc);
  // Two empty lists would be equal, so without this check a document that triggers no routine
  // would pass.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(ThroughTheKit(doc, Naming()), expected);

  // A routine left out keeps SODummy in its slot: the filter goes on
  // without it.
  vwkit::OutputRoutines noBreak = Naming();
  // Only the Break entries may vanish from the list; the other calls must still come, in the same
  // order.
  noBreak.brk = nullptr;
  Names withoutBreaks;
  for (const std::string& n : expected) {
    if (n != "Break") withoutBreaks.push_back(n);
  }
  EXPECT_EQ(ThroughTheKit(doc, noBreak), withoutBreaks);
}

}  // namespace
