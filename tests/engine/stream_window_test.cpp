// A stream read as if it could seek: forward by reading on, back only to
// a kept place, whose bytes outlive the window in the spill.
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "host/engine/stream_window.h"

namespace {

using vwengine::StreamWindow;

uint8_t ByteAt(uint64_t offset) {
  return static_cast<uint8_t>(offset * 7 + offset / 251);
}

// A pipe carrying `size` bytes of ByteAt, written from a thread.
struct Pipe {
  explicit Pipe(size_t size) {
    EXPECT_EQ(pipe(fds), 0);
    writer = std::thread([this, size] {
      std::vector<uint8_t> piece(4096);
      for (size_t at = 0; at < size;) {
        const size_t n = std::min(piece.size(), size - at);
        for (size_t i = 0; i < n; ++i) piece[i] = ByteAt(at + i);
        if (write(fds[1], piece.data(), n) != static_cast<ssize_t>(n)) break;
        at += n;
      }
      close(fds[1]);
    });
  }
  ~Pipe() {
    close(fds[0]);
    writer.join();
  }
  int fds[2];
  std::thread writer;
};

bool Matches(StreamWindow& w, uint64_t offset, size_t n) {
  std::vector<uint8_t> got(n);
  size_t have = 0;
  while (have < n) {
    const int64_t r = w.Read(offset + have, got.data() + have, n - have);
    if (r <= 0) return false;
    have += static_cast<size_t>(r);
  }
  for (size_t i = 0; i < n; ++i) {
    if (got[i] != ByteAt(offset + i)) return false;
  }
  return true;
}

TEST(StreamWindow, GoesBackOnlyToAKeptPlace) {
  constexpr size_t kSize = 3 * StreamWindow::kWindowBytes + 12345;
  Pipe pipe(kSize);
  StreamWindow w(pipe.fds[0]);
  ASSERT_TRUE(Matches(w, 0, 600));
  w.Keep(1000);
  // Far past the window, skipping most of it unread.
  ASSERT_TRUE(Matches(w, 2 * StreamWindow::kWindowBytes + 77, 5000));
  // Back to the kept place, and on from it, out of the spill.
  EXPECT_TRUE(Matches(w, 1000, 3000));
  EXPECT_TRUE(Matches(w, StreamWindow::kWindowBytes, 100));
  // Before it, the bytes are gone, and the read says so.
  uint8_t b;
  EXPECT_EQ(w.Read(999, &b, 1), -1);
  EXPECT_NE(w.Error().find("cannot go back to offset 999"), std::string::npos);
  // To the end, where the size becomes known.
  w.Keep(std::nullopt);
  EXPECT_TRUE(Matches(w, kSize - 10, 10));
  EXPECT_EQ(w.Read(kSize, &b, 1), 0);
  EXPECT_TRUE(w.AtEnd());
  EXPECT_EQ(w.End(), kSize);
}

}  // namespace
