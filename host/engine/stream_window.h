// A file that can only be read on (standard input, a pipe, a device),
// read as if it could seek: the bytes read last stay in a window of fixed
// size, and bytes from a place the reader will come back to are moved,
// as the window lets them go, into a temporary file that has no name.
// Memory stays the window's whatever the stream's length; the disk holds
// only what lies between a kept place and the reader.
#ifndef VUDIR_HOST_ENGINE_STREAM_WINDOW_H
#define VUDIR_HOST_ENGINE_STREAM_WINDOW_H

#include <stddef.h>
#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

namespace vwengine {

class StreamWindow {
 public:
  // Bytes of the stream held in memory; the filter's own reads are far
  // smaller (VW_BUFFER_DEFAULT_BYTES), and a larger buffer is served
  // through the window a piece at a time.
  static constexpr size_t kWindowBytes = size_t{1} << 20;
  // Bytes asked of the stream at a time.
  static constexpr size_t kPullBytes = size_t{64} << 10;

  explicit StreamWindow(int fd) : fd_(fd) {
    window_.reserve(kWindowBytes);
  }  // `fd` stays the caller's
  // A stream a function reads: up to `n` bytes into `buf`, the count read,
  // 0 at the end, negative on an error.
  using ReadFn = int64_t (*)(void* context, void* buf, size_t n);
  StreamWindow(ReadFn read, void* context) : read_(read), context_(context) {
    window_.reserve(kWindowBytes);
  }
  ~StreamWindow();
  StreamWindow(const StreamWindow&) = delete;
  StreamWindow& operator=(const StreamWindow&) = delete;

  // Up to `n` bytes from `offset` into `out`; 0 at the end of the stream.
  // -1 on a read error, or for bytes before the window that were not kept
  // (error() says which).
  int64_t Read(uint64_t offset, uint8_t* out, size_t n);
  void Keep(std::optional<uint64_t> offset) { keep_ = offset; }
  uint64_t End() const { return start_ + window_.size(); }
  bool AtEnd() const { return ended_; }
  const std::string& Error() const { return error_; }

 private:
  // Reads the next piece of the stream into the window; false at its end
  // or on an error.
  bool Pull();
  // Lets the window's oldest bytes go, into the spill where kept.
  bool Drop(size_t n);
  bool Spill(const uint8_t* bytes, size_t n, uint64_t at);

  const int fd_ = -1;
  const ReadFn read_ = nullptr;
  void* const context_ = nullptr;
  std::vector<uint8_t> window_;  // the stream's bytes from start_ on
  uint64_t start_ = 0;
  bool ended_ = false;
  std::optional<uint64_t> keep_;
  int spillFd_ = -1;  // the kept bytes from spillStart_ to spillEnd_
  uint64_t spillStart_ = 0, spillEnd_ = 0;
  std::string error_;
};

}  // namespace vwengine

#endif
