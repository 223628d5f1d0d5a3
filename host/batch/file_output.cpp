#include "file_output.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "diagnostics.h"
#include "output_tree.h"
#include "temp_files.h"

#include "host/io/write_all.h"

namespace vwbatch {

namespace {

std::string WriteError(const std::string& path, const std::string& why) {
  return "cannot write " + Printable(path) + ": " + why;
}

// The output could not be written: the document fails, with both reasons
// when it had one of its own.
void Failed(ConversionResult* r, const std::string& path, const std::string& reason) {
  r->kept = false;
  r->ending = Ending::kOutputFailed;
  const std::string why = WriteError(path, reason);
  r->message = r->message.empty() ? why : r->message + "; " + why;
}

// What is at the place an output goes, once a symbolic link is followed.
struct Target {
  std::string path;  // where the bytes go
  bool exists = false;
  struct stat st = {};
};

// Why the regular file `st`, `name` in `dirfd`, is not replaced; empty
// when it may be.
std::string Irreplaceable(const struct stat& st, int dirfd, const char* name) {
  if (st.st_nlink > 1) {
    return "it has " + std::to_string(st.st_nlink) +
           " hard links, and replacing it would break them";
  }
  // Root may write anything, so the bits decide as well as access().
  if ((st.st_mode & 0222) == 0 || faccessat(dirfd, name, W_OK, AT_EACCESS) != 0) {
    return "it is read-only, and replacing it would override that protection";
  }
  return "";
}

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
  return Irreplaceable(target->st, AT_FDCWD, target->path.c_str());
}

// Writes into a device, pipe or the like where it stands: renaming a file
// over it would replace it.
ConversionResult ConvertInPlace(const vwengine::Filter& filter, const ConversionRequest& settings,
                                const std::string& input, vwengine::Source& source,
                                const std::string& path) {
  ConversionResult r;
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
    a.error = vwio::WriteAll(a.fd, data, size);
    return a.error == 0;
  }
};

// Writes the document as a temporary file in `directory` and renames it
// to `name` there, so the output is either what it was or the whole new
// document. `existing` is what is there now, if anything: its owner and
// bits are kept. `shown` names the output in messages.
ConversionResult Replace(const vwengine::Filter& filter, const ConversionRequest& settings,
                         const std::string& input, vwengine::Source& source,
                         const OutputDirectory& directory, const std::string& name,
                         const std::string& shown, const struct stat* existing, mode_t mode,
                         uint64_t* allowance) {
  ConversionResult r;
  // A new file is made with its mode, which the umask takes to the same
  // bits, unless a default ACL there would decide them instead.
  const bool settle = existing || directory.defaultAcl;
  TempFile temp(directory.fd, settle ? 0600 : mode);
  int error = temp.Error();
  if (error == 0 && existing) {
    // As root, the owner too; for anyone else a file of their own.
    if ((existing->st_uid != geteuid() || existing->st_gid != getegid()) &&
        fchown(temp.Fd(), existing->st_uid, existing->st_gid) != 0 && errno != EPERM) {
      error = errno;
    }
    mode = existing->st_mode & 07777;
  }
  if (error == 0 && settle && fchmod(temp.Fd(), mode) != 0) error = errno;
  if (error != 0) {
    r.message = WriteError(shown, strerror(error));
    r.ending = Ending::kOutputFailed;
    return r;
  }
  Allowed allowed{temp.Fd(), allowance};
  Output out = allowance ? Output(&Allowed::Write, &allowed) : Output(temp.Fd());
  r = ConvertSource(filter, settings, input, source, out);
  out.Flush();
  error = allowed.spent ? 0 : allowed.error != 0 ? allowed.error : out.Error();
  if (const int closed = temp.Close(); error == 0) error = closed;
  if (allowed.spent) {
    Failed(&r, shown, "the outputs of its archive pass --max-output");
  } else if (allowance && !source.ReadError().empty()) {
    // A member cut off by its archive's limits or damage is not a
    // document that ends early: nothing of it is kept.
    r.ending = Ending::kReadFailed;
    r.kept = false;
    r.message = source.ReadError();
  } else {
    if (error == 0 && r.kept) error = temp.RenameTo(name);
    if (error != 0) Failed(&r, shown, strerror(error));
  }
  return r;
}

ConversionResult Refused(const std::string& path, const std::string& why) {
  ConversionResult r;
  r.message = WriteError(path, why);
  r.ending = Ending::kOutputFailed;
  return r;
}

}  // namespace

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

ConversionResult ConvertToFile(const vwengine::Filter& filter, const ConversionRequest& settings,
                               const std::string& input, vwengine::Source& source,
                               const std::string& path, mode_t mode, uint64_t* allowance) {
  Target target;
  if (const std::string refused = Find(path, &target); !refused.empty()) {
    return Refused(path, refused);
  }
  if (target.exists && !S_ISREG(target.st.st_mode)) {
    return ConvertInPlace(filter, settings, input, source, target.path);
  }
  // Written beside the file the name leads to.
  const OpenDirectory directory = OpenOutputDirectory(AT_FDCWD, DirectoryOf(target.path));
  if (!directory) return Refused(path, strerror(errno));
  return Replace(filter, settings, input, source, *directory,
                 target.path.substr(target.path.rfind('/') + 1), path,
                 target.exists ? &target.st : nullptr, mode, allowance);
}

ConversionResult ConvertIntoTree(const vwengine::Filter& filter, const ConversionRequest& settings,
                                 const std::string& input, vwengine::Source& source,
                                 const OutputDirectory& directory, const std::string& name,
                                 const std::string& path, mode_t mode, uint64_t* allowance) {
  struct stat st;
  const bool exists = fstatat(directory.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (!exists && errno != ENOENT) return Refused(path, strerror(errno));
  if (exists) {
    std::string refused = RefusedInOutputTree(st);
    if (refused.empty()) refused = Irreplaceable(st, directory.fd, name.c_str());
    if (!refused.empty()) return Refused(path, refused);
  }
  return Replace(filter, settings, input, source, directory, name, path, exists ? &st : nullptr,
                 mode, allowance);
}

}  // namespace vwbatch
