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

// What a job takes at once from a directory no other job writes in: a
// few inputs known to be small, so that it seldom waits for the queue's
// lock, and only one large one or one of unknown size, so that no input
// waits long behind another that no other job may take.
constexpr size_t kTakenAtOnce = 16;
constexpr uint64_t kBytesTakenAtOnce = 256 << 10;

// Whether `next` goes with the items of `bytes` taken so far; a size of
// 0 is one not yet known.
bool TakenTogether(uint64_t bytes, const Item& next) {
  return bytes > 0 && next.bytes > 0 && bytes + next.bytes <= kBytesTakenAtOnce;
}

}  // namespace

Scheduler::Scheduler(unsigned jobs, size_t ahead, Process process, Report report, Wait wait)
    : jobs_(jobs < 1 ? 1 : jobs),
      ahead_(ahead),
      process_(std::move(process)),
      report_(std::move(report)),
      wait_(std::move(wait)) {
  if (jobs_ > 1) {
    for (unsigned w = 0; w < jobs_; ++w) threads_.emplace_back([this, w] { Work(w); });
  }
}

Scheduler::~Scheduler() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    finished_ = true;
    for (DirectoryRun& run : queue_) run.items.clear();
    waiting_ = 0;
    queued_.notify_all();
  }
  for (std::thread& t : threads_) t.join();
}

void Scheduler::Work(unsigned job) {
  std::vector<Item*> taken;
  DirectoryRun* run = nullptr;
  std::unique_lock<std::mutex> hold(mutex_);
  for (;;) {
    if (run != nullptr) {
      for (Item* item : taken) item->done = true;
      taken.clear();
      --run->jobs;
      while (!queue_.empty() && queue_.front().items.empty() && queue_.front().jobs == 0) {
        queue_.pop_front();
      }
      run = nullptr;
      done_.notify_one();
    }
    queued_.wait(hold, [&] { return waiting_ > 0 || finished_; });
    if (waiting_ == 0) return;
    // A job goes where the fewest others write, the oldest first.
    for (DirectoryRun& r : queue_) {
      if (!r.items.empty() && (run == nullptr || r.jobs < run->jobs)) run = &r;
    }
    const bool alone = run->jobs == 0;
    uint64_t bytes = 0;
    do {
      bytes += run->items.front()->bytes;
      taken.push_back(run->items.front());
      run->items.pop_front();
    } while (alone && !run->items.empty() && taken.size() < kTakenAtOnce &&
             TakenTogether(bytes, *run->items.front()));
    waiting_ -= taken.size();
    ++run->jobs;
    hold.unlock();
    // A stopped batch drops what is not yet begun.
    for (Item* item : taken) {
      if (!dropping_.load(std::memory_order_relaxed)) process_(*item, job);
    }
    hold.lock();
  }
}

void Scheduler::ReportOldest() {
  Item* item = order_.front().get();
  size_t ready = 1;
  {
    std::unique_lock<std::mutex> hold(mutex_);
    if (!item->done && waiting_ > 0) queued_.notify_all();
    // The progress line keeps moving while one input takes long.
    while (!done_.wait_for(hold, Progress::kTerminalInterval, [&] { return item->done; })) {
      hold.unlock();
      if (wait_) wait_();
      hold.lock();
    }
    // Those behind it that are done go with it: the adding thread then
    // waits once for many items, not once for each.
    while (ready < order_.size() && order_[ready]->done) ++ready;
  }
  for (; ready > 0 && !stopped_; --ready) {
    const bool goOn = report_(*order_.front());
    order_.pop_front();
    if (!goOn) Stop();
  }
}

void Scheduler::Stop() {
  stopped_ = true;
  // What no job has taken is not done; what one has is waited for, and
  // dropped with the rest.
  std::unique_lock<std::mutex> hold(mutex_);
  dropping_ = true;
  for (DirectoryRun& run : queue_) run.items.clear();
  waiting_ = 0;
  done_.wait(hold, [&] {
    return std::all_of(queue_.begin(), queue_.end(),
                       [](const DirectoryRun& r) { return r.jobs == 0; });
  });
  order_.clear();
}

bool Scheduler::Add(std::unique_ptr<Item> item) {
  if (stopped_) return false;
  if (!item->done && threads_.empty()) {
    process_(*item, 0);
    item->done = true;
  }
  Item* queued = item->done ? nullptr : item.get();
  order_.push_back(std::move(item));
  if (queued) {
    const std::string directory = DirectoryWritten(*queued);
    bool wake;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      // A job asleep is woken when a run holds what a job takes at once,
      // or when another run begins behind it: one wake for many inputs,
      // not one for each. Whatever is queued when this thread waits or
      // finishes wakes them all (ReportOldest, Finish).
      wake = queue_.empty() || queue_.back().directory != directory;
      if (wake) queue_.push_back(DirectoryRun{directory, {}, 0});
      std::deque<Item*>& items = queue_.back().items;
      items.push_back(queued);
      ++waiting_;
      wake = wake || items.size() >= kTakenAtOnce || queued->bytes == 0 ||
             queued->bytes > kBytesTakenAtOnce / kTakenAtOnce;
    }
    if (wake) queued_.notify_one();
  }
  while (!stopped_ && order_.size() > ahead_ * jobs_) ReportOldest();
  return !stopped_;
}

void Scheduler::Finish() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    finished_ = true;
    queued_.notify_all();
  }
  while (!stopped_ && !order_.empty()) ReportOldest();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
}

}  // namespace vwbatch
