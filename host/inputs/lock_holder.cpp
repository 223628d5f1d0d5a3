/*
 * Finds a lock's holder by scanning the kernel's lock table for a write flock on the same device
 * and inode.
 */
#include "lock_holder.h"

#include <stdio.h>
#include <string.h>
#include <sys/sysmacros.h>

namespace vwinputs {

pid_t FlockHolder(const struct stat& st) {
  FILE* locks = fopen("/proc/locks", "re");
  if (locks == nullptr) return 0;
  pid_t holder = 0;
  // "1: FLOCK  ADVISORY  WRITE 2258 fe:00:10952982 0 EOF"; a waiter's
  // line has "->" after the number and holds nothing.
  char line[256];
  while (holder == 0 && fgets(line, sizeof line, locks) != nullptr) {
    char kind[16], mode[16];
    long pid;
    unsigned devMajor, devMinor;
    unsigned long inode;
    // In a waiter's line "->" lands in `kind` and ADVISORY in `mode`, so %ld stops at WRITE and
    // the count falls short of 6.
    if (sscanf(line, "%*d: %15s %*s %15s %ld %x:%x:%lu", kind, mode, &pid, &devMajor, &devMinor,
               &inode) == 6 &&
        strcmp(kind, "FLOCK") == 0 && strcmp(mode, "WRITE") == 0 && devMajor == major(st.st_dev) &&
        devMinor == minor(st.st_dev) && inode == st.st_ino && pid > 0) {
      holder = static_cast<pid_t>(pid);
    }
  }
  fclose(locks);
  return holder;
}

}  // namespace vwinputs
