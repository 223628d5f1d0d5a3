// The jobs of a batch, whatever its items: added in the inputs' order,
// each done on one job and handed back in that order once done, so that
// what a batch says does not depend on the number of jobs. With one job
// an item is done as it is added; with more, a pool of threads takes
// them from a bounded queue, so that a batch starts at once and its
// memory does not grow with the number of inputs.
#ifndef VUDIR_HOST_BATCH_SCHEDULER_H
#define VUDIR_HOST_BATCH_SCHEDULER_H

#include <stddef.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "items.h"

namespace vwbatch {

class Scheduler {
 public:
  // Does an item, on whichever job takes it: `job`, from 0 to one less
  // than the number of jobs, names that job, for what it keeps between
  // items (a job does one item at a time).
  using Process = std::function<void(Item&, unsigned job)>;
  // Takes an item done, in order, on the thread that adds; false stops
  // the batch: nothing more is done or handed back.
  using Report = std::function<bool(Item&)>;
  // Called now and then while the oldest item takes long.
  using Wait = std::function<void()>;

  // `ahead`: items added beyond the oldest not yet handed back, per job,
  // before Add waits for it.
  Scheduler(unsigned jobs, size_t ahead, Process process, Report report, Wait wait);
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Adds an item; one already done (settled before it was added) is only
  // handed back. False once the batch is stopped.
  bool Add(std::unique_ptr<Item> item);
  // Hands back every item still to come (unless stopped), then ends the
  // jobs.
  void Finish();

 private:
  void Work(unsigned job);
  void ReportOldest();
  void Stop();

  const unsigned jobs_;
  const size_t ahead_;
  const Process process_;
  const Report report_;
  const Wait wait_;
  bool stopped_ = false;  // of the adding thread
  std::vector<std::thread> threads_;

  std::deque<std::unique_ptr<Item>> order_;  // added, not yet handed back

  std::mutex mutex_;
  std::condition_variable queued_;  // for the jobs: more to do, or the end
  std::condition_variable done_;    // for the adding thread: items done
  // For the jobs: the queued items in order, in runs that write into one
  // directory, each with the number of jobs writing there now.
  struct DirectoryRun {
    std::string directory;
    std::deque<Item*> items;
    unsigned jobs = 0;
  };
  std::deque<DirectoryRun> queue_;
  size_t waiting_ = 0;     // items in queue_ that no job has taken
  bool finished_ = false;  // nothing more is added
  // Stopped: what the jobs have taken and not begun is not done.
  std::atomic<bool> dropping_{false};
};

}  // namespace vwbatch

#endif
