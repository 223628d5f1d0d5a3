// The table of entry points the host drives the filter through, and the
// entry points that accept a call and do nothing.
#include "frame/vudir_ev.h"

extern "C" {

void VwStreamClose(VwReader*, VwProc*) {}
void VwStreamReadRecord(VwReader*, VwProc*) {}
int32_t VwDoSpecial(VwReader*, uint32_t, void*, VwProc*) {
  return 0;
}
void VwGetSectionDataFunc(void*, VwProc*) {}
void VwSetSectionDataFunc(void*, VwProc*) {}

void VwGetRtns(VwRtns* rtns, uint16_t count) {
  // Slots 34 and 35 are cleared whatever the count; the rest grows with it.
  rtns->nullSlots[34 - 19] = nullptr;
  rtns->nullSlots[35 - 19] = nullptr;
  if (count == 0) return;
  rtns->streamOpen = VwStreamOpen;
  rtns->streamSection = VwStreamSection;
  rtns->streamRead = VwStreamRead;
  rtns->streamTell = VwStreamTell;
  rtns->streamSeek = VwStreamSeek;
  rtns->getInfo = VwGetInfo;
  rtns->getData = VwGetData;
  rtns->setData = VwSetData;
  rtns->localUp = VwLocalUp;
  rtns->localDown = VwLocalDown;
  rtns->allocProc = VwAllocProc;
  rtns->freeProc = VwFreeProc;
  rtns->setUser = VwSetUser;
  rtns->setSoRtn = VwSetSoRtn;
  rtns->streamClose = VwStreamClose;
  rtns->slot15 = nullptr;
  rtns->slot16 = nullptr;
  rtns->streamReadRecord = VwStreamReadRecord;
  if (count > 18) rtns->doSpecial = VwDoSpecial;
  if (count > 22) {
    for (int slot = 19; slot <= 22; ++slot) rtns->nullSlots[slot - 19] = nullptr;
  }
  if (count > 29) {
    for (int slot = 23; slot <= 33; ++slot) rtns->nullSlots[slot - 19] = nullptr;
  }
}

}  // extern "C"
