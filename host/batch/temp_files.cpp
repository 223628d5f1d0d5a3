#include "temp_files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <string_view>

#include "batch_options.h"
#include "host/inputs/beneath.h"

namespace owconv {

namespace {

constexpr char kPrefix[] = ".owconv-";
constexpr size_t kRandomLength = 6;
// Names tried before giving up, when each is taken already.
constexpr int kAttempts = 100;
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A fixed table, since the handler may neither allocate nor lock: one
// slot per job that can be writing at once. A slot's directory and name
// are written while it is kBusy and complete before it turns kOpening, just
// before its file is created, and kLive once it is: so every file that
// exists is listed, with no signal mask to set and restore around each
// one. The handler waits for a file being opened on another thread,
// which could otherwise appear after it looked, and takes each slot it
// removes (kGone), so that its owner cannot reuse the name meanwhile.
enum SlotState : int { kFree, kBusy, kOpening, kLive, kGone };
constexpr unsigned kSlots = kMaxJobs;
std::atomic<int> g_state[kSlots];
std::atomic<pid_t> g_owner[kSlots];  // the thread that makes the slot's file
int g_directory[kSlots];
// .owconv-PID-XXXXXX, with room for the largest pid.
constexpr size_t kNameSize = 32;
char g_name[kSlots][kNameSize];
// Set by the handler before it looks at the slots: from then on no
// thread starts a new file.
std::atomic<bool> g_ending{false};
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<pid_t>::is_always_lock_free);

// gettid once per thread.
thread_local pid_t t_tid = 0;

pid_t ThreadId() {
  if (t_tid == 0) t_tid = static_cast<pid_t>(syscall(SYS_gettid));
  return t_tid;
}

// getpid once per process rather than once per file; a forked child
// finds out its own.
std::atomic<pid_t> g_pid{0};

pid_t SelfPid() {
  pid_t pid = g_pid.load(std::memory_order_relaxed);
  if (pid == 0) {
    static const int registered = pthread_atfork(nullptr, nullptr, [] {
      g_pid.store(0);
      t_tid = 0;
    });
    (void)registered;
    pid = getpid();
    g_pid.store(pid, std::memory_order_relaxed);
  }
  return pid;
}

constexpr char kNameCharacters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// The XXXXXX of a name, from a generator of this thread seeded once: the
// name must be known before the file is made, so that it can be listed
// first, and O_EXCL rather than the generator keeps two files apart.
void FillRandom(char* out) {
  thread_local uint64_t state = [] {
    uint64_t seed = 0;
    if (getrandom(&seed, sizeof seed, GRND_NONBLOCK) != sizeof seed) {
      timespec now;
      clock_gettime(CLOCK_MONOTONIC, &now);
      seed = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 32);
    }
    return seed ^ reinterpret_cast<uintptr_t>(&seed);
  }();
  state += 0x9E3779B97F4A7C15ull;  // splitmix64
  uint64_t x = state;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  x ^= x >> 31;
  for (size_t i = 0; i < kRandomLength; ++i, x /= sizeof kNameCharacters - 1) {
    out[i] = kNameCharacters[x % (sizeof kNameCharacters - 1)];
  }
}

void OnSignal(int signal) {
  g_ending.store(true);
  const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
  for (unsigned i = 0; i < kSlots; ++i) {
    // This thread's own open cannot be waited for: it is interrupted, and
    // its file, made or not, goes below.
    for (int wait = 0; wait < 1000 && g_state[i].load() == kOpening && g_owner[i].load() != self;
         ++wait) {
      const timespec ms = {0, 1000000};
      nanosleep(&ms, nullptr);
    }
    for (int state : {kLive, kOpening}) {
      if (g_state[i].compare_exchange_strong(state, kGone)) {
        unlinkat(g_directory[i], g_name[i], 0);
        break;
      }
    }
  }
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigaction(signal, &fallback, nullptr);
  // Delivered once this handler returns and the signal is unblocked.
  raise(signal);
}

