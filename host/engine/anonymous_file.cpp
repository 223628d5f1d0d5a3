/*
 * Makes a scratch file whose storage is freed when its last descriptor closes.
 */
#include "host/engine/anonymous_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace vwengine {

int AnonymousFile() {
  const char* dir = getenv("TMPDIR");
  // An empty TMPDIR counts as unset; otherwise the file would land in the root directory.
  std::string path = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/vwhost-XXXXXX";
  const int fd = mkostemp(path.data(), O_CLOEXEC);
  if (fd >= 0) unlink(path.c_str());
  return fd;
}

}  // namespace vwengine
