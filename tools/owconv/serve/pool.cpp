#include "serve/pool.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "serve/protocol.h"

extern char** environ;

namespace owserve {
namespace {

// How long a new worker may take to load the filter.
constexpr int kStartMilliseconds = 10000;

}  // namespace

Pool::Pool(std::string program, std::vector<std::string> arguments, int workers, int queue)
    : program_(std::move(program)),
      arguments_(std::move(arguments)),
      queue_(queue),
      slots_(workers) {}

Pool::~Pool() {
  Stop();
}

bool Pool::Spawn(Slot* slot, std::string* error) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
    *error = "socketpair failed";
    return false;
  }
  // Room for a few output messages on their way, so that a worker goes
  // on converting while the server hands the last ones to the client. The
  // system may grant less; the default still takes one whole.
  const int sendBytes = 4 * static_cast<int>(kDataBytes);
  setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &sendBytes, sizeof sendBytes);
  // The worker's end becomes its descriptor 3; dup2 clears close-on-exec
  // there and nothing else of the server's is inherited.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pair[1], 3);
  // The server blocks its signals for sigwait; a worker starts with none
  // blocked, so SIGKILL aside it can still be stopped by SIGTERM.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  std::vector<char*> argv{const_cast<char*>(program_.c_str())};
  for (const std::string& argument : arguments_)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  const int failed =
      posix_spawn(&pid, program_.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(pair[1]);
  if (failed) {
    close(pair[0]);
    *error = "cannot start a worker";
    return false;
  }
  slot->pid = pid;
  slot->socket = pair[0];
  pollfd p{pair[0], POLLIN, 0};
  char message[512];
  ssize_t n = -1;
  if (poll(&p, 1, kStartMilliseconds) == 1) n = recv(pair[0], message, sizeof message, 0);
  if (n >= 1 && message[0] == kReady) return true;
  *error =
      n > 1 && message[0] == kBroken ? std::string(message + 1, n - 1) : "a worker did not start";
  Kill(slot);
  return false;
}

void Pool::Kill(Slot* slot) {
  if (slot->pid > 0) {
    kill(slot->pid, SIGKILL);
    while (waitpid(slot->pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (slot->socket >= 0) close(slot->socket);
  slot->pid = -1;
  slot->socket = -1;
}

bool Pool::Start(std::string* error) {
  for (Slot& slot : slots_) {
    if (!Spawn(&slot, error)) return false;
  }
  return true;
}

Pool::Wait Pool::Acquire(std::chrono::steady_clock::time_point deadline, Lease* lease) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto free = [&] {
    for (size_t i = 0; i < slots_.size(); ++i) {
      if (!slots_[i].busy && slots_[i].pid > 0) return static_cast<int>(i);
    }
    return -1;
  };
  int index = free();
  if (index < 0) {
    if (waiting_ >= queue_) return Wait::kQueueFull;
    ++waiting_;
    freed_.wait_until(lock, deadline, [&] { return (index = free()) >= 0; });
    --waiting_;
    if (index < 0) return Wait::kTimedOut;
  }
  slots_[index].busy = true;
  lease->index = index;
  lease->socket = slots_[index].socket;
  return Wait::kLeased;
}

void Pool::Renew(int index) {
  Slot fresh;
  std::string error;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Kill(&slots_[index]);
  }
  // Spawned outside the lock: loading the filter takes a while and the
  // other workers go on serving meanwhile. A worker that cannot start
  // leaves its place empty (and /health says so).
  Spawn(&fresh, &error);
  ++restarts_;
  std::lock_guard<std::mutex> lock(mutex_);
  slots_[index] = fresh;
  freed_.notify_one();
}

void Pool::Release(const Lease& lease) {
  bool stale;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stale = slots_[lease.index].stale;
    if (!stale) {
      slots_[lease.index].busy = false;
      freed_.notify_one();
      return;
    }
  }
  Renew(lease.index);
}

void Pool::Replace(const Lease& lease) {
  Renew(lease.index);
}

void Pool::Reload() {
  for (size_t i = 0; i < slots_.size(); ++i) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (slots_[i].busy) {
        slots_[i].stale = true;
        continue;
      }
      slots_[i].busy = true;
    }
    Renew(static_cast<int>(i));
  }
}

int Pool::Idle() {
  std::lock_guard<std::mutex> lock(mutex_);
  int idle = 0;
  for (const Slot& slot : slots_) idle += !slot.busy && slot.pid > 0;
  return idle;
}

int Pool::Live() {
  std::lock_guard<std::mutex> lock(mutex_);
  int live = 0;
  for (const Slot& slot : slots_) live += slot.pid > 0;
  return live;
}

void Pool::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (Slot& slot : slots_) Kill(&slot);
}

}  // namespace owserve
