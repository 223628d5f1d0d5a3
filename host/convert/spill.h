// A piece of output that must wait for what comes after it (a paragraph
// whose opening tag is known only at its end), held in memory up to a
// bound and in a temporary file without a name beyond it, so that a
// paragraph of any length costs the same memory.
#ifndef VUDIR_HOST_CONVERT_SPILL_H
#define VUDIR_HOST_CONVERT_SPILL_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <memory>
#include <string_view>
#include <type_traits>

#include "host/convert/output.h"

namespace vwconvert {

class Spill {
 public:
  // Bytes held in memory before the rest goes to the file.
  static constexpr size_t kMemoryBytes = size_t{1} << 20;

  Spill() = default;
  ~Spill();
  Spill(const Spill&) = delete;
  Spill& operator=(const Spill&) = delete;

  void Put(std::string_view text) {
    if (Room() < text.size()) [[unlikely]] {
      PutAfterOverflow(text);
      return;
    }
    memcpy(memory_.get() + used_, text.data(), text.size());
    used_ += text.size();
  }
  // As Output::PutPadded.
  template <size_t width>
  void PutPadded(const char* padded, size_t n) {
    if (Room() < width) [[unlikely]]
      Overflow();
    memcpy(memory_.get() + used_, padded, width);
    used_ += n;
  }
  // For a writer that also copies out part of what it holds (a run that
  // is shown twice): while HasRoom, PutPaddedInRoom goes on in memory, and
  // Held() counts the bytes there, so that CopyHeldTo can copy those from
  // an earlier count on before Overflow moves them to the file.
  bool HasRoom(size_t n) const { return used_ <= kMemoryBytes - n; }
  template <size_t width>
  void PutPaddedInRoom(const char* padded, size_t n) {
    memcpy(memory_.get() + used_, padded, width);
    used_ += n;
  }
  size_t Held() const { return used_; }
  // Where the next byte goes in memory, for a writer that has seen
  // HasRoom for a run of characters: it keeps its place in a register and
  // says where it ended (EndInRoom), where a put per character would load
  // and store the count each time.
  char* InRoom() { return memory_.get() + used_; }
  void EndInRoom(const char* end) { used_ = static_cast<size_t>(end - memory_.get()); }
  void CopyHeldTo(size_t from, Output& out) const;
  // Moves what is held to the file.
  void Overflow();

  bool Empty() const { return used_ == 0 && filed_ == 0; }
  // How much is held, counted from the first byte; for EraseHeld.
  uint64_t Size() const { return filed_ + used_; }
  // Takes out the `n` bytes from `at` (a Size() of before), for a writer
  // that learns late that markup it wrote was not needed: only while they
  // are still in memory; false, with nothing changed, once they are filed.
  bool EraseHeld(uint64_t at, size_t n) {
    if (error_ != 0 || at < filed_ || at + n > Size()) return false;
    char* from = memory_.get() + (at - filed_);
    const size_t rest = used_ - static_cast<size_t>(at - filed_) - n;
    // Mostly a cell's few bytes, moved as one copy of fixed size through
    // a buffer for less than the call would cost; what it takes past the
    // held bytes, and puts past their new end, lies inside the memory.
    if (rest <= kSmallMove && HasRoom(kSmallMove)) {
      char moved[kSmallMove];
      memcpy(moved, from + n, kSmallMove);
      memcpy(from, moved, kSmallMove);
    } else {
      memmove(from, from + n, rest);
    }
    used_ -= n;
    return true;
  }
  // Writes everything held to `out`, in order, and empties the spill.
  // False when the file could not be written or read back (errno set).
  bool MoveTo(Output& out) {
    // Mostly it is a paragraph, in memory: one copy.
    if (filed_ == 0 && error_ == 0 && used_ <= kCopyBytes) {
      out.Put(std::string_view(memory_.get(), used_));
      used_ = 0;
      return true;
    }
    return MoveFiledTo(out);
  }
  // The same through `take`, called with each piece in order, for a
  // writer that rewrites what it held on the way out.
  template <typename Take>
  bool Drain(Take&& take) {
    return DrainThrough(
        [](void* t, std::string_view piece) {
          (*static_cast<std::remove_reference_t<Take>*>(t))(piece);
        },
        &take);
  }

 private:
  static constexpr size_t kSmallMove = 16;
  // Pieces small enough that a write-through Output never grows for them.
  static constexpr size_t kCopyBytes = size_t{64} << 10;

  size_t Room() const { return kMemoryBytes - used_; }
  [[gnu::noinline]] void PutAfterOverflow(std::string_view text);
  bool MoveFiledTo(Output& out);
  bool DrainThrough(void (*take)(void*, std::string_view), void* context);
  void File(const char* bytes, size_t n);

  std::unique_ptr<char[]> memory_{new char[kMemoryBytes]};
  size_t used_ = 0;
  int fd_ = -1;
  uint64_t filed_ = 0;  // bytes in the file, before those in memory
  int error_ = 0;
};

}  // namespace vwconvert

#endif
