/*
 * Serves a HostIO from a byte buffer or a generator function, so tests can watch and disturb what
 * the filter asks of a file. Each callback finds its MemoryFile through the record around the
 * HostIO, asks once whether this call must fail, then does its work and logs it. Reads and seeks,
 * 32-bit and 64-bit alike, share one file offset. Entries the filter must not use abort the
 * process.
 */
#include "tests/support/memory_file.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace vwtest {
namespace {

// The entries the filter must never call.
[[noreturn]] void Unused(int entry) {
  fprintf(stderr, "the filter called HostIO entry %d, which it must not use\n", entry);
  abort();
}
void Entry0() {
  Unused(0);
}
void Entry2() {
  Unused(2);
}
void Entry6() {
  Unused(6);
}

std::string Hex(const void* p) {
  char text[24];
  snprintf(text, sizeof text, "%p", p);
  return text;
}

}  // namespace

// size_ is taken from the member because the parameter has been moved from by then. This needs
// bytes_ declared before size_.
MemoryFile::MemoryFile(Bytes bytes) : bytes_(std::move(bytes)), size_(bytes_.size()) {
  Init();
}

MemoryFile::MemoryFile(uint64_t size, std::function<uint8_t(uint64_t)> byteAt)
    : byteAt_(std::move(byteAt)), size_(size) {
  Init();
}

void MemoryFile::Init() {
  // The record points back at this object's address, so a copied MemoryFile would lead callbacks
  // to the original.
  record_.self = this;
  // The reserved entries are not left null, so that a stray call names its entry before the
  // process ends.
  record_.host.reserved0 = reinterpret_cast<void*>(&Entry0);
  record_.host.read = &Read;
  record_.host.reserved2 = reinterpret_cast<void*>(&Entry2);
  record_.host.seek = &Seek;
  record_.host.tell = &Tell;
  record_.host.info = &Info;
  record_.host.reserved6 = reinterpret_cast<void*>(&Entry6);
  Offer64(false, false);
}

MemoryFile& MemoryFile::Offer64(bool seek64, bool tell64) {
  record_.host.seek64 = seek64 ? &Seek64 : nullptr;
  record_.host.tell64 = tell64 ? &Tell64 : nullptr;
  return *this;
}

MemoryFile& MemoryFile::FailAt(Op op, int n, int times) {
  // After 3 reads, FailAt(kRead, 2, 3) fails calls 5 to 7. A later FailAt for the same operation
  // replaces the window.
  failFrom_[op] = calls_[op] + n;
  failTo_[op] = times >= kForever ? kForever : failFrom_[op] + times - 1;
  return *this;
}

MemoryFile& MemoryFile::Append(const Bytes& more) {
  if (byteAt_) {
    ADD_FAILURE() << "Append on a generated file";
    return *this;
  }
  bytes_.insert(bytes_.end(), more.begin(), more.end());
  size_ = bytes_.size();
  return *this;
}

std::vector<std::string> MemoryFile::TakeLog() {
  std::vector<std::string> log;
  log.swap(log_);
  return log;
}

// Takes only a pointer that came from io(); a HostIO copied elsewhere has no self pointer behind
// it.
MemoryFile& MemoryFile::Of(HostIO* io) {
  // The record starts with the HostIO; our pointer follows it.
  return *reinterpret_cast<Record*>(io)->self;
}

// Must run exactly once per host call, since asking also counts. A failFrom_ of 0 means no fault
// is set.
bool MemoryFile::Fails(Op op) {
  const int n = ++calls_[op];
  return failFrom_[op] != 0 && n >= failFrom_[op] && n <= failTo_[op];
}

int32_t MemoryFile::Read(HostIO* io, void* buf, uint32_t want, uint32_t* got) {
  MemoryFile& f = Of(io);
  auto* out = static_cast<uint8_t*>(buf);
  const std::string line = "read " + std::to_string(want) + " -> ";
  if (f.Fails(kRead)) {
    f.log_.push_back(line + "fail");
    if (f.poison_) memset(out, kPoison, want);
    *got = 0xBADu << 20;  // nonsense: a failed read tells nothing
    return -1;
  }
  // An offset at or past the end gives a successful read of 0 bytes, and the test keeps the
  // unsigned subtraction from wrapping. With 100 bytes, offset 90 and want 32, n is 10;
  // ShortReads(4) then makes it 4.
  uint64_t n = f.offset_ < f.size_ ? f.size_ - f.offset_ : 0;
  if (n > want) n = want;
  if (f.shortReads_ != 0 && n > f.shortReads_) n = f.shortReads_;
  if (f.byteAt_) {
    for (uint64_t i = 0; i < n; ++i) out[i] = f.byteAt_(f.offset_ + i);
  } else if (n > 0) {
    // Reached only with n above 0, so the offset lies inside the buffer.
    memcpy(out, f.bytes_.data() + f.offset_, n);
  }
  if (f.poison_ && want > n) memset(out + n, kPoison, want - n);
  f.offset_ += n;
  *got = static_cast<uint32_t>(n);
  f.log_.push_back(line + std::to_string(n));
  return 0;
}

// Origin 0 counts from the start, 1 from the current offset, 2 from the end: in a file of 100
// bytes, origin 2 with offset -10 lands on 90. Landing past the end is allowed, before the start
// is not.
int32_t MemoryFile::SeekTo(const char* name, Op op, int32_t origin, int64_t offset) {
  std::string line =
      std::string(name) + " " + std::to_string(origin) + " " + std::to_string(offset);
  int64_t base = 0;
  if (origin == 1) base = static_cast<int64_t>(offset_);
  if (origin == 2) base = static_cast<int64_t>(size_);
  const bool bad = origin < 0 || origin > 2 || base + offset < 0;
  // Fails comes first so that a bad seek is counted too.
  if (Fails(op) || bad) {
    log_.push_back(line + " -> fail");
    return -1;
  }
  offset_ = static_cast<uint64_t>(base + offset);
  log_.push_back(line);
  return 0;
}

int32_t MemoryFile::Seek(HostIO* io, int32_t origin, int32_t offset) {
  return Of(io).SeekTo("seek", kSeek, origin, offset);
}

int32_t MemoryFile::Seek64(HostIO* io, int32_t origin, int64_t offset) {
  return Of(io).SeekTo("seek64", kSeek64, origin, offset);
}

// Stores the low 32 bits of the offset: at 0x100000005 the caller gets 5.
int32_t MemoryFile::Tell(HostIO* io, uint32_t* offset) {
  MemoryFile& f = Of(io);
  if (f.Fails(kTell)) {
    f.log_.push_back("tell -> fail");
    return -1;
  }
  f.log_.push_back("tell");
  *offset = static_cast<uint32_t>(f.offset_);
  return 0;
}

int32_t MemoryFile::Tell64(HostIO* io, uint64_t* offset) {
  MemoryFile& f = Of(io);
  if (f.Fails(kTell64)) {
    f.log_.push_back("tell64 -> fail");
    return -1;
  }
  f.log_.push_back("tell64");
  *offset = f.offset_;
  return 0;
}

int32_t MemoryFile::Info(HostIO* io, uint32_t query, void* arg) {
  MemoryFile& f = Of(io);
  std::string line = "info " + std::to_string(query);
  if (arg != nullptr) line += " arg=" + Hex(arg);
  // The log line is the same whether or not the query fails.
  const bool fails = f.Fails(kInfo);
  f.log_.push_back(line);
  if (fails) return -1;
  return query == 24 ? f.query24_ : -1;
}

}  // namespace vwtest
