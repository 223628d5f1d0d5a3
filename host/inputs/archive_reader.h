// The members of a ZIP, tar (plain, gzip or xz) or 7z file, read through
// libarchive as streams: nothing is unpacked to disk, and a member's
// bytes pass once from the archive to whoever reads them. A member is
// named as if the archive were a directory (disks.zip/letters/a.ow), and
// the rules for hostile archives live here, so that every host that
// expands archives refuses the same members:
//   - a name is made safe (names.h); one with ".." is refused, and so is
//     a second member of the same safe name;
//   - links, devices and directories are passed over, a symbolic link
//     with a message; an encrypted member is skipped with a message;
//   - an archive inside an archive is expanded in turn, to
//     ArchiveRules::maxDepth archives deep;
//   - the declared sizes are never trusted: a member is as long as its
//     data, and all of an archive's members together unpack to at most
//     ArchiveRules::maxUnpacked bytes, after which the rest is refused.
// Without libarchive in the build (a cross build for a target that lacks
// it), ArchivesSupported() is false and no file is an archive.
#ifndef VUDIR_HOST_INPUTS_ARCHIVE_READER_H
#define VUDIR_HOST_INPUTS_ARCHIVE_READER_H

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace vwinputs {

bool ArchivesSupported();

// Enough of a file's start to tell an archive by its mark.
inline constexpr size_t kArchiveMarkBytes = 512;
// Whether `head` (the first bytes of a file) opens as one of the kinds
// read here: a ZIP, a tar, gzip, xz or 7z.
bool LooksLikeArchive(const uint8_t* head, size_t size);

// Archives inside archives, counting the outermost as 1.
inline constexpr unsigned kDefaultArchiveDepth = 2;
// What an archive's members may unpack to, all together; also what its
// conversions may write, all together.
inline constexpr uint64_t kDefaultMostUnpacked = uint64_t{4} << 30;

struct ArchiveRules {
  unsigned maxDepth = kDefaultArchiveDepth;
  uint64_t maxUnpacked = kDefaultMostUnpacked;
};

// Reads a member's bytes: up to `n` into `buf`, 0 at its end, negative on
// an error (the member is damaged, or the archive passed maxUnpacked).
// Shaped as vwengine::StreamWindow::ReadFn, to be a Source.
using MemberReadFn = int64_t (*)(void* context, void* buf, size_t n);

// What is left of ArchiveRules::maxUnpacked as an archive is read.
struct Allowance {
  uint64_t left = 0;
  bool spent = false;  // a read passed it: the rest of the archive is refused
};

struct Member {
  std::string name;  // ARCHIVE/MEMBER, ARCHIVE as the caller named it
  int64_t mtimeNs = 0;
  MemberReadFn read = nullptr;
  void* context = nullptr;
  // The archive's, shared by all its members. A visitor that passes over
  // a member an earlier run read may set it to what that member left, so
  // that the limit holds over the runs as over one.
  Allowance* allowance = nullptr;
};

class MemberVisitor {
 public:
  virtual ~MemberVisitor() = default;
  // A file member that is not itself an archive: read it (or not) before
  // returning. Why reading failed, if it did, is what WhyReadFailed says.
  virtual void File(const Member& member) = 0;
  // A member left alone and why; `hostile`: it counts as failed (a name
  // out of the archive, a duplicate, a member past the limits), otherwise
  // as skipped (a link, an encrypted member, an archive too deep).
  virtual void Refused(const std::string& name, const std::string& why, bool hostile) = 0;
};

// How ReadArchive's answer starts for a file that libarchive does not
// take for an archive (gzip around something else, say).
inline constexpr const char kNotAnArchive[] = "not an archive read here";

// Expands the archive open on `fd` (left open), named `name`. Empty, or
// why the archive as a whole could not be read on (it is damaged, cut
// short or of a kind that needs seeking where it cannot); the members met
// before that have been visited.
std::string ReadArchive(int fd, const std::string& name, const ArchiveRules& rules,
                        MemberVisitor& visitor);

// Why the last read of a member from `context` failed.
std::string WhyReadFailed(void* context);

}  // namespace vwinputs

#endif
