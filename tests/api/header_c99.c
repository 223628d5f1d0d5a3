/* The header as a C99 program sees it, with every warning an error. */
#include <vudir/vwhost.h>

int vwhost_header_is_c99(void) {
  vwhost_result result = VWHOST_RESULT_INIT;
  result.status = VWHOST_OK;
  return (int)result.status + (int)sizeof(vwhost_paragraph);
}
