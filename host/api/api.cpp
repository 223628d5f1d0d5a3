#include "host/api/vwhost.h"

extern "C" const char* vwhost_version(void) {
  return VWHOST_VERSION_STRING;
}