// The pid in NAME = .owconv-PID-XXXXXX, or 0 when NAME is not one of ours.
pid_t PidOf(std::string_view name) {
  if (!name.starts_with(kPrefix)) return 0;
  name.remove_prefix(strlen(kPrefix));
  const size_t dash = name.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash > 9 ||
      name.size() != dash + 1 + kRandomLength) {
    return 0;
  }
  pid_t pid = 0;
  for (size_t i = 0; i < dash; ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    pid = pid * 10 + (name[i] - '0');
  }
  for (char c : name.substr(dash + 1)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return 0;
  }
  return pid;
}

}  // namespace

void RemoveTempFilesOnSignal() {
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int s : kSignals) sigaddset(&action.sa_mask, s);
  for (int s : kSignals) {
    struct sigaction old;
    if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(s, &action, nullptr);
  }
}

void RemoveStaleTempFiles(int dirfd, bool anyProcess) {
  // Listed through a descriptor of its own, which closedir closes.
  const int fd = openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fd < 0 ? nullptr : fdopendir(fd);
  if (dir == nullptr) {
    if (fd >= 0) close(fd);
    return;
  }
  const pid_t self = SelfPid();
  while (const dirent* entry = readdir(dir)) {
    const pid_t pid = PidOf(entry->d_name);
    if (pid <= 0 || (pid == self && !anyProcess)) continue;
    // A pid in use, even by another program, keeps the file: only a pid
    // nobody has is certain to be gone.
    if (!anyProcess && (kill(pid, 0) == 0 || errno != ESRCH)) continue;
    struct stat st;
    if (fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
      unlinkat(fd, entry->d_name, 0);
    }
  }
  closedir(dir);
}

TempFile::TempFile(int dirfd, mode_t mode) : dirfd_(dirfd) {
  const std::string name =
      kPrefix + std::to_string(SelfPid()) + "-" + std::string(kRandomLength, 'X');
  for (unsigned i = 0; i < kSlots && slot_ < 0; ++i) {
    int free = kFree;
    if (g_state[i].compare_exchange_strong(free, kBusy)) slot_ = static_cast<int>(i);
  }
  if (slot_ < 0) {  // more files than jobs: cannot happen
    error_ = EMFILE;
    return;
  }
  g_owner[slot_].store(ThreadId());
  g_directory[slot_] = dirfd;
  char* path = g_name[slot_];
  memcpy(path, name.c_str(), name.size() + 1);
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    FillRandom(path + name.size() - kRandomLength);
    g_state[slot_].store(kOpening);
    if (g_ending.load()) {
      error_ = EINTR;
      break;
    }
    // One component, made new (O_EXCL): nothing already there, a link
    // included, is ever opened.
    fd_ = vwinputs::OpenBeneath(dirfd, path, O_RDWR | O_CREAT | O_EXCL, mode);
    error_ = fd_ < 0 ? errno : 0;
    int opening = kOpening;
    // Failing, the handler has the slot: the process is ending.
    if (!g_state[slot_].compare_exchange_strong(opening, fd_ >= 0 ? kLive : kBusy)) return;
    if (fd_ >= 0 || error_ != EEXIST) break;
  }
  if (fd_ < 0) Release();
}

TempFile::~TempFile() {
  Close();
  if (slot_ >= 0) {
    unlinkat(dirfd_, g_name[slot_], 0);
    Release();
  }
}

int TempFile::Close() {
  if (fd_ < 0) return 0;
  const int result = close(fd_) == 0 ? 0 : errno;
  fd_ = -1;
  return result;
}

int TempFile::RenameTo(const std::string& name) {
  if (renameat(dirfd_, g_name[slot_], dirfd_, name.c_str()) != 0) return errno;
  Release();
  return 0;
}

void TempFile::Release() {
  // A slot the handler has taken stays taken: the process is ending.
  for (int state : {kLive, kBusy, kOpening}) {
    if (g_state[slot_].compare_exchange_strong(state, kFree)) break;
  }
  slot_ = -1;
}

}  // namespace owconv
