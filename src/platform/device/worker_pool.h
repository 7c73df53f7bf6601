// A few threads that run one job on all of them at once, the calling thread
// included; the rasterizer splits a draw's rows among them. Workers spin for
// a short while before sleeping, because a frame's draws arrive in bursts
// and a wake-up through the kernel costs more than a small draw.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace gfx {

class WorkerPool {
 public:
  // size: threads taking part, the caller included; at least 1.
  explicit WorkerPool(int size);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  int size() const { return size_; }
  // Calls job(i) for every i in [0, size()), i = 0 on the calling thread, and
  // returns when all have returned. Not reentrant.
  void run(const std::function<void(int)>& job);

 private:
  void work(int index);

  int size_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable start_, done_;
  std::atomic<uint64_t> generation_{0};
  std::atomic<int> pending_{0};
  bool stop_ = false;  // guarded by mutex_
  const std::function<void(int)>* job_ = nullptr;
};

}  // namespace gfx
