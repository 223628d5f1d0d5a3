// VwLocalUp and VwLocalDown: the reader a document is read through, made
// over the host's I/O object and destroyed again, and the routine slots,
// which VwLocalUp resets along with it.
#include "frame/slot_map.h"
#include "frame/vudir_ev.h"
#include "input/reader.h"

extern "C" {

// The slots are reset whether or not the reader could be made.
void VwLocalUp(HostIO* io, VwReader** readerOut, VwProc* proc) {
  *readerOut = VwReaderCreate(io);
  for (VwRoutine& slot : proc->rtnA) slot = vw::DummyRoutine();
  for (VwRoutine& slot : proc->rtnB) slot = vw::DummyRoutine();
}

// The I/O object goes back to the host, which owns it; null for no reader.
void VwLocalDown(VwReader* reader, HostIO** ioOut) {
  *ioOut = reader != nullptr ? reader->io : nullptr;
  VwReaderDestroy(reader);
}

}  // extern "C"
