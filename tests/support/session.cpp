/*
 * Carries one document through the filter's entry points for a test, building the instance block,
 * then the reader, then the recorder on top. Setup problems become non-fatal GoogleTest failures
 * rather than exceptions, so a Session can exist with proc or reader still null. ReadAll decides
 * when to stop from the calls the recorder has gathered.
 */
#include "tests/support/session.h"

#include <gtest/gtest.h>

namespace vwtest {

Session::Session(uint64_t size, std::function<uint8_t(uint64_t)> byteAt)
    : filter(TheFilter()), file(size, std::move(byteAt)) {
  Start();
}

Session::Session(Bytes bytes, const Filter& f) : filter(f), file(std::move(bytes)) {
  Start();
}

void Session::Start() {
  if (filter.VwAllocProc == nullptr || filter.VwLocalUp == nullptr) {
    ADD_FAILURE() << "the filter lacks VwAllocProc or VwLocalUp";
    return;
  }
  proc = filter.VwAllocProc();
  if (proc == nullptr) {
    ADD_FAILURE() << "VwAllocProc failed";
    return;
  }
  filter.VwLocalUp(file.io(), &reader, proc);
  EXPECT_NE(reader, nullptr) << "VwLocalUp made no reader";
  rec.Install(filter, proc);
}

// Start may have returned early, so both pointers are tested; the reader goes first because it was
// made with proc.
Session::~Session() {
  if (reader != nullptr) {
    HostIO* back = nullptr;
    filter.VwLocalDown(reader, &back);
    EXPECT_EQ(back, file.io()) << "VwLocalDown handed back another object";
  }
  if (proc != nullptr) filter.VwFreeProc(proc);
}

int32_t Session::Open(VwFileInfo* fileInfo) {
  if (filter.VwStreamOpen == nullptr) {
    ADD_FAILURE() << "VwStreamOpen is not exported";
    return -1;
  }
  return filter.VwStreamOpen(reader, nullptr, nullptr, fileInfo, proc);
}

Recorder::Outcome Session::Read() {
  return rec.Read(filter, reader, proc);
}

Recorder::Outcome Session::ReadAll(int maxCalls) {
  Recorder::Outcome out;
  for (int i = 0; i < maxCalls; ++i) {
    // Only calls recorded from this mark on are searched, so a document break left by an earlier
    // Read cannot end the loop.
    const size_t before = rec.Calls().size();
    out = Read();
    if (out.aborted) return out;
    for (size_t k = before; k < rec.Calls().size(); ++k) {
      const Call& c = rec.Calls()[k];
      if (c.id == VW_SO_BREAK && c.args[0] == VW_BREAK_DOCUMENT) return out;
    }
  }
  ADD_FAILURE() << "no end of the document after " << maxCalls << " reads";
  return out;
}

}  // namespace vwtest
