/*
 * Plays the host's memory and option services inside the test process. The exported C functions at
 * the end pass each call to one of two process-wide objects, which log it and answer it, with
 * faults where a test asked for them. A block enters the handle map when it is allocated, its lock
 * count follows the lock and unlock calls, and freeing takes it out again. A listener resets both
 * objects as each test starts, before its fixture is built, so faults and option values set
 * earlier, such as in SetUpTestSuite, are lost.
 */
#include "tests/support/host_services.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "frame/host_services.h"

namespace vwtest {
namespace {

// Wide and far from any address, so a handle mistaken for a pointer, or
// cut to 32 bits, shows at once.
constexpr uint64_t HandleOf(int number) {
  // Number 1 gives 0x10000B10C. The low half is the same for every handle, so one cut to 32 bits
  // matches no block, and no handle is 0, which is Alloc's failure answer.
  return (static_cast<uint64_t>(number) << 32) | 0xB10Cu;
}

constexpr unsigned char kFreedByte = 0xDD;

std::string Hex(uint64_t v) {
  char text[24];
  snprintf(text, sizeof text, "%#llx", static_cast<unsigned long long>(v));
  return text;
}

// Every test starts with fresh services, whatever the last one left.
class ResetBeforeEachTest : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { ResetHostServices(); }
};

// Runs during static initialization, so the listener is in place before the first test. The
// listener list takes ownership of it, hence no delete.
[[maybe_unused]] const bool kRegistered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new ResetBeforeEachTest);
  return true;
}();

}  // namespace

HostMemory& HostMemory::Get() {
  static HostMemory* memory = new HostMemory;  // lives as long as the filter may call it
  return *memory;
}

void HostMemory::Reset() {
  // Blocks still locked are freed too, so a pointer kept from an earlier test dangles after this.
  for (auto& [handle, block] : blocks_) free(block.address);
  blocks_.clear();
  log_.clear();
  allocCalls_ = lockCalls_ = unlockCalls_ = freeCalls_ = 0;
  // 0 means no fault: the counters are raised before they are compared, so no call has number 0.
  failAllocAt_ = failLockAt_ = 0;
  nextNumber_ = 1;
  moveWhenUnlocked_ = true;
}

int HostMemory::LockCount(uint64_t handle) const {
  auto it = blocks_.find(handle);
  return it == blocks_.end() ? 0 : it->second.locks;
}

std::vector<std::string> HostMemory::TakeLog() {
  std::vector<std::string> log;
  log.swap(log_);
  return log;
}

std::string HostMemory::Name(uint64_t handle) const {
  auto it = blocks_.find(handle);
  if (it == blocks_.end()) return Hex(handle);
  return "#" + std::to_string(it->second.number);
}

uint64_t HostMemory::Alloc(uint32_t size) {
  ++allocCalls_;
  // An exact match, so one fault fails one call. After 3 calls, FailAllocAt(2) marks call 5. The
  // failed call uses up no handle number.
  if (allocCalls_ == failAllocAt_) {
    log_.push_back("alloc " + std::to_string(size) + " -> fail");
    return 0;
  }
  // Not zeroed: the filter must clear what it needs.
  auto* address = static_cast<unsigned char*>(malloc(size == 0 ? 1 : size));
  memset(address, 0xA5, size);
  const int number = nextNumber_++;
  const uint64_t handle = HandleOf(number);
  blocks_[handle] = Block{address, size, 0, number};
  log_.push_back("alloc " + std::to_string(size) + " -> #" + std::to_string(number));
  return handle;
}

void* HostMemory::Lock(uint64_t handle) {
  ++lockCalls_;
  const std::string name = Name(handle);
  auto it = blocks_.find(handle);
  // A lock on an unknown handle counts as a call as well, and can be the one the fault was set
  // for.
  if (lockCalls_ == failLockAt_ || it == blocks_.end()) {
    log_.push_back("lock " + name + " -> fail");
    return nullptr;
  }
  log_.push_back("lock " + name);
  ++it->second.locks;
  return it->second.address;
}

int32_t HostMemory::Unlock(uint64_t handle) {
  ++unlockCalls_;
  const std::string name = Name(handle);
  auto it = blocks_.find(handle);
  // Refusing an unlock without a lock keeps the count from going below 0.
  if (it == blocks_.end() || it->second.locks == 0) {
    log_.push_back("unlock " + name + " -> fail");
    return -1;
  }
  log_.push_back("unlock " + name);
  Block& block = it->second;
  // Locks nest: after two locks the first unlock leaves the address alone and the second moves the
  // block. The new block is allocated while the old one is still held, so it cannot land at the
  // same address.
  if (--block.locks == 0 && moveWhenUnlocked_) {
    auto* moved = static_cast<unsigned char*>(malloc(block.size == 0 ? 1 : block.size));
    memcpy(moved, block.address, block.size);
    memset(block.address, kFreedByte, block.size);
    free(block.address);
    block.address = moved;
  }
  return 0;
}

int32_t HostMemory::Free(uint64_t handle) {
  ++freeCalls_;
  // Looked up before the erase below, after which the handle would show in hex.
  const std::string name = Name(handle);
  auto it = blocks_.find(handle);
  if (it == blocks_.end()) {
    log_.push_back("free " + name + " -> fail");
    return -1;
  }
  // A locked block is freed all the same; only the log tells.
  log_.push_back(it->second.locks > 0 ? "free " + name + " (locked)" : "free " + name);
  memset(it->second.address, kFreedByte, it->second.size);
  free(it->second.address);
  blocks_.erase(it);
  return 0;
}

HostOptions& HostOptions::Get() {
  static HostOptions* options = new HostOptions;
  return *options;
}

void HostOptions::Reset() {
  present_ = false;
  kib_ = 0;
  failResult_ = -1;
  log_.clear();
}

int32_t HostOptions::Answer(uint32_t option, void* value, uint32_t* size) {
  const uint32_t sizeIn = size != nullptr ? *size : 0;
  log_.push_back("option " + std::to_string(option) + " size " + std::to_string(sizeIn));
  // A failure result of 0 becomes -1, so an absent option cannot look like a success.
  if (option != 112 || !present_) return failResult_ != 0 ? failResult_ : -1;
  // A null size was read as 0 above and ends here, before the write through it below.
  if (value == nullptr || sizeIn < 4) return -1;
  memset(value, 0xFF, sizeIn);
  memcpy(value, &kib_, sizeof kib_);
  *size = 4;  // the filter does not read it back
  return 0;
}

void ResetHostServices() {
  HostMemory::Get().Reset();
  HostOptions::Get().Reset();
}

}  // namespace vwtest

// The services themselves, exported by the test executable.
extern "C" {

uint64_t SYSNativeAlloc(uint32_t size) {
  return vwtest::HostMemory::Get().Alloc(size);
}
void* SYSNativeLock(uint64_t handle) {
  return vwtest::HostMemory::Get().Lock(handle);
}
int32_t SYSNativeUnlock(uint64_t handle) {
  return vwtest::HostMemory::Get().Unlock(handle);
}
int32_t SYSNativeFree(uint64_t handle) {
  return vwtest::HostMemory::Get().Free(handle);
}

int32_t UTGetGlobalOption(uint32_t option, void* value, uint32_t* size) {
  return vwtest::HostOptions::Get().Answer(option, value, size);
}

}  // extern "C"
