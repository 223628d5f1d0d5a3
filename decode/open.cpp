// Opening a document: the state reset, the file information for the host,
// the opening format line, and the section the host asks for.
#include <string.h>

#include "decode/format_line.h"
#include "frame/identity.h"
#include "frame/output.h"

extern "C" int32_t VwStreamOpen(VwReader* reader, void*, void*, VwFileInfo* fileInfo,
                                VwProc* proc) {
  if (reader == nullptr) return VW_END_OF_FILE;
  VwDocState& state = proc->docState;
  memset(&state, 0, sizeof state);
  if (fileInfo != nullptr) {
    const uint64_t typeWord = VW_FILEINFO_TYPE_WORD;
    memcpy(fileInfo, &typeWord, sizeof typeWord);  // one 8-byte store
    strcpy(fileInfo->name, VwOverlayIdOwn.name);
  }
  state.pos = VwReaderTell(reader);
  state.rulerPos = 0;
  state.spacing = 240;
  state.font = 1;
  state.attrs = 0;
  state.indent = 0;
  state.height = 24;
  const int32_t result = VwParseFormatLine(reader, 0, proc);
  VwReaderSeek(reader, VW_TEXT_START);
  return result;
}

extern "C" int32_t VwStreamSection(void*, VwProc* proc) {
  vw::Output(proc).Section();
  return 0;
}
