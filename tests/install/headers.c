/* Both public headers, as a host outside the source tree includes them:
 * the C API, and the filter's contract with the headers it pulls in. */
#include <vudir/vudir_ev.h>
#include <vudir/vwhost.h>
#include <vwhost.h>

int uses_both(void);
int uses_both(void) {
  return VW_SO_MAX_ID + (vwhost_version() != 0);
}
