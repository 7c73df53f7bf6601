// The pool's queue keeps each band's order and finishes everything posted;
// a full ring of tasks takes the slot of its oldest, not a finish.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "platform/device/worker_pool.h"

namespace gfx {
namespace {

// Work on one band never runs at once (that is the order being tested), so
// each band's log needs no lock. Tasks reach different ranges of bands,
// split into a unit per band or not.
TEST(WorkerPool, KeepsEachBandsOrder) {
  constexpr int kBands = 5, kTasks = 150;  // more tasks than the queue holds at once
  for (int threads : {1, 2, 3}) {
    WorkerPool pool(threads);
    std::vector<std::vector<int>> logs(kBands), expected(kBands);
    for (int task = 0; task < kTasks; ++task) {
      const int first = task % 4, last = std::min(kBands, first + 1 + task % 3);
      const bool split = task % 7 != 3;
      const uint32_t position = pool.post(
          [&logs, task, first, last, split](int band, int thread) {
            EXPECT_GE(thread, 0);
            if (split) {
              logs[static_cast<size_t>(band)].push_back(task);
            } else {
              for (int b = first; b < last; ++b) logs[static_cast<size_t>(b)].push_back(task);
            }
          },
          first, last, split, kBands);
      EXPECT_EQ(position, static_cast<uint32_t>(task)) << threads << " threads: the queue ran dry";
      for (int b = first; b < last; ++b) expected[static_cast<size_t>(b)].push_back(task);
    }
    pool.finish();
    EXPECT_FALSE(pool.busy());
    for (int b = 0; b < kBands; ++b)
      EXPECT_EQ(logs[static_cast<size_t>(b)], expected[static_cast<size_t>(b)]) << threads << " threads, band " << b;
  }
}

TEST(WorkerPool, RunCallsEveryIndexOnceAfterWhatIsQueued) {
  WorkerPool pool(3);
  std::atomic<int> queuedDone{0};
  for (int i = 0; i < 10; ++i) pool.post([&](int, int) { ++queuedDone; }, 0, 4, true, 4);
  std::vector<std::atomic<int>> calls(3);
  std::atomic<int> sawQueued{0};
  pool.run([&](int i) {
    ++calls[static_cast<size_t>(i)];
    sawQueued += queuedDone.load() == 40;
  });
  for (auto& c : calls) EXPECT_EQ(c.load(), 1);
  EXPECT_EQ(sawQueued.load(), 3);
  // The pool is usable again after run().
  pool.post([&](int, int) { ++queuedDone; }, 0, 2, false, 2);
  pool.finish();
  EXPECT_EQ(queuedDone.load(), 41);
}

}  // namespace
}  // namespace gfx
