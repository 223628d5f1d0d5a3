// Where a rendered document goes as it is made: a buffer of its own that
// either writes through to a file descriptor (or a function) whenever it
// fills, so memory
// stays the same whatever the document's size, or keeps everything, for an
// output that must wait (the order of a parallel batch, --strict).
#ifndef VUDIR_HOST_CONVERT_OUTPUT_H
#define VUDIR_HOST_CONVERT_OUTPUT_H

#include <stddef.h>
#include <string.h>

#include <string>
#include <string_view>

namespace vwconvert {

class Output {
 public:
  // The buffer: large enough that a write costs little beside the bytes
  // it copies, small enough to stay in the cache of the core that fills it.
  static constexpr size_t kBlockBytes = size_t{1} << 17;

  // Keeps everything; Take() hands it over.
  Output();
  // Writes to `fd` (not closed here) as the buffer fills and at Flush().
  explicit Output(int fd);
  // Hands the bytes to `write` instead, which returns false when they
  // cannot be taken (a library's caller's own sink).
  using WriteFn = bool (*)(void* context, const char* data, size_t size);
  Output(WriteFn write, void* context);
  // Hands the buffer itself to `hand`, its first `size` bytes written,
  // and goes on in whatever buffer `hand` leaves in its place: a consumer
  // on another thread then takes the bytes without a copy. False as
  // WriteFn.
  using HandFn = bool (*)(void* context, std::string* buffer, size_t size);
  Output(HandFn hand, void* context);
  // A renderer's innermost loop may hold the Output itself for a while, so
  // that its buffer is one load away; moving keeps the buffered bytes.
  Output(Output&& other) noexcept { *this = std::move(other); }
  Output& operator=(Output&& other) noexcept;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output();

  // Whether writing it calls a function (a library caller's sink, which
  // expects to be called on the thread that called in).
  bool CallsBack() const { return write_ != nullptr || hand_ != nullptr; }

  bool HasRoom(size_t n) const { return Room() >= n; }
  size_t Room() const { return static_cast<size_t>(end_ - pos_); }

  void Put(std::string_view text) {
    if (Room() < text.size()) Make(text.size());
    memcpy(pos_, text.data(), text.size());
    pos_ += text.size();
  }
  void Put(char c) {
    if (pos_ == end_) Make(1);
    *pos_++ = c;
  }
  void Fill(size_t n, char c) {
    if (Room() < n) Make(n);
    memset(pos_, c, n);
    pos_ += n;
  }
  // The first `n` of the `width` bytes at `padded`, copied as `width`:
  // one fixed-size copy for a short piece of varying length.
  template <size_t width>
  void PutPadded(const char* padded, size_t n) {
    if (Room() < width) Make(width);
    memcpy(pos_, padded, width);
    pos_ += n;
  }
  // At least `n` bytes to write at the returned place; Advance() by what
  // was written there.
  char* Reserve(size_t n) {
    if (Room() < n) Make(n);
    return pos_;
  }
  void Advance(size_t n) { pos_ += n; }

  // Writes out what is buffered; false once any write has failed.
  bool Flush();
  // errno of the first failed write, 0 while none has. After a failure
  // the output is dropped, so a dead descriptor costs no memory.
  int Error() const { return error_; }
  bool Failed() const { return error_ != 0; }
  // What a keeping Output holds, leaving it empty.
  std::string Take();

 private:
  // Room for `n` more bytes: written out, or grown.
  void Make(size_t n);
  void Reset(size_t keep);

  std::string store_;
  char* pos_ = nullptr;
  char* end_ = nullptr;
  int fd_ = -1;
  WriteFn write_ = nullptr;
  HandFn hand_ = nullptr;
  void* context_ = nullptr;
  int error_ = 0;
};

}  // namespace vwconvert

#endif
