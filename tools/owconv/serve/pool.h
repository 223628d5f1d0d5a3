// The prefork pool: worker processes started with the server, each behind
// its own socket pair, leased to one request at a time. A worker that
// dies, overruns its time or is abandoned mid-answer is killed and a new
// one takes its place; the server process itself never loads the filter.
#ifndef VUDIR_TOOLS_OWCONV_SERVE_POOL_H
#define VUDIR_TOOLS_OWCONV_SERVE_POOL_H

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace owserve {

class Pool {
 public:
  struct Lease {
    int index = -1;
    int socket = -1;
  };
  enum class Wait { kLeased, kQueueFull, kTimedOut };

  // `program` is run with `arguments` (serve --worker and its limits) for
  // each worker.
  Pool(std::string program, std::vector<std::string> arguments, int workers, int queue);
  ~Pool();
  // Starts every worker and waits for each to load the filter.
  bool Start(std::string* error);

  // A free worker, waiting in the queue until `deadline` for one.
  Wait Acquire(std::chrono::steady_clock::time_point deadline, Lease* lease);
  // The worker answered its job whole and can take another.
  void Release(const Lease& lease);
  // The worker is in an unknown state (dead, overran, half an answer):
  // replaced by a fresh one.
  void Replace(const Lease& lease);
  // A new filter build: every worker replaced, one at a time, a busy one
  // when its request is done, so no request is refused meanwhile.
  void Reload();
  void Stop();

  int Workers() const { return static_cast<int>(slots_.size()); }
  int Idle();
  // Workers running, busy or not.
  int Live();
  unsigned long long Restarts() const { return restarts_; }

 private:
  struct Slot {
    pid_t pid = -1;
    int socket = -1;
    bool busy = false;
    bool stale = false;
  };
  bool Spawn(Slot* slot, std::string* error);
  void Kill(Slot* slot);
  void Renew(int index);

  const std::string program_;
  const std::vector<std::string> arguments_;
  const int queue_;
  std::vector<Slot> slots_;
  std::mutex mutex_;
  std::condition_variable freed_;
  int waiting_ = 0;
  std::atomic<unsigned long long> restarts_{0};
};

}  // namespace owserve

#endif
