// Format lines: the ruler that gives the line spacing and the tab stops.
#ifndef VUDIR_DECODE_FORMAT_LINE_H
#define VUDIR_DECODE_FORMAT_LINE_H

#include "frame/vudir_ev.h"
#include "input/reader.h"

// Reads the format line that starts at the reader's position into the
// document state (spacing, tabs, tabCount). With `announce` set the spacing
// goes to the host once the whole line is read. Returns 0, or 9 when the
// file ends inside the line; then tabCount keeps its old value.
VW_HIDDEN int32_t VwParseFormatLine(VwReader* reader, int16_t announce, VwProc* proc);

// Announces the tab stops in force: property 21, one tab-stop record per
// stop, property 23.
VW_HIDDEN int32_t VwEmitTabStops(VwProc* proc);

#endif
