// A library that looks like a document filter but is the wrong one: the
// engine must refuse it before calling anything but its information query.
// Built once per fault (FAKE_ID, FAKE_SAVE_SIZE, FAKE_FORMAT). With
// FAKE_FAULT it is the right one by its identity but crashes (1), hangs
// (2) or takes memory without end (3) once a document is opened, as a
// filter with a bug would. The last stops at kMostHogBytes, so that a host
// without a memory limit is not run out of it. With FAKE_DELEGATE (the
// real filter's path) as well, it is the real filter for every document
// but one whose text holds FAKE_MARKER: its fault strikes when decoding
// reaches those characters, so one bad document can be sent among good
// ones.
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "frame/vudir_ev.h"

#ifdef FAKE_DELEGATE
#include <dlfcn.h>
#endif

namespace {

#ifndef FAKE_FAULT
#define FAKE_FAULT 0
#endif

constexpr size_t kMostHogBytes = size_t{4} << 30;

int32_t Fault() {
  if (FAKE_FAULT == 1) abort();
  if (FAKE_FAULT == 3) {
    constexpr size_t kStep = size_t{16} << 20;
    for (size_t taken = 0; taken < kMostHogBytes; taken += kStep) {
      void* block = malloc(kStep);
      if (!block) abort();
      memset(block, 1, kStep);
    }
    abort();
  }
  while (FAKE_FAULT == 2) pause();
  return 0;
}

int32_t Stub() {
  return Fault();
}

#ifdef FAKE_DELEGATE
// The real filter's table, and the host's character routine that the
// watch below passes each character on to. One of each: a process that
// decodes one document at a time (a serve worker) is all this serves.
VwRtns real;
SOEmitCharFn hostChar = nullptr;
size_t matched = 0;

int32_t WatchChar(uint32_t ch, uint64_t user1, uint64_t user2) {
  constexpr char kMarker[] = FAKE_MARKER;
  if (ch == static_cast<uint8_t>(kMarker[matched])) {
    if (++matched == sizeof kMarker - 1) Fault();
  } else {
    matched = ch == static_cast<uint8_t>(kMarker[0]);
  }
  return hostChar(ch, user1, user2);
}

void SetSoRtn(int16_t id, VwRoutine routine, VwProc* proc) {
  if (id == VW_SO_CHAR) {
    hostChar = reinterpret_cast<SOEmitCharFn>(routine);
    matched = 0;
    routine = reinterpret_cast<VwRoutine>(&WatchChar);
  }
  real.setSoRtn(id, routine, proc);
}
#endif

int32_t FakeGetInfo(void* answer, uint16_t query) {
  uint16_t value;
  switch (query) {
    case 1: value = FAKE_SAVE_SIZE; break;
    case 2: value = VW_DOCSTATE_SIZE; break;
    case 7: value = FAKE_ID; break;
    default: return 0;
  }
  memcpy(answer, &value, sizeof value);
  return 1;
}

}  // namespace

extern "C" {

const VwOverlayIdRecord VwOwOverlayId = {FAKE_ID, VW_FILE_TYPE, FAKE_FORMAT, {}};

void VwGetRtns(VwRtns* rtns, uint16_t count) {
#ifdef FAKE_DELEGATE
  void* library = dlopen(FAKE_DELEGATE, RTLD_NOW | RTLD_LOCAL);
  auto getRtns = library
                     ? reinterpret_cast<void (*)(VwRtns*, uint16_t)>(dlsym(library, "VwGetRtns"))
                     : nullptr;
  if (!getRtns) abort();
  getRtns(&real, count);
  *rtns = real;
  rtns->setSoRtn = &SetSoRtn;
  return;
#endif
  (void)count;
  void** slots = reinterpret_cast<void**>(rtns);
  for (int i = 0; i < VW_RTNS_SLOTS; ++i) slots[i] = reinterpret_cast<void*>(&Stub);
  rtns->getInfo = &FakeGetInfo;
}

}  // extern "C"
