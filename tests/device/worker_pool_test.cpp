// The pool's queue keeps each band's order and finishes everything posted.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform/device/worker_pool.h"

namespace gfx {
namespace {

// Units of one band never run at once (that is the order being tested), so
// each band's log needs no lock; a Whole task writes every band's log.
TEST(WorkerPool, KeepsEachBandsOrderAcrossTaskKinds) {
  constexpr int kBands = 5, kTasks = 150;  // more tasks than the queue holds at once
  for (int threads : {1, 2, 3}) {
    WorkerPool pool(threads);
    std::vector<std::vector<int>> logs(kBands);
    std::vector<int> expected;
    for (int task = 0; task < kTasks; ++task) {
      const bool whole = task % 7 == 3;
      pool.post(
          [&logs, task, whole](int unit, int thread) {
            EXPECT_GE(thread, 0);
            if (whole) {
              for (auto& log : logs) log.push_back(task);
            } else {
              logs[static_cast<size_t>(unit)].push_back(task);
            }
          },
          whole ? WorkerPool::Order::Whole : WorkerPool::Order::Bands, kBands);
      expected.push_back(task);
    }
    pool.finish();
    EXPECT_FALSE(pool.busy());
    for (int b = 0; b < kBands; ++b) EXPECT_EQ(logs[static_cast<size_t>(b)], expected) << threads << " threads, band " << b;
  }
}

TEST(WorkerPool, RunCallsEveryIndexOnceAfterWhatIsQueued) {
  WorkerPool pool(3);
  std::atomic<int> queuedDone{0};
  for (int i = 0; i < 10; ++i) pool.post([&](int, int) { ++queuedDone; }, WorkerPool::Order::Bands, 4);
  std::vector<std::atomic<int>> calls(3);
  std::atomic<int> sawQueued{0};
  pool.run([&](int i) {
    ++calls[static_cast<size_t>(i)];
    sawQueued += queuedDone.load() == 40;
  });
  for (auto& c : calls) EXPECT_EQ(c.load(), 1);
  EXPECT_EQ(sawQueued.load(), 3);
  // The pool is usable again after run().
  pool.post([&](int, int) { ++queuedDone; }, WorkerPool::Order::Whole, 2);
  pool.finish();
  EXPECT_EQ(queuedDone.load(), 41);
}

}  // namespace
}  // namespace gfx
