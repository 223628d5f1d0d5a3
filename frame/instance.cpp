// The instance block: its allocation through the host's memory services,
// the routine tables and the user values.
#include <string.h>

#include "frame/host_services.h"
#include "frame/slot_map.h"
#include "frame/vudir_ev.h"

extern "C" {

// Must yield 0 in the result register however it is called: where the
// host installed no break routine, 0 reads as "go on".
int32_t SODummy(void) {
  return 0;
}

VwProc* VwAllocProc(void) {
  const uint64_t handle = SYSNativeAlloc(sizeof(VwProc));
  if (handle == 0) return nullptr;
  auto* proc = static_cast<VwProc*>(SYSNativeLock(handle));
  if (proc == nullptr) {
    SYSNativeFree(handle);
    return nullptr;
  }
  memset(proc, 0, sizeof *proc);
  proc->procHandle = handle;
  return proc;
}

void VwFreeProc(VwProc* proc) {
  if (proc == nullptr) return;
  const uint64_t handle = proc->procHandle;
  if (handle == 0) return;
  SYSNativeUnlock(handle);  // the block is not touched from here on
  SYSNativeFree(handle);
}

void VwSetUser(uint64_t user1, uint64_t user2, VwProc* proc) {
  proc->user1 = user1;
  proc->user2 = user2;
}

void VwSetSoRtn(int16_t id, VwRoutine routine, VwProc* proc) {
  if (routine == nullptr) routine = vw::DummyRoutine();
  const vw::RoutineSlot slot = vw::SlotOf(id);
  if (slot.table < 0) return;
  VwRoutine* table = slot.table == 0 ? proc->rtnA : proc->rtnB;
  table[slot.index] = routine;
}

}  // extern "C"
