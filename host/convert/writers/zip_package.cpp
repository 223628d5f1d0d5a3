#include "host/convert/writers/zip_package.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>
#include <zip.h>

#include <memory>

#include "host/engine/anonymous_file.h"
#include "host/io/write_all.h"

namespace vwconvert {

namespace {

// Every member gets the same time, the first a ZIP entry can hold, so that
// the same document always makes the same package.
constexpr time_t kMemberTime = 315532800;  // 1980-01-01

// Pieces the archive is copied to the output in.
constexpr size_t kCopyBytes = size_t{64} << 10;

// Deflate's fastest level: the body of a long document is most of the
// work, and the slower levels save little on markup.
constexpr zip_uint32_t kDeflateLevel = 1;

// A file descriptor as libzip's source: read from for a member, written to
// (from its start, a new archive) for the archive itself.
struct FdFile {
  int fd = -1;
  bool writable = false;
  uint64_t size = 0;  // the bytes there are to read
  uint64_t readAt = 0;
  uint64_t writeAt = 0;
  uint64_t writeEnd = 0;  // of what has been written
  zip_error_t error{};
};

zip_int64_t Fail(FdFile* f, int zipError) {
  zip_error_set(&f->error, zipError, errno);
  return -1;
}

zip_int64_t Read(FdFile* f, void* data, zip_uint64_t len) {
  const uint64_t at = f->readAt;
  if (at + len > f->size) len = f->size > at ? f->size - at : 0;
  size_t done = 0;
  while (done < len) {
    const ssize_t n =
        pread(f->fd, static_cast<char*>(data) + done, len - done, static_cast<off_t>(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(f, ZIP_ER_READ);
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  f->readAt += done;
  return static_cast<zip_int64_t>(done);
}

zip_int64_t Write(FdFile* f, const void* data, zip_uint64_t len) {
  const int error = vwio::WriteAllAt(f->fd, data, len, static_cast<off_t>(f->writeAt));
  if (error != 0) {
    errno = error;
    return Fail(f, ZIP_ER_WRITE);
  }
  f->writeAt += len;
  if (f->writeAt > f->writeEnd) f->writeEnd = f->writeAt;
  return static_cast<zip_int64_t>(len);
}

zip_int64_t Seek(FdFile* f, uint64_t* at, uint64_t end, void* data, zip_uint64_t len) {
  const zip_int64_t to = zip_source_seek_compute_offset(*at, end, data, len, &f->error);
  if (to < 0) return -1;
  *at = static_cast<uint64_t>(to);
  return 0;
}

zip_int64_t OnCommand(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t command) {
  FdFile* f = static_cast<FdFile*>(userdata);
  switch (command) {
    case ZIP_SOURCE_SUPPORTS:
      return f->writable ? ZIP_SOURCE_SUPPORTS_WRITABLE : ZIP_SOURCE_SUPPORTS_SEEKABLE;
    case ZIP_SOURCE_OPEN: f->readAt = 0; return 0;
    case ZIP_SOURCE_READ: return Read(f, data, len);
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_STAT: {
      if (len < sizeof(zip_stat_t)) return Fail(f, ZIP_ER_INVAL);
      zip_stat_t* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->size = f->size;
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&f->error, data, len);
    case ZIP_SOURCE_FREE: return 0;
    case ZIP_SOURCE_SEEK: return Seek(f, &f->readAt, f->size, data, len);
    case ZIP_SOURCE_TELL: return static_cast<zip_int64_t>(f->readAt);
    // The archive is new: it is written over the empty file, never read.
    case ZIP_SOURCE_BEGIN_WRITE: f->writeAt = f->writeEnd = 0; return 0;
    case ZIP_SOURCE_WRITE: return Write(f, data, len);
    case ZIP_SOURCE_SEEK_WRITE: return Seek(f, &f->writeAt, f->writeEnd, data, len);
    case ZIP_SOURCE_TELL_WRITE: return static_cast<zip_int64_t>(f->writeAt);
    case ZIP_SOURCE_COMMIT_WRITE: f->size = f->writeEnd; return 0;
    case ZIP_SOURCE_ROLLBACK_WRITE: f->writeEnd = 0; return 0;
    case ZIP_SOURCE_REMOVE: f->size = 0; return 0;
    default: return Fail(f, ZIP_ER_OPNOTSUPP);
  }
}

struct Closer {
  void operator()(int* fd) const {
    if (*fd >= 0) close(*fd);
  }
};

std::string CopyTo(int fd, uint64_t size, Output& out) {
  char piece[kCopyBytes];
  for (uint64_t at = 0; at < size && !out.Failed();) {
    const ssize_t n = pread(fd, piece, sizeof piece, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      return std::string("cannot read the package back: ") + strerror(n < 0 ? errno : EIO);
    out.Put(std::string_view(piece, static_cast<size_t>(n)));
    at += static_cast<uint64_t>(n);
  }
  return {};
}

}  // namespace

void ZipPackage::AddStored(std::string name, std::string bytes) {
  members_.push_back({std::move(name), std::move(bytes), -1, 0, true});
}

void ZipPackage::Add(std::string name, std::string bytes) {
  members_.push_back({std::move(name), std::move(bytes), -1, 0, false});
}

void ZipPackage::AddFile(std::string name, int fd, uint64_t size) {
  members_.push_back({std::move(name), {}, fd, size, false});
}

std::string ZipPackage::WriteTo(Output& out) {
  int fd = vwengine::AnonymousFile();
  if (fd < 0) return std::string("cannot make a temporary file: ") + strerror(errno);
  std::unique_ptr<int, Closer> closeFd(&fd);
  FdFile archive;
  archive.fd = fd;
  archive.writable = true;
  zip_error_init(&archive.error);
  // The members' sources point into these until the archive is closed.
  std::vector<FdFile> files(members_.size());

  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_function_create(OnCommand, &archive, &error);
  zip_t* zip = source ? zip_open_from_source(source, ZIP_CREATE | ZIP_TRUNCATE, &error) : nullptr;
  if (zip == nullptr) {
    if (source) zip_source_free(source);
    std::string why = std::string("cannot start the package: ") + zip_error_strerror(&error);
    zip_error_fini(&error);
    return why;
  }
  zip_error_fini(&error);

  for (size_t i = 0; i < members_.size(); ++i) {
    const Member& m = members_[i];
    zip_source_t* s;
    if (m.fd >= 0) {
      files[i].fd = m.fd;
      files[i].size = m.size;
      zip_error_init(&files[i].error);
      s = zip_source_function(zip, OnCommand, &files[i]);
    } else {
      s = zip_source_buffer(zip, m.bytes.data(), m.bytes.size(), 0);
    }
    zip_int64_t index = s ? zip_file_add(zip, m.name.c_str(), s, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
      if (s) zip_source_free(s);
    } else if (zip_set_file_compression(zip, static_cast<zip_uint64_t>(index),
                                        m.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                        m.stored ? 0 : kDeflateLevel) < 0 ||
               zip_file_set_mtime(zip, static_cast<zip_uint64_t>(index), kMemberTime, 0) < 0) {
      index = -1;
    }
    if (index < 0) {
      std::string why = std::string("cannot add ") + m.name + ": " + zip_strerror(zip);
      zip_discard(zip);
      return why;
    }
  }
  if (zip_close(zip) < 0) {
    std::string why = std::string("cannot write the package: ") + zip_strerror(zip);
    zip_discard(zip);
    return why;
  }
  for (FdFile& f : files) zip_error_fini(&f.error);
  std::string why = CopyTo(fd, archive.size, out);
  zip_error_fini(&archive.error);
  return why;
}

}  // namespace vwconvert
