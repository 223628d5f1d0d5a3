// The batch's scheduler: each job's number stays its own, items come
// back in order, and no input is held up behind another that a job
// took with it.
#include "host/batch/scheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using vwbatch::Item;
using vwbatch::Scheduler;

std::unique_ptr<Item> ItemIn(const std::string& directory, size_t index, uint64_t bytes) {
  auto item = std::make_unique<Item>();
  item->output = directory + "/d" + std::to_string(index) + ".txt";
  item->bytes = bytes;
  return item;
}

TEST(Scheduler, EachJobNumberIsOneThreadsAtATimeAndItemsComeBackInOrder) {
  constexpr unsigned kJobs = 4;
  constexpr size_t kItems = 2000;
  std::atomic<int> busy[kJobs] = {};
  std::atomic<bool> shared{false}, outOfRange{false};
  std::vector<size_t> reported;
  {
    Scheduler scheduler(
        kJobs, 8,
        [&](Item& item, unsigned job) {
          if (job >= kJobs) {
            outOfRange = true;
            return;
          }
          if (busy[job].fetch_add(1) != 0) shared = true;
          item.tally.converted = 1;
          std::this_thread::yield();  // a while for another thread of the same number to show
          busy[job].fetch_sub(1);
        },
        [&](Item& item) {
          reported.push_back(std::stoul(item.output.substr(item.output.rfind("/d") + 2)));
          EXPECT_EQ(item.tally.converted, 1u);
          return true;
        },
        nullptr);
    // Small inputs in runs of a few directories, as a walk finds them.
    for (size_t i = 0; i < kItems; ++i) {
      scheduler.Add(ItemIn("s" + std::to_string(i / 50), i, 4096));
    }
    scheduler.Finish();
  }
  EXPECT_FALSE(outOfRange);
  EXPECT_FALSE(shared);
  ASSERT_EQ(reported.size(), kItems);
  for (size_t i = 0; i < kItems; ++i) ASSERT_EQ(reported[i], i);
}

// The first input of a directory waits until the small ones after it
// are done: a job that took them along with it would wait in vain. Both
// jobs are first held at a gate of their own until every input is
// queued, so that the one to take the first input finds the others too.
TEST(Scheduler, InputsAfterALargeOrUnsizedOneAreLeftForOtherJobs) {
  const struct {
    const char* what;
    uint64_t firstBytes;
  } cases[] = {{"large", uint64_t{1} << 30}, {"size not yet known", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    constexpr size_t kAfter = 3;
    std::mutex mutex;
    std::condition_variable changed;
    bool queued = false, waitedInVain = false;
    size_t doneAfter = 0;
    const auto waitFor = [&](std::unique_lock<std::mutex>& hold, const auto& state) {
      if (!changed.wait_for(hold, std::chrono::seconds(10), state)) waitedInVain = true;
    };
    {
      Scheduler scheduler(
          2, 16,
          [&](Item& item, unsigned) {
            std::unique_lock<std::mutex> hold(mutex);
            if (item.output.starts_with("gate")) {
              waitFor(hold, [&] { return queued; });
            } else if (item.output == "s/d0.txt") {
              waitFor(hold, [&] { return doneAfter == kAfter; });
            } else {
              ++doneAfter;
              changed.notify_all();
            }
          },
          [](Item&) { return true; }, nullptr);
      scheduler.Add(ItemIn("gate1", 0, 100));
      scheduler.Add(ItemIn("gate2", 0, 100));
      scheduler.Add(ItemIn("s", 0, c.firstBytes));
      for (size_t i = 1; i <= kAfter; ++i) scheduler.Add(ItemIn("s", i, 100));
      {
        std::lock_guard<std::mutex> hold(mutex);
        queued = true;
        changed.notify_all();
      }
      scheduler.Finish();
    }
    EXPECT_FALSE(waitedInVain);
    EXPECT_EQ(doneAfter, kAfter);
  }
}

}  // namespace
