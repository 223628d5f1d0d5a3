#include "decode/format_line.h"

#include "frame/output.h"

namespace {

constexpr uint8_t kTabMarker = 0x10;
constexpr uint8_t kLineEnd = 0x11;

// Exact byte values: lower-case letters are no spacing codes.
uint16_t SpacingFor(int code) {
  switch (code) {
    case '2': return 480;
    case '3': return 720;
    case 'H': return 120;
    case 'Q': return 60;
    case 'W': return 360;
    default: return 240;
  }
}

}  // namespace

int32_t VwParseFormatLine(VwReader* reader, int16_t announce, VwProc* proc) {
  VwDocState& state = proc->docState;
  uint32_t index = 0;  // may pass 255: a stop keeps the low 8 bits of its column
  int16_t stops = 0;
  for (;;) {
    const int c = VwReaderGetByte(reader);
    if (c < 0) return VW_END_OF_FILE;
    if (index == 0) state.spacing = SpacingFor(c);
    if (c == kTabMarker) state.tabs[stops++] = static_cast<uint8_t>(index);
    ++index;
    if (stops == VW_MAX_TABS || c == kLineEnd) break;
  }
  state.tabCount = stops;
  if (announce != 0) vw::Output(proc).Spacing(state.spacing);
  return 0;
}

int32_t VwEmitTabStops(VwProc* proc) {
  const vw::Output out(proc);
  out.Property(VW_PROP_TABS_BEGIN, 0);
  VwTabStop stop;
  for (int i = 0; i < proc->docState.tabCount; ++i) {
    // Filled anew for every stop: the host may have scribbled on it.
    stop.kind = VW_TAB_STOP_KIND;
    stop.reserved = 0;
    stop.position = proc->docState.tabs[i] * uint32_t{VW_TWIPS_PER_COLUMN};
    out.TabStop(&stop);
  }
  out.Property(VW_PROP_TABS_END, 0);
  return 0;
}
