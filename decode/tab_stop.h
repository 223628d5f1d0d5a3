/* The tab-stop record handed to the host's SOEmitTabStop routine. */
#ifndef VUDIR_DECODE_TAB_STOP_H
#define VUDIR_DECODE_TAB_STOP_H

#include "input/host_io.h" /* VW_STATIC_ASSERT */

#ifdef __cplusplus
extern "C" {
#endif

#define VW_TWIPS_PER_COLUMN 144 /* one character cell */
#define VW_TAB_STOP_KIND 1      /* the only kind of stop the filter sends */

/* Valid only during the SOEmitTabStop call that receives it: the filter
 * refills the same storage for the next stop. */
typedef struct VwTabStop {
  uint64_t kind;     /* always VW_TAB_STOP_KIND */
  uint32_t reserved; /* always 0 */
  uint32_t position; /* the stop's column x 144, in twips */
} VwTabStop;

VW_STATIC_ASSERT(offsetof(VwTabStop, kind) == 0, "VwTabStop layout");
VW_STATIC_ASSERT(offsetof(VwTabStop, reserved) == 8, "VwTabStop layout");
VW_STATIC_ASSERT(offsetof(VwTabStop, position) == 12, "VwTabStop layout");
VW_STATIC_ASSERT(sizeof(VwTabStop) == 16, "VwTabStop layout");

#ifdef __cplusplus
}
#endif

#endif
