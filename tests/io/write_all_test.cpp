// The one loop every output, spill and journal of the host writes through,
// against what a kernel may answer a write: part of it, nothing, a signal,
// a full device; and the capped writer at its cap and one byte past it.
#include "host/io/write_all.h"

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// ---- The kernel's answers, scripted ----------------------------------------
//
// The test links with --wrap=write and --wrap=pwrite, so the loop's calls
// come here first. On the one descriptor a case watches, each call takes
// the next answer of the case's script (part of what it asks, nothing, or a
// failure) and hands the rest to the real call; a call past the script is
// the real call. Every answer is kept, so that a case can also say what a
// real kernel did. No device takes nothing on demand, hence the script.

struct Answer {
  size_t take;  // at most this many bytes, by the real call; 0 for nothing
  int error;    // or this failure, when not 0
};
constexpr Answer Part(size_t n) {
  return {n, 0};
}
constexpr Answer Nothing() {
  return {0, 0};
}
constexpr Answer Fails(int error) {
  return {0, error};
}

struct Returned {
  ssize_t n;
  int error;
};

std::atomic<int> g_watched{-1};
std::vector<Answer> g_script;  // set before the writing starts
size_t g_next = 0;
std::atomic<int> g_started{0};
std::mutex g_mutex;
std::vector<Returned> g_returned;

void Watch(int fd, std::vector<Answer> script) {
  g_script = std::move(script);
  g_next = 0;
  g_started = 0;
  std::lock_guard<std::mutex> hold(g_mutex);
  g_returned.clear();
  g_watched = fd;
}

std::vector<Returned> ReturnedSoFar() {
  std::lock_guard<std::mutex> hold(g_mutex);
  return g_returned;
}

template <typename Real>
ssize_t Answered(int fd, size_t size, Real real) {
  if (fd != g_watched) return real(size);
  ++g_started;
  ssize_t n;
  int error = 0;
  if (g_next < g_script.size()) {
    const Answer a = g_script[g_next++];
    if (a.error != 0) {
      n = -1;
      error = a.error;
    } else {
      n = a.take == 0 ? 0 : real(std::min(size, a.take));
    }
  } else {
    n = real(size);
  }
  if (n < 0 && error == 0) error = errno;
  {
    std::lock_guard<std::mutex> hold(g_mutex);
    g_returned.push_back({n, error});
  }
  errno = error;
  return n;
}

}  // namespace

extern "C" {
ssize_t __real_write(int fd, const void* data, size_t size);
ssize_t __real_pwrite(int fd, const void* data, size_t size, off_t offset);

ssize_t __wrap_write(int fd, const void* data, size_t size) {
  return Answered(fd, size, [&](size_t n) { return __real_write(fd, data, n); });
}
ssize_t __wrap_pwrite(int fd, const void* data, size_t size, off_t offset) {
  return Answered(fd, size, [&](size_t n) { return __real_pwrite(fd, data, n, offset); });
}
}

