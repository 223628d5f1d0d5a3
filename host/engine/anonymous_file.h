// A temporary file for this process alone, removed from its directory as
// soon as it is made, so that nothing is left behind however the process
// ends. In $TMPDIR, or /tmp.
#ifndef VUDIR_HOST_ENGINE_ANONYMOUS_FILE_H
#define VUDIR_HOST_ENGINE_ANONYMOUS_FILE_H

namespace vwengine {

// A descriptor open for reading and writing, or -1 with errno set.
int AnonymousFile();

}  // namespace vwengine

#endif
