/*
 * Walks an archive with libarchive and hands each plain file to the visitor as a stream. Expand
 * goes through the headers and Visit reads the start of a member: an ordinary file goes to the
 * visitor, while an archive gets a reader of its own, fed by ReadNested from the outer member, and
 * Expand runs again on it. All levels draw on one Allowance, so bytes of a nested archive count
 * once as its member's data and again as they unpack. A member can be read only until its archive
 * moves to the next header.
 */
#include "archive_reader.h"

#include <string.h>

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

#include <archive.h>
#include <archive_entry.h>

#include "archive_module.h"
#include "file_time.h"
#include "names.h"

namespace vwinputs {

namespace {

// What is left of an archive's allowance, shared by the archives inside it.
// One member being read: first the bytes looked at to tell an archive,
// then the rest from libarchive.
struct MemberStream {
  archive* from;
  Allowance* allowance;
  std::vector<uint8_t> head;
  size_t headRead = 0;
  std::string error;
  std::vector<uint8_t> buffer;  // for an archive inside this member
};

// Charges bytes after they are unpacked. With 100 left, a read of 100 passes and leaves 0, and the
// empty read at the end still passes; a read of 101 sets `spent`, which fails later reads at every
// level.
int64_t ReadFromArchive(MemberStream& m, void* buf, size_t n) {
  if (m.allowance->spent) return -1;
  const la_ssize_t got = archive_read_data(m.from, buf, n);
  if (got < 0) {
    const char* why = archive_error_string(m.from);
    m.error = why ? why : "the member cannot be read";
    return -1;
  }
  if (static_cast<uint64_t>(got) > m.allowance->left) {
    m.allowance->spent = true;
    m.error = "the archive unpacks to more than its limit (--max-output)";
    return -1;
  }
  m.allowance->left -= static_cast<uint64_t>(got);
  return got;
}

// Replays the head Visit consumed, then goes on in the archive. One call never joins the two, so a
// short count is not the end; only 0 is.
int64_t ReadMember(void* context, void* buf, size_t n) {
  MemberStream& m = *static_cast<MemberStream*>(context);
  if (m.headRead < m.head.size()) {
    const size_t k = std::min(n, m.head.size() - m.headRead);
    memcpy(buf, m.head.data() + m.headRead, k);
    m.headRead += k;
    return static_cast<int64_t>(k);
  }
  return ReadFromArchive(m, buf, n);
}

la_ssize_t ReadNested(archive*, void* context, const void** buffer) {
  MemberStream& m = *static_cast<MemberStream*>(context);
  // libarchive uses the block after this callback returns, so it lives in the MemberStream and not
  // on the stack here.
  if (m.buffer.empty()) m.buffer.resize(size_t{1} << 16);
  *buffer = m.buffer.data();
  const int64_t n = ReadMember(&m, m.buffer.data(), m.buffer.size());
  return n < 0 ? ARCHIVE_FATAL : static_cast<la_ssize_t>(n);
}

using Handle = std::unique_ptr<archive, decltype(&archive_read_free)>;

// No raw format is enabled, so a gzip or xz file holding something other than these formats is not
// unpacked as a lone member.
Handle NewReader() {
  Handle a(archive_read_new(), &archive_read_free);
  archive_read_support_format_zip(a.get());
  archive_read_support_format_tar(a.get());
  archive_read_support_format_gnutar(a.get());
  archive_read_support_format_7zip(a.get());
  archive_read_support_filter_gzip(a.get());
  archive_read_support_filter_xz(a.get());
  return a;
}

struct Expander {
  const ArchiveRules& rules;
  MemberVisitor& visitor;
  Allowance allowance;

  std::string ErrorOf(archive* a) {
    const char* why = archive_error_string(a);
    return why ? why : "the archive cannot be read";
  }