namespace {

// A file in memory, and what it holds.
struct MemoryFile {
  int fd = memfd_create("write_all_test", 0);
  ~MemoryFile() { close(fd); }
  std::string Text() const {
    std::string text(4096, '\0');
    const ssize_t n = pread(fd, text.data(), text.size(), 0);
    text.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return text;
  }
};

constexpr std::string_view kText = "0123456789";
// Where WriteAllAt writes: after bytes that must stay.
constexpr std::string_view kBefore = "kept:";

// A case's name as GoogleTest takes it: its words joined by underscores.
template <typename Case>
std::string NameOf(const testing::TestParamInfo<Case>& info) {
  std::string name = info.param.name;
  std::replace_if(
      name.begin(), name.end(), [](char ch) { return !isalnum(ch); }, '_');
  return name;
}

struct ScriptCase {
  const char* name;
  std::string_view data;
  std::vector<Answer> script;
  int error;      // the loop's answer
  size_t landed;  // bytes of data in the file afterwards
  int calls;      // write calls made: a loop that spins makes more
};

const ScriptCase kScripted[] = {
    {"all at once", kText, {}, 0, 10, 1},
    {"short writes go on where they stopped", kText, {Part(3), Part(1), Part(5)}, 0, 10, 4},
    {"a signal before any byte is retried", kText, {Fails(EINTR), Fails(EINTR), Part(4)}, 0, 10, 4},
    {"a write that takes nothing fails at once", kText, {Part(4), Nothing()}, EIO, 4, 2},
    {"a write that takes nothing at the start", kText, {Nothing()}, EIO, 0, 1},
    {"a failure is its errno, not retried", kText, {Part(6), Fails(EAGAIN)}, EAGAIN, 6, 2},
    {"nothing to write makes no call", "", {Nothing()}, 0, 0, 0},
};

void PrintTo(const ScriptCase& c, std::ostream* os) {
  *os << c.name;
}

class Scripted : public testing::TestWithParam<ScriptCase> {
 protected:
  void TearDown() override { g_watched = -1; }
};

TEST_P(Scripted, WriteAll) {
  const ScriptCase& c = GetParam();
  MemoryFile file;
  ASSERT_GE(file.fd, 0) << strerror(errno);
  Watch(file.fd, c.script);
  EXPECT_EQ(vwio::WriteAll(file.fd, c.data), c.error);
  EXPECT_EQ(g_started, c.calls);
  EXPECT_EQ(file.Text(), c.data.substr(0, c.landed));
}

// The same at an offset: each call must write where the last one stopped,
// and nothing before the offset may change.
TEST_P(Scripted, WriteAllAt) {
  const ScriptCase& c = GetParam();
  MemoryFile file;
  ASSERT_GE(file.fd, 0) << strerror(errno);
  ASSERT_EQ(vwio::WriteAll(file.fd, kBefore), 0);
  Watch(file.fd, c.script);
  EXPECT_EQ(vwio::WriteAllAt(file.fd, c.data.data(), c.data.size(), kBefore.size()), c.error);
  EXPECT_EQ(g_started, c.calls);
  EXPECT_EQ(file.Text(), std::string(kBefore) + std::string(c.data.substr(0, c.landed)));
}

INSTANTIATE_TEST_SUITE_P(Answers, Scripted, testing::ValuesIn(kScripted), NameOf<ScriptCase>);

// ---- Real descriptors -------------------------------------------------------

TEST(WriteAllDevice, FullDeviceIsNoSpace) {
  const int fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << strerror(errno);
  EXPECT_EQ(vwio::WriteAll(fd, kText), ENOSPC);
  close(fd);
}

std::atomic<int> g_alarms{0};
void OnAlarm(int) {
  ++g_alarms;
}

// Polls for a state, not a time: the deadline only bounds a failure.
template <typename Predicate>
bool Eventually(Predicate holds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!holds()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The state letter of a thread of this process (S: asleep, in a call).
char ThreadState(pid_t tid) {
  const std::string path = "/proc/self/task/" + std::to_string(tid) + "/stat";
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return '?';
  char stat[512];
  const ssize_t n = read(fd, stat, sizeof stat - 1);
  close(fd);
  if (n <= 0) return '?';
  stat[n] = '\0';
  const char* end = strrchr(stat, ')');
  return end != nullptr && end[1] == ' ' ? end[2] : '?';
}

int Queued(int fd) {
  int n = -1;
  return ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
}

// A writer blocked on a full pipe is signalled twice by a handler that
// does not restart calls: the first signal cuts the call that had filled
// the pipe short, the second interrupts the next before it writes a byte.
// The loop goes on after both, and every byte arrives once and in order.
TEST(WriteAllDevice, SignalsMidWriteAreRetried) {
  struct sigaction alarm = {}, before = {};
  alarm.sa_handler = OnAlarm;  // no SA_RESTART: the blocked write returns
  sigemptyset(&alarm.sa_mask);
  ASSERT_EQ(sigaction(SIGALRM, &alarm, &before), 0);
  int pipe_fds[2];
  ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
  const int in = pipe_fds[0], out = pipe_fds[1];
  fcntl(out, F_SETPIPE_SZ, 4096);  // the smallest; any size will do
  const int capacity = fcntl(out, F_GETPIPE_SZ);
  ASSERT_GT(capacity, 0);

  std::string data(static_cast<size_t>(capacity) * 4, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 23);
  Watch(out, {});
  g_alarms = 0;
  std::atomic<pid_t> tid{0};
  int result = -1;
  std::thread writer([&] {
    tid = static_cast<pid_t>(syscall(SYS_gettid));
    result = vwio::WriteAll(out, data);
  });
  // Asleep in the n-th call, with the pipe full.
  const auto blocked_in = [&](int call) {
    return g_started == call && ReturnedSoFar().size() == static_cast<size_t>(call - 1) &&
           Queued(in) == capacity && tid != 0 && ThreadState(tid) == 'S';
  };
  bool signalled = Eventually([&] { return blocked_in(1); });
  if (signalled) {
    pthread_kill(writer.native_handle(), SIGALRM);
    signalled = Eventually([&] { return blocked_in(2); });
  }
  if (signalled) {
    pthread_kill(writer.native_handle(), SIGALRM);
    signalled = Eventually([&] { return blocked_in(3); });
  }
  std::string received;
  char piece[4096];
  while (received.size() < data.size()) {
    const ssize_t n = read(in, piece, sizeof piece);
    if (n <= 0) break;
    received.append(piece, static_cast<size_t>(n));
  }
  writer.join();
  g_watched = -1;
  close(in);
  close(out);
  sigaction(SIGALRM, &before, nullptr);

  ASSERT_TRUE(signalled) << "the writer never slept in its call with the pipe full";
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(received == data) << "received " << received.size() << " of " << data.size();
  EXPECT_EQ(g_alarms, 2);
  const std::vector<Returned> returned = ReturnedSoFar();
  ASSERT_GE(returned.size(), 3u);
  EXPECT_EQ(returned[0].n, capacity) << "the first signal cuts the filling call short";
  EXPECT_EQ(returned[1].n, -1);
  EXPECT_EQ(returned[1].error, EINTR) << "the second interrupts a call that wrote nothing";
}

// ---- The capped writer -------------------------------------------------------

struct CapCase {
  const char* name;
  uint64_t cap;
  bool full;                   // over /dev/full instead of a file
  std::vector<size_t> writes;  // sizes, in order
  std::vector<int> errors;     // each write's answer
  uint64_t written;            // Written() afterwards: what the file holds
};

const CapCase kCapped[] = {
    {"up to exactly the cap", 10, false, {4, 6, 0}, {0, 0, 0}, 10},
    {"one byte past the cap", 10, false, {4, 6, 1}, {0, 0, EFBIG}, 10},
    {"a piece past the cap writes none of it", 10, false, {4, 7, 6}, {0, EFBIG, 0}, 10},
    {"one piece one byte over the cap", 10, false, {11, 10}, {EFBIG, 0}, 10},
    {"a cap of nothing", 0, false, {1, 0}, {EFBIG, 0}, 0},
    {"a failed write counts nothing", 10, true, {4}, {ENOSPC}, 0},
};

void PrintTo(const CapCase& c, std::ostream* os) {
  *os << c.name;
}

class Capped : public testing::TestWithParam<CapCase> {};

TEST_P(Capped, Writes) {
  const CapCase& c = GetParam();
  MemoryFile file;
  const int fd = c.full ? open("/dev/full", O_WRONLY | O_CLOEXEC) : file.fd;
  ASSERT_GE(fd, 0) << strerror(errno);
  const std::string text(64, 'x');
  vwio::CappedWriter writer(fd, c.cap);
  for (size_t i = 0; i < c.writes.size(); ++i) {
    EXPECT_EQ(writer.Write(text.data(), c.writes[i]), c.errors[i]) << "write " << i;
  }
  EXPECT_EQ(writer.Written(), c.written);
  if (c.full) {
    close(fd);
  } else {
    EXPECT_EQ(file.Text().size(), c.written);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Capped, testing::ValuesIn(kCapped), NameOf<CapCase>);

}  // namespace
