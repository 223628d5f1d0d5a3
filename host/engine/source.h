// A document file as the filter reads it: the host's I/O object over a
// file descriptor, read with pread at the object's own offset, so any
// number of documents (even of the same file) can be open at once. The
// filter's reads are small; they are served from a larger read-ahead, so
// a document costs few system calls whatever buffer the filter uses.
// Standard input, pipes and devices stream through a window of the bytes
// read last (stream_window.h): the filter seeks forward to block starts,
// which a stream serves by reading on, and back only to a place the host
// recorded, which the window keeps.
#ifndef VUDIR_HOST_ENGINE_SOURCE_H
#define VUDIR_HOST_ENGINE_SOURCE_H

#include <stdint.h>
#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/vudir_ev.h"
#include "host/engine/stream_window.h"

namespace vwengine {

class Source {
 public:
  // "-" is standard input. Refuses a missing, unreadable or empty file and
  // a directory, saying why in `error`.
  static std::unique_ptr<Source> Open(const std::string& path, std::string* error);
  static std::unique_ptr<Source> FromBytes(std::vector<uint8_t> bytes);
  // The caller's bytes, read in place: they outlive the Source.
  static std::unique_ptr<Source> FromView(const uint8_t* bytes, size_t size);
  // An open descriptor, left open: a regular file is read with pread (the
  // descriptor's offset untouched), anything else as a stream from where
  // it stands. Refuses what Open refuses.
  static std::unique_ptr<Source> FromFd(int fd, std::string* error);
  // The same, for a descriptor whose fstat the caller has: `st`.
  static std::unique_ptr<Source> FromFd(int fd, const struct stat& st, std::string* error);
  // A stream that `read` yields, as StreamWindow::ReadFn; read on the
  // thread that decodes.
  static std::unique_ptr<Source> FromReader(StreamWindow::ReadFn read, void* context,
                                            std::string* error);
  ~Source();
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  // Handed to the filter; valid as long as this Source.
  HostIO* Io() { return &channel_.ops; }
  // For a stream, the bytes read so far; its size is known at its end.
  uint64_t Size() const { return stream_ ? stream_->End() : size_; }
  bool SizeKnown() const { return !stream_ || stream_->AtEnd(); }
  // Read on from its start once only (a pipe, a device, a read function).
  bool IsStream() const { return stream_ != nullptr; }
  // Why a stream could not be read on, empty while it could.
  std::string ReadError() const { return stream_ ? stream_->Error() : std::string(); }
  // The filter will come back to `offset` (or, with nullopt, to nothing
  // before where it reads): a stream keeps the bytes from there on.
  void Keep(std::optional<uint64_t> offset) {
    if (stream_) stream_->Keep(offset);
  }
  // Back to the start of the file, where the filter begins a document. A
  // stream has its start only while the window does: it is decoded once.
  void Rewind() { offset_ = 0; }
  // Up to `n` bytes from `offset`, for the host's own look at the file
  // (for a stream, within StreamWindow::kWindowBytes of its start); the
  // filter's next document starts from offset 0 again.
  size_t Peek(uint64_t offset, void* buf, size_t n);

 private:
  Source();
  static std::unique_ptr<Source> OpenStream(int fd, bool owned, std::string* error);
  static std::unique_ptr<Source> Started(std::unique_ptr<Source> source, std::string* error);
  static std::unique_ptr<Source> OpenFd(int fd, bool owned, std::string* error);
  static std::unique_ptr<Source> OpenFd(int fd, bool owned, const struct stat& st,
                                        std::string* error);

  // The filter sees only `ops`; the callbacks find the Source behind it.
  struct Channel {
    HostIO ops;
    Source* owner;
  };

  static Source& Of(HostIO* io) { return *reinterpret_cast<Channel*>(io)->owner; }
  static int32_t Read(HostIO* io, void* buf, uint32_t want, uint32_t* got);
  static int32_t Seek(HostIO* io, int32_t origin, int32_t offset);
  static int32_t Tell(HostIO* io, uint32_t* offset);
  static int32_t Info(HostIO* io, uint32_t query, void* arg);
  static int32_t Seek64(HostIO* io, int32_t origin, int64_t offset);
  static int32_t Tell64(HostIO* io, uint64_t* offset);
  int32_t MoveTo(int32_t origin, int64_t offset);
  // Makes the read-ahead start at `offset`, or reads on into its room when
  // `offset` is where it ends; false on a read error. Nothing held at
  // `offset` afterwards is the end of the file.
  bool ReadAhead(uint64_t offset);
  static constexpr size_t kAhead = 64 * 1024;

  Channel channel_;
  int fd_ = -1;
  bool ownsFd_ = true;
  std::unique_ptr<StreamWindow> stream_;  // for a file that cannot seek
  std::vector<uint8_t> memory_;           // FromBytes's own
  const uint8_t* bytes_ = nullptr;        // read when fd_ is -1 and there is no stream
  // kAhead bytes, when fd_ is open; only the first aheadLength_, the file's
  // from aheadStart_ on, have been read.
  std::unique_ptr<uint8_t[]> ahead_;
  size_t aheadLength_ = 0;
  uint64_t aheadStart_ = 0;
  uint64_t size_ = 0;
  uint64_t offset_ = 0;
};

}  // namespace vwengine

#endif