  // The members of `a`, `depth` archives deep.
  std::string Expand(archive* a, const std::string& name, unsigned depth) {
    // Names are compared within one archive only, and after SafeMemberName, so two stored names
    // that it turns into the same one collide.
    std::set<std::string> seen;
    for (;;) {
      archive_entry* entry = nullptr;
      const int status = archive_read_next_header(a, &entry);
      if (status == ARCHIVE_EOF) return "";
      // A warning still comes with a usable entry; only the worse statuses, failed and fatal, end
      // the walk.
      if (status < ARCHIVE_WARN) return ErrorOf(a);
      const char* stored = archive_entry_pathname(entry);
      std::string why;
      const std::string safe = SafeMemberName(stored ? stored : "", &why);
      if (safe.empty()) {
        visitor.Refused(name + "/" + (stored ? stored : ""), why, true);
        continue;
      }
      const std::string full = name + "/" + safe;
      const mode_t type = archive_entry_filetype(entry);
      if (type == AE_IFDIR) continue;
      if (type == AE_IFLNK) {
        visitor.Refused(full, "a symbolic link member is not followed", false);
        continue;
      }
      // A hard link may carry the type of a regular file, so it is tested for separately.
      if (type != AE_IFREG || archive_entry_hardlink(entry) != nullptr) {
        visitor.Refused(full, "not a file of its own (a link or a device); passed over", false);
        continue;
      }
      // The name is taken before the member is read, so an encrypted or unreadable first member
      // still shuts out later ones of that name.
      if (!seen.insert(safe).second) {
        visitor.Refused(full, "a second member of that name; the first is kept", true);
        continue;
      }
      if (archive_entry_is_encrypted(entry)) {
        visitor.Refused(full, "encrypted; skipped (no passphrase is asked for)", false);
        continue;
      }
      if (!Visit(a, entry, full, depth)) {
        visitor.Refused(name,
                        "unpacks to more than " + std::to_string(rules.maxUnpacked) +
                            " bytes (--max-output); the rest of it is not read",
                        true);
        // The visitor has been told, so no error goes back; each enclosing archive finds the
        // allowance spent in turn and reports itself too.
        return "";
      }
    }
  }

  // False once the allowance is spent.
  bool Visit(archive* a, archive_entry* entry, const std::string& full, unsigned depth) {
    MemberStream m{a, &allowance, {}, 0, {}, {}};
    m.head.resize(kArchiveMarkBytes);
    size_t got = 0;
    while (got < m.head.size()) {
      const int64_t n = ReadFromArchive(m, m.head.data() + got, m.head.size() - got);
      if (n < 0) {
        if (!allowance.spent) visitor.Refused(full, m.error, true);
        return !allowance.spent;
      }
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    // ReadMember replays the whole of `head`, so the unfilled rest of a short member must be cut
    // off or it would be read as zeros.
    m.head.resize(got);
    if (!LooksLikeArchive(m.head.data(), m.head.size())) {
      // The Member points to `m` in this frame, so the visitor must finish reading before File
      // returns.
      const Member member{full, TimeNs(archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)),
                          &ReadMember, &m, &allowance};
      visitor.File(member);
      return !allowance.spent;
    }
    // The outermost archive has depth 1: with maxDepth 2, an archive inside it is expanded, but
    // one inside that is refused.
    if (depth >= rules.maxDepth) {
      visitor.Refused(full,
                      "an archive nested more than " + std::to_string(rules.maxDepth) +
                          " deep (--max-depth); not expanded",
                      false);
      return true;
    }
    // Declared after `m`, so it is freed before the stream it reads from.
    Handle nested = NewReader();
    if (archive_read_open(nested.get(), &m, nullptr, &ReadNested, nullptr) != ARCHIVE_OK) {
      if (!allowance.spent)
        visitor.Refused(full, std::string(kNotAnArchive) + ": " + ErrorOf(nested.get()), false);
      return !allowance.spent;
    }
    const std::string error = Expand(nested.get(), full, depth + 1);
    // Running out of allowance also surfaces here as a read error; it is left for the caller to
    // report as the limit.
    if (!error.empty() && !allowance.spent) visitor.Refused(full, error, true);
    return !allowance.spent;
  }
};

}  // namespace

// Returns text only when the archive itself cannot be opened or walked on; trouble with single
// members goes to the visitor. `fd` is left open.
std::string ReadArchive(int fd, const std::string& name, const ArchiveRules& rules,
                        MemberVisitor& visitor) {
  Handle a = NewReader();
  if (archive_read_open_fd(a.get(), fd, size_t{1} << 16) != ARCHIVE_OK) {
    const char* why = archive_error_string(a.get());
    return std::string(kNotAnArchive) + ": " + (why ? why : "unknown kind");
  }
  Expander expander{rules, visitor, Allowance{rules.maxUnpacked, false}};
  return expander.Expand(a.get(), name, 1);
}

std::string WhyReadFailed(void* context) {
  return static_cast<MemberStream*>(context)->error;
}

}  // namespace vwinputs

// The module's one exported name (archive_module.h).
extern "C" __attribute__((visibility("default"))) const vwinputs::ArchiveModule*
vwinputs_archive_module() {
  // Static, since the loader keeps the pointer for the life of the process.
  static constexpr vwinputs::ArchiveModule kModule{
      sizeof(vwinputs::ArchiveModule), &vwinputs::ReadArchive, &vwinputs::WhyReadFailed};
  return &kModule;
}
