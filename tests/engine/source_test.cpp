// A regular file read through its Source as the filter reads it: what
// comes back must be the file's bytes whatever the read-ahead holds, after
// a look past the end, across read-ahead boundaries, and when the file has
// grown since it was opened.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/engine/source.h"

namespace {

std::vector<uint8_t> Pattern(size_t size, uint8_t salt) {
  std::vector<uint8_t> b(size);
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(i * 13 + i / 509 + salt);
  return b;
}

// Everything from `offset` to the end, in reads of `piece` bytes.
std::vector<uint8_t> ReadOn(vwengine::Source& s, uint64_t offset, uint32_t piece) {
  HostIO* io = s.Io();
  EXPECT_EQ(io->seek64(io, SEEK_SET, static_cast<int64_t>(offset)), 0);
  std::vector<uint8_t> got, buf(piece);
  for (uint32_t n = 0; io->read(io, buf.data(), piece, &n) == 0 && n > 0;) {
    got.insert(got.end(), buf.begin(), buf.begin() + n);
  }
  return got;
}

struct Case {
  const char* what;
  size_t size;
  size_t grows;    // bytes appended after opening, before reading
  size_t peek;     // bytes looked at from the start first, as detection does
  uint32_t piece;  // the filter's read size
  uint64_t from;   // read from here (after reading everything once)
};

TEST(SourceFile, ReadsTheFileAsItIs) {
  const Case cases[] = {
      {"small file, looked at past its end", 5000, 0, 70000, 2048, 0},
      {"larger than the read-ahead, in odd pieces", 200000, 0, 1000, 777, 65535},
      {"back into the first read-ahead", 150000, 0, 0, 4096, 100},
      {"grown after opening", 5000, 3000, 70000, 2048, 4000},
      {"grown past a read-ahead", 65536, 70000, 0, 65536, 65536},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    char path[] = "/tmp/source_test.XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    unlink(path);
    std::vector<uint8_t> all = Pattern(c.size, 1);
    ASSERT_EQ(write(fd, all.data(), all.size()), static_cast<ssize_t>(all.size()));
    std::string error;
    std::unique_ptr<vwengine::Source> s = vwengine::Source::FromFd(fd, &error);
    ASSERT_TRUE(s) << error;
    if (c.peek > 0) {
      std::vector<uint8_t> look(c.peek);
      EXPECT_EQ(s->Peek(0, look.data(), look.size()), std::min(c.peek, c.size));
    }
    const std::vector<uint8_t> more = Pattern(c.grows, 2);
    ASSERT_EQ(write(fd, more.data(), more.size()), static_cast<ssize_t>(more.size()));
    all.insert(all.end(), more.begin(), more.end());
    EXPECT_TRUE(ReadOn(*s, 0, c.piece) == all);
    EXPECT_TRUE(ReadOn(*s, c.from, c.piece) ==
                std::vector<uint8_t>(all.begin() + c.from, all.end()));
    s.reset();
    close(fd);
  }
}

}  // namespace
