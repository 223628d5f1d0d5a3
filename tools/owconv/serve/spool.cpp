/*
 * Opens the file a body waits in, in memory if the budget allows it, else on disk.
 */
#include "serve/spool.h"

#include <sys/mman.h>

#include "host/engine/anonymous_file.h"

namespace owserve {

bool SpoolBudget::Reserve(uint64_t bytes) {
  uint64_t left = left_.load();
  // A failed exchange reloads left, so the fit is tested again before each try.
  do {
    if (bytes > left) return false;
  } while (!left_.compare_exchange_weak(left, left - bytes));
  return true;
}

Spool OpenSpool(SpoolBudget* budget, uint64_t most) {
  if (most > 0 && budget->Reserve(most)) {
    const int fd = memfd_create("owconv-serve-body", MFD_CLOEXEC);
    if (fd >= 0) return {fd, most};
    budget->Release(most);
  }
  return {vwengine::AnonymousFile(), 0};
}

}  // namespace owserve
