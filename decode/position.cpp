// Recording the decoder's place at a chunk end and coming back to it. The
// save record holds what the file cannot tell again; the tab stops are
// read anew from the format line the record names.
#include <string.h>

#include "decode/format_line.h"

extern "C" {

// A place at 2^32, where the addressable text ends, has no 32-bit offset:
// no record is made for it (pos keeps what it held) and the result says so.
// Every place before it is recorded as always, with the result 0.
int32_t VwStreamTell(VwReader* reader, VwProc* proc) {
  if (reader == nullptr) return 0;
  if (VwReaderOffset(reader) >= VW_READER_END) return VW_END_OF_FILE;
  proc->docState.pos = VwReaderTell(reader);
  return 0;
}

int32_t VwStreamSeek(VwReader* reader, VwProc* proc) {
  if (reader == nullptr) return VW_END_OF_FILE;
  VwDocState& state = proc->docState;
  VwReaderSeek(reader, static_cast<int32_t>(state.rulerPos));
  const int32_t result = VwParseFormatLine(reader, 0, proc);
  VwReaderSeek(reader, static_cast<int32_t>(state.pos));
  return result;
}

void VwGetData(void* buffer, VwProc* proc) {
  memcpy(buffer, &proc->docState, VW_SAVE_SIZE);
}

void VwSetData(const void* buffer, VwProc* proc) {
  memcpy(&proc->docState, buffer, VW_SAVE_SIZE);
}

}  // extern "C"
