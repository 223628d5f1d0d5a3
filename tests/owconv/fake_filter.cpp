// A library that looks like a document filter but is the wrong one: the
// engine must refuse it before calling anything but its information query.
// Built once per fault (FAKE_ID, FAKE_SAVE_SIZE, FAKE_FORMAT). With
// FAKE_FAULT it is the right one by its identity but crashes (1), hangs
// (2) or takes memory without end (3) once a document is opened, as a
// filter with a bug would. The last stops at kMostHogBytes, so that a host
// without a memory limit is not run out of it.
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "frame/vudir_ev.h"

namespace {

#ifndef FAKE_FAULT
#define FAKE_FAULT 0
#endif

constexpr size_t kMostHogBytes = size_t{4} << 30;

int32_t Stub() {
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

void VwGetRtns(VwRtns* rtns, uint16_t) {
  void** slots = reinterpret_cast<void**>(rtns);
  for (int i = 0; i < VW_RTNS_SLOTS; ++i) slots[i] = reinterpret_cast<void*>(&Stub);
  rtns->getInfo = &FakeGetInfo;
}

}  // extern "C"
