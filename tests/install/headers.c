/* Both public headers, as a host outside the source tree includes them:
 * the C API, and the filter's contract with every record it shares. */
#include <vudir/vudir_ev.h>
#include <vudir/vwhost.h>
#include <vwhost.h>

int uses_both(void);
int uses_both(void) {
  /* The records a host fills or carries, each declared by the contract. */
  const size_t records = sizeof(HostIO) + sizeof(VwReader) + sizeof(VwDocState) +
                         sizeof(VwFileInfo) + sizeof(VwTabStop) + sizeof(VwProc) + sizeof(VwRtns) +
                         sizeof(VwOverlayIdRecord);
  return VW_SO_MAX_ID + (vwhost_version() != 0) + (records != 0);
}
