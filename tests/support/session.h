// One document, set up the way a host engine sets it up: instance block,
// reader over a MemoryFile, recording routines and user values installed.
// Torn down again (VwLocalDown, then VwFreeProc) when it goes.
//
//   vwtest::Session s(DocBuilder().Text("Hi").Para().EndText().Data());
//   ASSERT_EQ(s.Open(), 0);
//   s.rec.StopAtEveryBreak();
//   auto out = s.Read();
//   EXPECT_THAT(s.rec.Compact(), ...);
//
// Option 112 must be set (HostOptions) before the Session is made, since
// VwLocalUp reads it. The file's behaviour may be changed at any time.
#ifndef VUDIR_TESTS_SUPPORT_SESSION_H
#define VUDIR_TESTS_SUPPORT_SESSION_H

#include "tests/support/filter.h"
#include "tests/support/memory_file.h"
#include "tests/support/recorder.h"

namespace vwtest {

class Session {
 public:
  explicit Session(Bytes bytes, const Filter& filter = TheFilter());
  // Over a file of `size` bytes made up on the fly (MemoryFile's).
  Session(uint64_t size, std::function<uint8_t(uint64_t)> byteAt);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // VwStreamOpen with `fileInfo` (may be null).
  int32_t Open(VwFileInfo* fileInfo = nullptr);
  // VwStreamRead, with SOAbort caught.
  Recorder::Outcome Read();
  // VwStreamRead until a call ends with the document (the end break) or an
  // abort, at most `maxCalls` times; the outcome of the last call.
  Recorder::Outcome ReadAll(int maxCalls = 1000);

  const Filter& filter;
  MemoryFile file;
  Recorder rec;
  VwProc* proc = nullptr;
  VwReader* reader = nullptr;

 private:
  void Start();  // the instance, the reader and the recorder's routines
};

}  // namespace vwtest

#endif
