/*
 * Raises the process's soft limit on open descriptors towards the wanted number, within the hard
 * limit, and never lowers it. Returns 0 when the limit cannot be read.
 */
#include "serve/descriptors.h"

#include <sys/resource.h>

#include <algorithm>

namespace owserve {

uint64_t RaiseDescriptorLimit(uint64_t wanted) {
  rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  const rlim_t most = limit.rlim_max == RLIM_INFINITY ? static_cast<rlim_t>(wanted)
                                                      : std::min<rlim_t>(limit.rlim_max, wanted);
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < most) {
    limit.rlim_cur = most;
    // After a failed raise, the limit still in force is read back.
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) getrlimit(RLIMIT_NOFILE, &limit);
  }
  return limit.rlim_cur == RLIM_INFINITY ? wanted : static_cast<uint64_t>(limit.rlim_cur);
}

}  // namespace owserve
