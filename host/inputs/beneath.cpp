#include "beneath.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <string>

#if __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#endif

namespace vwinputs {

namespace {

#if defined(SYS_openat2) && defined(RESOLVE_BENEATH)
constexpr bool kBuiltWithOpenat2 = true;

long Openat2(int dirfd, const char* name, int flags, mode_t mode) {
  open_how how = {};
  how.flags = static_cast<uint64_t>(flags);
  // The kernel refuses a mode that no file is created with.
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) how.mode = mode;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
  return syscall(SYS_openat2, dirfd, name, &how, sizeof how);
}
#else
constexpr bool kBuiltWithOpenat2 = false;

long Openat2(int, const char*, int, mode_t) {
  errno = ENOSYS;
  return -1;
}
#endif

std::atomic<bool> g_openat2Allowed{true};

// Whether the kernel runs openat2 here: asked once. A kernel without it
// says ENOSYS, a seccomp filter that does not know it usually EPERM; any
// other answer means it ran.
bool Openat2Works() {
  static const bool works = [] {
    if (!kBuiltWithOpenat2) return false;
    const long fd = Openat2(AT_FDCWD, ".", O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd >= 0) close(static_cast<int>(fd));
    return fd >= 0 || (errno != ENOSYS && errno != EPERM);
  }();
  return works && g_openat2Allowed.load(std::memory_order_relaxed);
}

bool IsLink(int dirfd, const std::string& name) {
  struct stat st;
  return fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// openat with O_NOFOLLOW refuses a link in the last place only, and a
// directory opened through O_NOFOLLOW | O_DIRECTORY that is a link says
// ENOTDIR: the link is told apart so that both ways say ELOOP.
int Fail(int dirfd, const std::string& name, int owned) {
  int error = errno;
  if (error == ENOTDIR && IsLink(dirfd, name)) error = ELOOP;
  if (owned >= 0) close(owned);
  errno = error;
  return -1;
}

int OpenByComponents(int dirfd, std::string_view relative, int flags, mode_t mode) {
  int at = dirfd, owned = -1;
  for (;;) {
    const size_t slash = relative.find('/');
    const std::string part(relative.substr(0, slash));
    if (slash == std::string_view::npos) {
      const int fd = openat(at, part.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
      if (fd < 0) return Fail(at, part, owned);
      if (owned >= 0) close(owned);
      return fd;
    }
    // Passing through needs search permission only, as the kernel's own
    // resolution does: O_PATH.
    const int next = openat(at, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return Fail(at, part, owned);
    if (owned >= 0) close(owned);
    at = owned = next;
    relative.remove_prefix(slash + 1);
  }
}

}  // namespace

bool IsPlainRelative(std::string_view relative) {
  if (relative.empty() || relative.find('\0') != std::string_view::npos) return false;
  for (size_t start = 0; start <= relative.size();) {
    size_t end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    const std::string_view part = relative.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

int OpenBeneath(int dirfd, std::string_view relative, int flags, mode_t mode) {
  if (!IsPlainRelative(relative)) {
    errno = EXDEV;
    return -1;
  }
  if (Openat2Works()) {
    const std::string name(relative);
    long fd = -1;
    // EAGAIN: a rename elsewhere while the kernel resolved the name, and
    // it asks to be asked again (or, with O_NONBLOCK, a lease: kept).
    for (int attempt = 0; attempt < 3; ++attempt) {
      fd = Openat2(dirfd, name.c_str(), flags | O_CLOEXEC, mode);
      if (fd >= 0 || errno != EAGAIN) break;
    }
    return static_cast<int>(fd);
  }
  return OpenByComponents(dirfd, relative, flags, mode);
}

void UseOpenat2ForTesting(bool use) {
  g_openat2Allowed.store(use, std::memory_order_relaxed);
}

}  // namespace vwinputs
