#include "temp_files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <string_view>

#include "command_line.h"

namespace owconv {

namespace {

constexpr char kPrefix[] = ".owconv-";
constexpr size_t kRandomLength = 6;  // mkostemp's XXXXXX
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A fixed table, since the handler may neither allocate nor lock: one
// slot per job that can be writing at once. A slot is claimed (kBusy)
// while its path is being made or dropped, and only then read.
enum SlotState : int { kFree, kBusy, kLive };
constexpr unsigned kSlots = kMaxJobs;
std::atomic<int> g_state[kSlots];
char g_path[kSlots][PATH_MAX];
static_assert(std::atomic<int>::is_always_lock_free);

// Signals wait while this thread changes the table, so its own handler
// never sees a half-made slot, and a file never exists unlisted.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kSignals) sigaddset(&set, s);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

void OnSignal(int signal) {
  for (unsigned i = 0; i < kSlots; ++i) {
    // Another thread, which holds signals meanwhile, may be making its
    // file: give it up to a second to list it.
    for (int wait = 0; wait < 1000 && g_state[i].load() == kBusy; ++wait) {
      const timespec ms = {0, 1000000};
      nanosleep(&ms, nullptr);
    }
    if (g_state[i].load() == kLive) unlink(g_path[i]);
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

void RemoveStaleTempFiles(const std::string& directory, bool anyProcess) {
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return;
  const int fd = dirfd(dir);
  const pid_t self = getpid();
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

TempFile::TempFile(const std::string& directory) {
  const std::string name =
      directory + "/" + kPrefix + std::to_string(getpid()) + "-" + std::string(kRandomLength, 'X');
  if (name.size() >= PATH_MAX) {
    error_ = ENAMETOOLONG;
    return;
  }
  SignalsHeld held;
  for (unsigned i = 0; i < kSlots && slot_ < 0; ++i) {
    int free = kFree;
    if (g_state[i].compare_exchange_strong(free, kBusy)) slot_ = static_cast<int>(i);
  }
  if (slot_ < 0) {  // more files than jobs: cannot happen
    error_ = EMFILE;
    return;
  }
  memcpy(g_path[slot_], name.c_str(), name.size() + 1);
  fd_ = mkostemp(g_path[slot_], O_CLOEXEC);
  if (fd_ < 0) {
    error_ = errno;
    g_state[slot_].store(kFree);
    slot_ = -1;
    return;
  }
  g_state[slot_].store(kLive);
}

TempFile::~TempFile() {
  Close();
  if (slot_ >= 0) {
    SignalsHeld held;
    unlink(g_path[slot_]);
    Release();
  }
}

int TempFile::Close() {
  if (fd_ < 0) return 0;
  const int result = close(fd_) == 0 ? 0 : errno;
  fd_ = -1;
  return result;
}

int TempFile::RenameTo(const std::string& path) {
  SignalsHeld held;
  if (rename(g_path[slot_], path.c_str()) != 0) return errno;
  Release();
  return 0;
}

void TempFile::Release() {
  g_state[slot_].store(kFree);
  slot_ = -1;
}

}  // namespace owconv
