// A file's modification time as the journal keeps it.
#ifndef VUDIR_HOST_INPUTS_FILE_TIME_H
#define VUDIR_HOST_INPUTS_FILE_TIME_H

#include <stdint.h>

namespace vwinputs {

// A time in nanoseconds since 1970. A time past what 64 bits of
// nanoseconds hold (before 1678 or after 2262, as a hostile archive or a
// touched file may carry) is kept at the nearest bound: the journal
// compares times and never computes with them.
inline int64_t TimeNs(int64_t seconds, int64_t nanoseconds) {
  int64_t ns = 0;
  if (__builtin_mul_overflow(seconds, int64_t{1000000000}, &ns) ||
      __builtin_add_overflow(ns, nanoseconds, &ns)) {
    return seconds < 0 ? INT64_MIN : INT64_MAX;
  }
  return ns;
}

}  // namespace vwinputs

#endif
