// Every host operation failing at every call index in turn, on a few
// documents: the filter never crashes, keeps no host memory, and the
// decoding either completes with what a clean run delivers or aborts
// after a part of it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/decode/host_view.h"
#include "tests/support/vwtest.h"

namespace vwtest {
namespace {

enum class Fault { kNone, kAlloc, kLock, kOption, kRead, kSeek, kTell, kInfo, kSeek64, kTell64 };

struct Outcome {
  bool allocated = false;
  int32_t opened = 0;
  bool ended = false;    // the end break came
  bool aborted = false;  // SOAbort came
  std::vector<std::string> content;
  int calls = 0;  // how often the faulted operation was called
};

// The whole call order with a stop at every break; at the third chunk end
// the host records its place and returns to it, which makes the filter seek
// and read the format line in force once more.
Outcome Drive(const Bytes& document, bool offer64, bool blindTell, Fault fault, int n, int times) {
  ResetHostServices();
  HostMemory& memory = HostMemory::Get();
  HostOptions& options = HostOptions::Get();
  options.SetBufferKiB(1);  // small buffers: many refills
  if (fault == Fault::kAlloc) memory.FailAllocAt(n);
  if (fault == Fault::kLock) memory.FailLockAt(n);
  if (fault == Fault::kOption && n == 1) options.Fail();  // asked once per document
  MemoryFile file(document);
  if (offer64) file.Offer64();
  static const MemoryFile::Op kOps[] = {MemoryFile::kRead,  MemoryFile::kSeek,   MemoryFile::kTell,
                                        MemoryFile::kInfo,  MemoryFile::kSeek64, MemoryFile::kTell64};
  const bool ioFault = fault >= Fault::kRead;
  const MemoryFile::Op op = ioFault ? kOps[static_cast<int>(fault) - static_cast<int>(Fault::kRead)]
                                    : MemoryFile::kRead;
  if (ioFault) file.FailAt(op, n, times);
  // A tell that never answers makes every refill seek.
  if (blindTell) file.FailAt(offer64 ? MemoryFile::kTell64 : MemoryFile::kTell, 1, MemoryFile::kForever);

  Outcome run;
  const Filter& f = TheFilter();
  VwProc* proc = f.VwAllocProc();
  run.calls = fault == Fault::kAlloc ? memory.AllocCalls() : memory.LockCalls();
  if (proc == nullptr) {
    EXPECT_EQ(memory.LiveHandles(), 0u) << "a failed VwAllocProc kept host memory";
    return run;
  }
  run.allocated = true;
  VwReader* reader = nullptr;
  f.VwLocalUp(file.io(), &reader, proc);
  EXPECT_NE(reader, nullptr);
  if (reader != nullptr) {
    Recorder rec;
    rec.Install(f, proc);
    rec.StopAtEveryBreak();
    run.opened = f.VwStreamOpen(reader, nullptr, nullptr, nullptr, proc);
    f.VwStreamSection(nullptr, proc);
    HostView view;
    for (int chunk = 1; chunk < 1000 && !run.ended && !run.aborted; ++chunk) {
      const size_t from = rec.Calls().size();
      const auto out = rec.Read(f, reader, proc);
      run.aborted = out.aborted;
      for (size_t i = from; i < rec.Calls().size(); ++i) {
        const Call& c = rec.Calls()[i];
        view.Take(c);
        if (c.id == VW_SO_BREAK && c.args[0] == 2) run.ended = true;
      }
      if (chunk == 3 && !run.ended && !run.aborted) {
        uint8_t record[VW_SAVE_SIZE];
        f.VwStreamTell(reader, proc);
        f.VwGetData(record, proc);
        f.VwSetData(record, proc);
        f.VwStreamSeek(reader, proc);
      }
    }
    EXPECT_TRUE(run.ended || run.aborted) << "the decoding neither ended nor aborted";
    run.content = view.Content();
    // What came before the abort is compared with the clean run.
    if (run.aborted && !run.content.empty()) run.content.pop_back();
    HostIO* back = nullptr;
    f.VwLocalDown(reader, &back);
    EXPECT_EQ(back, file.io());
  }
  f.VwFreeProc(proc);
  EXPECT_EQ(memory.LiveHandles(), 0u) << "VwFreeProc left host memory";
  if (ioFault) run.calls = file.Calls(op);
  if (fault == Fault::kOption) run.calls = options.Calls();
  return run;
}

struct FaultCase {
  const char* name;
  Fault fault;
  bool offer64;
  bool mayAbort;  // a failure of this operation may cut the document short
  bool blindTell = false;
};

// Failed tells and information queries only cost a seek or the 32-bit pair,
// and a missing option the default buffer: the document still comes whole.
// A failed read, or a seek that a refill needs, is the end of the file.
const FaultCase kFaults[] = {
    {"alloc", Fault::kAlloc, false, false},   {"lock", Fault::kLock, false, false},
    {"option", Fault::kOption, false, false}, {"read", Fault::kRead, false, true},
    {"read64", Fault::kRead, true, true},     {"seek", Fault::kSeek, false, true},
    {"seek-blind", Fault::kSeek, false, true, true},
    {"seek64-blind", Fault::kSeek64, true, true, true},   {"tell", Fault::kTell, false, false},
    {"tell64", Fault::kTell64, true, false},  {"info", Fault::kInfo, false, false},
    {"info64", Fault::kInfo, true, false},
};

struct DocumentCase {
  const char* name;
  Bytes bytes;
};

std::vector<DocumentCase> Documents() {
  DocBuilder long_doc;
  long_doc.Opening(FormatLine('2', {5, 10}));
  for (int i = 0; i < 6; ++i) long_doc.Text("a line of text that").Tab().Text("goes on").Para();
  long_doc.EndBlock().Text("inside").Para().EndBlock();
  for (int i = 0; i < 60; ++i) {
    long_doc.InTextFormat(FormatLine('W', {3, static_cast<unsigned>(8 + i % 20)}))
        .Text("paragraph").Tab().Text(std::to_string(i)).HangTab().Text("x").HangPara();
  }
  long_doc.EndText();
  return {
      {"region",
       DocBuilder().Opening(FormatLine('H', {4})).Text("one").Para().Text("two").Para().Text("3")
           .Para().EndBlock().Text("in").Para().EndBlock().Text("after").Para().Text("end").Para()
           .EndText().Data()},
      {"long", long_doc.Data()},
      {"truncated", DocBuilder().Text("a").Para().Text("b").Para().Text("c").Para().Text("cut")
                        .Data()},
  };
}

bool IsPrefix(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
  return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

TEST(FaultTable, EveryOperationFailingAtEveryCall) {
  std::set<std::string> exercised;
  for (const DocumentCase& doc : Documents()) {
    for (const FaultCase& fc : kFaults) {
      const Outcome clean = Drive(doc.bytes, fc.offer64, fc.blindTell, Fault::kNone, 0, 1);
      ASSERT_TRUE(clean.allocated);
      // Count the operation's calls in a run where it never fails.
      const Outcome counted = Drive(doc.bytes, fc.offer64, fc.blindTell, fc.fault, 1 << 20, 1);
      if (counted.calls == 0) continue;  // e.g. no seek in a one-buffer document
      exercised.insert(fc.name);
      for (int times : {1, MemoryFile::kForever}) {
        for (int n = 1; n <= counted.calls + 1; ++n) {
          SCOPED_TRACE(testing::Message() << doc.name << ": " << fc.name << " fails at call " << n
                                          << (times == 1 ? " once" : " and after"));
          const Outcome run = Drive(doc.bytes, fc.offer64, fc.blindTell, fc.fault, n, times);
          if (HasFatalFailure()) return;
          const bool hit = n <= counted.calls;
          if (fc.fault == Fault::kAlloc || fc.fault == Fault::kLock) {
            EXPECT_EQ(run.allocated, !hit);
            continue;
          }
          ASSERT_TRUE(run.allocated);
          if (!hit || !fc.mayAbort) {
            EXPECT_EQ(run.aborted, clean.aborted);
          }
          // A read cut in the opening format line leaves other tab stops:
          // only what follows from a whole opening line can be compared.
          if (run.opened != 0) continue;
          if (run.aborted) {
            EXPECT_TRUE(IsPrefix(run.content, clean.content)) << "wrong content before the abort";
          } else {
            EXPECT_EQ(run.content, clean.content);
          }
        }
      }
    }
  }
  for (const FaultCase& fc : kFaults) EXPECT_EQ(exercised.count(fc.name), 1u) << fc.name << " never failed";
}

}  // namespace
}  // namespace vwtest
