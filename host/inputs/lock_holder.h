// Who holds a file's lock, to name the other run in a refusal.
#ifndef VUDIR_HOST_INPUTS_LOCK_HOLDER_H
#define VUDIR_HOST_INPUTS_LOCK_HOLDER_H

#include <sys/stat.h>
#include <sys/types.h>

namespace vwinputs {

// The process that holds the flock on the file `st` describes, as
// /proc/locks names it; 0 where it names none (a process of another pid
// namespace, a file system whose devices it spells otherwise, no /proc).
pid_t FlockHolder(const struct stat& st);

}  // namespace vwinputs

#endif
