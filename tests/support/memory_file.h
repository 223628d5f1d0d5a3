// A HostIO over bytes in memory that logs every operation the filter asks
// of it and misbehaves on request.
//
//   vwtest::MemoryFile file(bytes);
//   file.Offer64().FailAt(vwtest::MemoryFile::kRead, 2);
//   ... hand file.io() to VwLocalUp ...
//   EXPECT_THAT(file.TakeLog(), ElementsAre("info 24", "tell64", "read 2048 -> 2048"));
//
// Log lines: "read WANT -> GOT", "read WANT -> fail", "seek ORIGIN OFFSET",
// "seek64 ORIGIN OFFSET", "tell", "tell64", "info QUERY" (with " arg=0x.."
// when the third argument is not null); a failed seek or tell ends in
// " -> fail". MoveOffset, Append and the like are not host calls and are
// not logged.
#ifndef VUDIR_TESTS_SUPPORT_MEMORY_FILE_H
#define VUDIR_TESTS_SUPPORT_MEMORY_FILE_H

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "frame/vudir_ev.h"
#include "testkit/doc_builder.h"

namespace vwtest {

class MemoryFile {
 public:
  enum Op { kRead, kSeek, kTell, kInfo, kSeek64, kTell64, kOpCount };
  static constexpr int kForever = 1 << 30;
  // What a successful read leaves in the caller's buffer past the bytes it
  // delivered, up to the size wanted.
  static constexpr uint8_t kPoison = 0xCD;

  explicit MemoryFile(Bytes bytes = {});
  // A file of `size` bytes whose byte at offset o is byteAt(o): lets a test
  // stand at offsets no real buffer could reach.
  MemoryFile(uint64_t size, std::function<uint8_t(uint64_t)> byteAt);
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  // The object to hand to the filter.
  HostIO* io() { return &record_.host; }

  // Entries 7 and 8 set (or null). Off by default: the 32-bit pair only.
  MemoryFile& Offer64(bool seek64 = true, bool tell64 = true);
  // The answer to information query 24 (default 0, which lets the reader
  // use the 64-bit pair when it is offered). Other queries answer -1.
  MemoryFile& AnswerQuery24(int32_t answer) {
    query24_ = answer;
    return *this;
  }
  // Every read delivers at most `most` bytes (0: as many as wanted).
  MemoryFile& ShortReads(uint32_t most) {
    shortReads_ = most;
    return *this;
  }
  // Fill the unused part of the reader's buffer with kPoison (on by default).
  MemoryFile& PoisonBuffers(bool on) {
    poison_ = on;
    return *this;
  }
  // The n-th call of `op` from now (1: the next one), and the `times` - 1
  // after it, fail: result -1. A failed read poisons the whole buffer and
  // stores a nonsense count; a failed tell writes nothing; a failed seek
  // leaves the offset alone.
  MemoryFile& FailAt(Op op, int n, int times = 1);

  // Moves the file offset behind the reader's back.
  MemoryFile& MoveOffset(uint64_t offset) {
    offset_ = offset;
    return *this;
  }
  // Lets the file grow (byte-backed files only).
  MemoryFile& Append(const Bytes& more);

  uint64_t Offset() const { return offset_; }
  uint64_t Size() const { return size_; }
  uint8_t At(uint64_t offset) const { return byteAt_ ? byteAt_(offset) : bytes_[offset]; }
  int Calls(Op op) const { return calls_[op]; }

  const std::vector<std::string>& Log() const { return log_; }
  std::vector<std::string> TakeLog();
  void ClearLog() { log_.clear(); }

 private:
  struct Record {
    HostIO host;  // what the filter sees
    MemoryFile* self;
  };
  static MemoryFile& Of(HostIO* io);
  static int32_t Read(HostIO* io, void* buf, uint32_t want, uint32_t* got);
  static int32_t Seek(HostIO* io, int32_t origin, int32_t offset);
  static int32_t Tell(HostIO* io, uint32_t* offset);
  static int32_t Info(HostIO* io, uint32_t query, void* arg);
  static int32_t Seek64(HostIO* io, int32_t origin, int64_t offset);
  static int32_t Tell64(HostIO* io, uint64_t* offset);

  void Init();
  // Counts the call and tells whether it is one that must fail.
  bool Fails(Op op);
  int32_t SeekTo(const char* name, Op op, int32_t origin, int64_t offset);

  Record record_{};
  Bytes bytes_;
  std::function<uint8_t(uint64_t)> byteAt_;
  uint64_t size_ = 0;
  uint64_t offset_ = 0;
  int32_t query24_ = 0;
  uint32_t shortReads_ = 0;
  bool poison_ = true;
  int calls_[kOpCount] = {};
  int failFrom_[kOpCount] = {};
  int failTo_[kOpCount] = {};
  std::vector<std::string> log_;
};

}  // namespace vwtest

#endif
