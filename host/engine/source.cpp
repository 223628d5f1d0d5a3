#include "host/engine/source.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <type_traits>

namespace vwengine {

static_assert(std::is_standard_layout_v<HostIO>);

namespace {

// The read-ahead of the last document a thread closed, for its next one.
thread_local std::unique_ptr<uint8_t[]> t_spareAhead;

std::string Reason(const char* what) {
  return std::string(what) + ": " + strerror(errno);
}

}  // namespace

Source::Source() {
  channel_.ops = HostIO{};
  channel_.ops.read = &Read;
  channel_.ops.seek = &Seek;
  channel_.ops.tell = &Tell;
  channel_.ops.info = &Info;
  channel_.ops.seek64 = &Seek64;
  channel_.ops.tell64 = &Tell64;
  channel_.owner = this;
}

Source::~Source() {
  if (fd_ >= 0 && ownsFd_) close(fd_);
  if (!t_spareAhead) t_spareAhead = std::move(ahead_);
}

std::unique_ptr<Source> Source::FromBytes(std::vector<uint8_t> bytes) {
  std::unique_ptr<Source> source(new Source);
  source->size_ = bytes.size();
  source->memory_ = std::move(bytes);
  source->bytes_ = source->memory_.data();
  return source;
}

std::unique_ptr<Source> Source::FromView(const uint8_t* bytes, size_t size) {
  std::unique_ptr<Source> source(new Source);
  source->size_ = size;
  source->bytes_ = bytes;
  return source;
}

// A stream is taken only once its first byte has come: an empty one is
// refused as an empty file is.
std::unique_ptr<Source> Source::Started(std::unique_ptr<Source> source, std::string* error) {
  uint8_t first;
  const int64_t n = source->stream_->Read(0, &first, 1);
  if (n <= 0) {
    *error = n == 0 ? "is empty" : source->stream_->Error();
    return nullptr;
  }
  return source;
}

std::unique_ptr<Source> Source::OpenStream(int fd, bool owned, std::string* error) {
  std::unique_ptr<Source> source(new Source);
  source->fd_ = fd;
  source->ownsFd_ = owned;
  source->stream_ = std::make_unique<StreamWindow>(fd);
  return Started(std::move(source), error);
}

std::unique_ptr<Source> Source::FromReader(StreamWindow::ReadFn read, void* context,
                                           std::string* error) {
  std::unique_ptr<Source> source(new Source);
  source->stream_ = std::make_unique<StreamWindow>(read, context);
  return Started(std::move(source), error);
}

std::unique_ptr<Source> Source::Open(const std::string& path, std::string* error) {
  if (path == "-") return OpenStream(STDIN_FILENO, false, error);

  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = Reason("cannot open");
    return nullptr;
  }
  return OpenFd(fd, true, error);
}

std::unique_ptr<Source> Source::FromFd(int fd, std::string* error) {
  return OpenFd(fd, false, error);
}

std::unique_ptr<Source> Source::FromFd(int fd, const struct stat& st, std::string* error) {
  return OpenFd(fd, false, st, error);
}

std::unique_ptr<Source> Source::OpenFd(int fd, bool owned, std::string* error) {
  struct stat st;
  if (fstat(fd, &st) != 0) {
    *error = Reason("cannot examine");
    if (owned) close(fd);
    return nullptr;
  }
  return OpenFd(fd, owned, st, error);
}

std::unique_ptr<Source> Source::OpenFd(int fd, bool owned, const struct stat& st,
                                       std::string* error) {
  auto refuse = [&](std::string why) -> std::unique_ptr<Source> {
    *error = std::move(why);
    if (owned) close(fd);
    return nullptr;
  };
  if (S_ISDIR(st.st_mode)) return refuse("is a directory");
  // A pipe or a device: no pread, and no size to go by.
  if (!S_ISREG(st.st_mode)) return OpenStream(fd, owned, error);
  if (st.st_size == 0) return refuse("is empty");
  std::unique_ptr<Source> source(new Source);
  source->fd_ = fd;
  source->ownsFd_ = owned;
  source->size_ = static_cast<uint64_t>(st.st_size);
  return source;
}

