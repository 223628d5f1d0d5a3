// The host's memory and option services, provided by the test executable
// itself. Executables built with vwtest_add_filter_test export them, so the
// dlopened filter binds to these rather than to the stand-in libraries it
// was linked against: a host's own services win.
//
// Memory is handle based, as a real host's is: a handle names a block and
// is never its address, and a block that is not locked may move (with
// MoveWhenUnlocked, the default), so memory touched after an unlock is
// memory that has been freed.
//
// Both services are reset before every test (see host_services.cpp).
#ifndef VUDIR_TESTS_SUPPORT_HOST_SERVICES_H
#define VUDIR_TESTS_SUPPORT_HOST_SERVICES_H

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <string>
#include <vector>

namespace vwtest {

class HostMemory {
 public:
  static HostMemory& Get();

  // Frees every block, forgets faults, counters and the log, and starts
  // the handle names at #1 again.
  void Reset();

  // The n-th call from now (1: the next one) fails: SYSNativeAlloc answers
  // 0, SYSNativeLock null.
  void FailAllocAt(int n) { failAllocAt_ = allocCalls_ + n; }
  void FailLockAt(int n) { failLockAt_ = lockCalls_ + n; }
  void MoveWhenUnlocked(bool on) { moveWhenUnlocked_ = on; }

  int AllocCalls() const { return allocCalls_; }
  int LockCalls() const { return lockCalls_; }
  int UnlockCalls() const { return unlockCalls_; }
  int FreeCalls() const { return freeCalls_; }
  int Calls() const { return allocCalls_ + lockCalls_ + unlockCalls_ + freeCalls_; }
  size_t LiveHandles() const { return blocks_.size(); }
  bool IsLive(uint64_t handle) const { return blocks_.count(handle) != 0; }
  int LockCount(uint64_t handle) const;

  // "alloc 1512 -> #1", "alloc 1512 -> fail", "lock #1", "lock #1 -> fail",
  // "unlock #1", "free #1"; handles the host never gave out show in hex.
  const std::vector<std::string>& Log() const { return log_; }
  std::vector<std::string> TakeLog();
  // "#n" for a handle of ours.
  std::string Name(uint64_t handle) const;

  // Called by the exported services.
  uint64_t Alloc(uint32_t size);
  void* Lock(uint64_t handle);
  int32_t Unlock(uint64_t handle);
  int32_t Free(uint64_t handle);

 private:
  struct Block {
    unsigned char* address;
    uint32_t size;
    int locks;
    int number;
  };
  std::map<uint64_t, Block> blocks_;
  std::vector<std::string> log_;
  int allocCalls_ = 0, lockCalls_ = 0, unlockCalls_ = 0, freeCalls_ = 0;
  int failAllocAt_ = 0, failLockAt_ = 0;
  int nextNumber_ = 1;
  bool moveWhenUnlocked_ = true;
};

class HostOptions {
 public:
  static HostOptions& Get();

  // Option 112 is absent again: UTGetGlobalOption answers -1.
  void Reset();
  // Option 112 answers 0 with `kib` in the first 32 bits of the value; the
  // rest of the value buffer is filled with 0xFF, which must not matter.
  void SetBufferKiB(uint32_t kib) {
    present_ = true;
    kib_ = kib;
  }
  // Option 112 answers `result` (nonzero) and writes nothing.
  void Fail(int32_t result = -1) {
    present_ = false;
    failResult_ = result;
  }

  int Calls() const { return static_cast<int>(log_.size()); }
  // "option 112 size 16" per call: the option and the size on entry.
  const std::vector<std::string>& Log() const { return log_; }

  int32_t Answer(uint32_t option, void* value, uint32_t* size);

 private:
  bool present_ = false;
  uint32_t kib_ = 0;
  int32_t failResult_ = -1;
  std::vector<std::string> log_;
};

// Both of the above, as before each test.
void ResetHostServices();

}  // namespace vwtest

#endif
