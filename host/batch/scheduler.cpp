#include "scheduler.h"

#include <algorithm>
#include <utility>

#include "file_output.h"
#include "progress.h"

namespace vwbatch {

namespace {

// Where an item writes: the kernel creates and renames a directory's
// files one at a time, so the jobs spread over directories.
std::string DirectoryWritten(const Item& item) {
  return item.archive ? item.found.relative : DirectoryOf(item.output);
}

}  // namespace

Scheduler::Scheduler(unsigned jobs, size_t ahead, Process process, Report report, Wait wait)
    : jobs_(jobs < 1 ? 1 : jobs),
      ahead_(ahead),
      process_(std::move(process)),
      report_(std::move(report)),
      wait_(std::move(wait)) {
  if (jobs_ > 1) {
    for (unsigned w = 0; w < jobs_; ++w) threads_.emplace_back([this] { Work(); });
  }
}

Scheduler::~Scheduler() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    finished_ = true;
    for (DirectoryRun& run : queue_) run.items.clear();
    changed_.notify_all();
  }
  for (std::thread& t : threads_) t.join();
}

void Scheduler::Work() {
  for (;;) {
    Item* item;
    DirectoryRun* run;
    {
      std::unique_lock<std::mutex> hold(mutex_);
      const auto waiting = [&] {
        return std::any_of(queue_.begin(), queue_.end(),
                           [](const DirectoryRun& r) { return !r.items.empty(); });
      };
      changed_.wait(hold, [&] { return waiting() || finished_; });
      if (!waiting()) return;
      // A job goes where the fewest others write, the oldest first.
      run = &queue_.front();
      for (DirectoryRun& r : queue_) {
        if (!r.items.empty() && (run->items.empty() || r.jobs < run->jobs)) run = &r;
      }
      item = run->items.front();
      run->items.pop_front();
      ++run->jobs;
    }
    process_(*item);
    std::lock_guard<std::mutex> hold(mutex_);
    item->done = true;
    --run->jobs;
    while (!queue_.empty() && queue_.front().items.empty() && queue_.front().jobs == 0) {
      queue_.pop_front();
    }
    changed_.notify_all();
  }
}

void Scheduler::ReportOldest() {
  Item* item = order_.front().get();
  {
    std::unique_lock<std::mutex> hold(mutex_);
    // The progress line keeps moving while one input takes long.
    while (!changed_.wait_for(hold, Progress::kTerminalInterval, [&] { return item->done; })) {
      hold.unlock();
      if (wait_) wait_();
      hold.lock();
    }
  }
  const bool goOn = report_(*item);
  order_.pop_front();
  if (!goOn) Stop();
}

void Scheduler::Stop() {
  stopped_ = true;
  // What no job has taken is not done; what one has is waited for, and
  // dropped with the rest.
  std::unique_lock<std::mutex> hold(mutex_);
  for (DirectoryRun& run : queue_) run.items.clear();
  changed_.wait(hold, [&] {
    return std::all_of(queue_.begin(), queue_.end(),
                       [](const DirectoryRun& r) { return r.jobs == 0; });
  });
  order_.clear();
}

bool Scheduler::Add(std::unique_ptr<Item> item) {
  if (stopped_) return false;
  if (!item->done && threads_.empty()) {
    process_(*item);
    item->done = true;
  }
  Item* queued = item->done ? nullptr : item.get();
  order_.push_back(std::move(item));
  if (queued) {
    const std::string directory = DirectoryWritten(*queued);
    std::lock_guard<std::mutex> hold(mutex_);
    if (queue_.empty() || queue_.back().directory != directory) {
      queue_.push_back(DirectoryRun{directory, {}, 0});
    }
    queue_.back().items.push_back(queued);
    changed_.notify_one();
  }
  while (!stopped_ && order_.size() > ahead_ * jobs_) ReportOldest();
  return !stopped_;
}

void Scheduler::Finish() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    finished_ = true;
    changed_.notify_all();
  }
  while (!stopped_ && !order_.empty()) ReportOldest();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
}

}  // namespace vwbatch