int32_t Source::Read(HostIO* io, void* buf, uint32_t want, uint32_t* got) {
  Source& s = Of(io);
  *got = 0;
  if (s.fd_ < 0 && !s.stream_) {
    const uint64_t left = s.offset_ < s.size_ ? s.size_ - s.offset_ : 0;
    const uint32_t n = left < want ? static_cast<uint32_t>(left) : want;
    if (n > 0) memcpy(buf, s.bytes_ + s.offset_, n);
    s.offset_ += n;
    *got = n;
    return 0;
  }
  auto* out = static_cast<uint8_t*>(buf);
  if (s.stream_) {
    while (*got < want) {
      const int64_t n = s.stream_->Read(s.offset_, out + *got, want - *got);
      if (n < 0) return *got > 0 ? 0 : -1;
      if (n == 0) break;
      *got += static_cast<uint32_t>(n);
      s.offset_ += static_cast<uint64_t>(n);
    }
    return 0;
  }
  while (*got < want) {
    const uint64_t at = s.offset_;
    if (at < s.aheadStart_ || at >= s.aheadStart_ + s.aheadLength_) {
      if (!s.ReadAhead(at)) return *got > 0 ? 0 : -1;
      if (at >= s.aheadStart_ + s.aheadLength_) break;  // end of file
    }
    const uint64_t inAhead = at - s.aheadStart_;
    const uint64_t left = s.aheadLength_ - inAhead;
    const uint32_t n = left < want - *got ? static_cast<uint32_t>(left) : want - *got;
    memcpy(out + *got, s.ahead_.get() + inAhead, n);
    *got += n;
    s.offset_ += n;
  }
  return 0;
}

bool Source::ReadAhead(uint64_t offset) {
  // Not cleared: a small document's conversion would spend more on that
  // than on decoding it.
  if (!ahead_) {
    ahead_ =
        t_spareAhead ? std::move(t_spareAhead) : std::make_unique_for_overwrite<uint8_t[]>(kAhead);
  }
  // Reading on from the end keeps what is held, so that the start of a
  // small file, read past its end by detection, is there for the filter.
  if (offset != aheadStart_ + aheadLength_ || aheadLength_ == kAhead) {
    aheadStart_ = offset;
    aheadLength_ = 0;
  }
  size_t have = aheadLength_;
  while (have < kAhead) {
    const ssize_t n =
        pread(fd_, ahead_.get() + have, kAhead - have, static_cast<off_t>(aheadStart_ + have));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      aheadLength_ = 0;
      return false;
    }
    if (n == 0) break;
    have += static_cast<size_t>(n);
    // At the size it had when opened, the file has most likely ended; if
    // it has grown since, the next call reads on.
    if (aheadStart_ + have >= size_) break;
  }
  aheadLength_ = have;
  return true;
}

size_t Source::Peek(uint64_t offset, void* buf, size_t n) {
  // A file's look stops at the size it was opened with: a read past it
  // would mostly find the end, which the filter's own reads look for
  // again (and find where the file has grown since).
  if (fd_ >= 0 && !stream_) n = offset < size_ ? std::min<uint64_t>(n, size_ - offset) : 0;
  offset_ = offset;
  uint32_t got = 0;
  const int32_t result = Read(Io(), buf, static_cast<uint32_t>(n), &got);
  offset_ = 0;
  return result == 0 ? got : 0;
}

int32_t Source::MoveTo(int32_t origin, int64_t offset) {
  int64_t base = 0;
  switch (origin) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = static_cast<int64_t>(offset_); break;
    case SEEK_END:
      if (!SizeKnown()) return -1;
      base = static_cast<int64_t>(Size());
      break;
    default: return -1;
  }
  if (offset < -base) return -1;
  offset_ = static_cast<uint64_t>(base + offset);
  return 0;
}

int32_t Source::Seek(HostIO* io, int32_t origin, int32_t offset) {
  return Of(io).MoveTo(origin, offset);
}

int32_t Source::Tell(HostIO* io, uint32_t* offset) {
  *offset = static_cast<uint32_t>(Of(io).offset_);
  return 0;
}

int32_t Source::Info(HostIO*, uint32_t query, void*) {
  // Query 24 asks whether the 64-bit pair may be used: it may.
  return query == VW_HOSTIO_QUERY_64BIT ? 0 : -1;
}

int32_t Source::Seek64(HostIO* io, int32_t origin, int64_t offset) {
  return Of(io).MoveTo(origin, offset);
}

int32_t Source::Tell64(HostIO* io, uint64_t* offset) {
  *offset = Of(io).offset_;
  return 0;
}

}  // namespace vwengine
