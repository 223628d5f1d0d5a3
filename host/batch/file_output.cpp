#include "file_output.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <memory>

#include "diagnostics.h"
#include "temp_files.h"

namespace owconv {

namespace {

std::string WriteError(const std::string& path, const std::string& why) {
  return "cannot write " + Printable(path) + ": " + why;
}

// The output could not be written: the document fails, with both reasons
// when it had one of its own.
void Failed(Converted* r, const std::string& path, const std::string& reason) {
  r->ok = r->hasOutput = false;
  r->outputFailed = true;
  const std::string why = WriteError(path, reason);
  r->message = r->message.empty() ? why : r->message + "; " + why;
}

// What is at the place an output goes, once a symbolic link is followed.
struct Target {
  std::string path;  // where the bytes go
  bool exists = false;
  struct stat st = {};
};

// Fills `target` for `path`; an empty string, or why it cannot be
// written.
std::string Find(const std::string& path, Target* target) {
  target->path = path;
  struct stat link;
  if (lstat(path.c_str(), &link) != 0) return "";  // a new file (or an error to come)
  if (S_ISLNK(link.st_mode)) {
    std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), &free);
    if (!resolved) {
      return errno == ENOENT ? "it is a symbolic link to a file that does not exist"
                             : std::string(strerror(errno));
    }
    target->path = resolved.get();
  }
  if (stat(target->path.c_str(), &target->st) != 0) return strerror(errno);
  target->exists = true;
  if (!S_ISREG(target->st.st_mode)) return "";
  if (target->st.st_nlink > 1) {
    return "it has " + std::to_string(target->st.st_nlink) +
           " hard links, and replacing it would break them";
  }
  // Root may write anything, so the bits decide as well as access().
  if ((target->st.st_mode & 0222) == 0 ||
      faccessat(AT_FDCWD, target->path.c_str(), W_OK, AT_EACCESS) != 0) {
    return "it is read-only, and replacing it would override that protection";
  }
  return "";
}

// Whether files made in `directory` take their bits from a default ACL
// rather than from the umask. Asked once per directory in a row on each
// thread: outputs come directory by directory.
bool HasDefaultAcl(const std::string& directory) {
  thread_local std::string last;
  thread_local bool has = false;
  if (last.empty() || directory != last) {
    has = getxattr(directory.c_str(), "system.posix_acl_default", nullptr, 0) >= 0;
    last = directory;
  }
  return has;
}

// Writes into a device, pipe or the like where it stands: renaming a file
// over it would replace it.
Converted ConvertInPlace(const vwhost::Filter& filter, const Settings& settings,
                         const std::string& input, vwhost::Source& source,
                         const std::string& path) {
  Converted r;
  const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) {
    r.message = WriteError(path, strerror(errno));
    return r;
  }
  Output out(fd);
  r = ConvertSource(filter, settings, input, source, out);
  out.Flush();
  int error = out.Error();
  if (close(fd) != 0 && error == 0) error = errno;
  if (error != 0) Failed(&r, path, strerror(error));
  return r;
}

// Writes to a file while an allowance shared with other outputs lasts.
struct Allowed {
  int fd;
  uint64_t* left;
  bool spent = false;
  int error = 0;

  static bool Write(void* context, const char* data, size_t size) {
    Allowed& a = *static_cast<Allowed*>(context);
    if (size > *a.left) {
      a.spent = true;
      return false;
    }
    *a.left -= size;
    for (size_t done = 0; done < size;) {
      const ssize_t n = write(a.fd, data + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        a.error = errno;
        return false;
      }
      done += static_cast<size_t>(n);
    }
    return true;
  }
};

}  // namespace

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

Converted ConvertToFile(const vwhost::Filter& filter, const Settings& settings,
                        const std::string& input, vwhost::Source& source, const std::string& path,
                        mode_t mode, uint64_t* allowance) {
  Converted r;
  Target target;
  if (const std::string refused = Find(path, &target); !refused.empty()) {
    r.message = WriteError(path, refused);
    r.outputFailed = true;
    return r;
  }
  if (target.exists && !S_ISREG(target.st.st_mode)) {
    return ConvertInPlace(filter, settings, input, source, target.path);
  }

  // Written beside the output and renamed into place, so the output is
  // either what it was or the whole new document.
  const std::string directory = DirectoryOf(target.path);
  // A new file is made with its mode, which the umask takes to the same
  // bits, unless a default ACL there would decide them instead.
  const bool settle = target.exists || HasDefaultAcl(directory);
  TempFile temp(directory, settle ? 0600 : mode);
  int error = temp.Error();
  if (error == 0 && target.exists) {
    // As root, the owner too; for anyone else a file of their own.
    if ((target.st.st_uid != geteuid() || target.st.st_gid != getegid()) &&
        fchown(temp.Fd(), target.st.st_uid, target.st.st_gid) != 0 && errno != EPERM) {
      error = errno;
    }
    mode = target.st.st_mode & 07777;
  }
  if (error == 0 && settle && fchmod(temp.Fd(), mode) != 0) error = errno;
  if (error != 0) {
    r.message = WriteError(path, strerror(error));
    r.outputFailed = true;
    return r;
  }
  Allowed allowed{temp.Fd(), allowance};
  Output out = allowance ? Output(&Allowed::Write, &allowed) : Output(temp.Fd());
  r = ConvertSource(filter, settings, input, source, out);
  out.Flush();
  error = allowed.spent ? 0 : allowed.error != 0 ? allowed.error : out.Error();
  if (const int closed = temp.Close(); error == 0) error = closed;
  if (allowed.spent) {
    Failed(&r, path, "the outputs of its archive pass --max-output");
  } else if (allowance && !source.ReadError().empty()) {
    // A member cut off by its archive's limits or damage is not a
    // document that ends early: nothing of it is kept.
    r.ok = r.hasOutput = false;
    r.message = source.ReadError();
  } else {
    if (error == 0 && r.hasOutput) error = temp.RenameTo(target.path);
    if (error != 0) Failed(&r, path, strerror(error));
  }
  return r;
}

}  // namespace owconv
