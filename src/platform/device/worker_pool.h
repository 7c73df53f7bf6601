// A few threads that work through a queue of tasks while the caller goes on;
// the rasterizer posts each draw as a task over bands of rows, so the next
// draw is set up while the last one is drawn and no draw waits for the one
// before it to finish everywhere. Order is kept per band: a task's work on
// band b runs after that of every earlier task that touches band b, so each
// pixel sees the same writes in the same order as on one thread.
//
// A thread that finishes a task's band goes on with the next task's work on
// that band when it is unclaimed: that work is ready at once, and the band's
// rows are still in the thread's cache, so layers drawn over each other are
// drawn band after band rather than screen after screen.
//
// The queue is a ring of kCapacity tasks: a post into a full ring waits only
// for the oldest task (and for every thread to have left it), so frames can
// follow each other through the queue without it ever running dry.
//
// Workers spin for a short while before sleeping, because a frame's draws
// arrive in bursts and a wake-up through the kernel costs more than a small
// draw; waits for a band yield the processor after a while, as the thread
// they wait for may have lost its core.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace gfx {

class WorkerPool {
 public:
  // fn(band, thread): thread is in [0, size()), 0 being the caller's; band
  // is the unit's band for a split task, 0 for an unsplit one.
  using UnitFn = std::function<void(int band, int thread)>;

  // size: threads taking part, the caller included; at least 1.
  explicit WorkerPool(int size);
  ~WorkerPool();  // finishes what is queued
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  int size() const { return size_; }
  // Tasks that can wait at once; post() into a full ring first waits for the
  // oldest, whose slot it takes. About two frames of the show's draws: the
  // rasterizer's job in each slot keeps the memory of its largest triangle
  // list, and a ring of 64 took 15 MiB more at 1920 x 1080.
  static constexpr uint32_t kCapacity = 32;

  // Queues fn over bands [first, last) and returns: one unit per band when
  // split, else one unit for them all. bands is the band count of every task
  // until the next finish(). fn and whatever it reads must stay valid until
  // the task is done (taskDone). Returns the task's position: tasks posted
  // since the last finish(), before it.
  uint32_t post(UnitFn fn, int first, int last, bool split, int bands);
  // Whether the task at position is done. Caller's thread only.
  bool taskDone(uint32_t position) const;
  // Waits, working on the queue, until one more task can be posted without
  // waiting; then the slot of position (next position - kCapacity) is free.
  // Caller's thread only.
  void makeRoom();
  // Positions below this are done and their slots free (caller's thread only).
  uint32_t oldest() const { return oldest_; }
  // Works on the queue until every posted unit is done. Caller's thread only.
  void finish();
  // Works on the queue, in order, until done() holds, and leaves the rest
  // queued. Caller's thread only; done() must come true once enough of the
  // queue is done.
  void finishUntil(const std::function<bool()>& done);
  // Whether tasks were posted since the last finish().
  bool busy() const { return static_cast<uint32_t>(state_.load(std::memory_order_relaxed)) != 0; }

  // finish(), then job(i) for every i in [0, size()), i = 0 on the calling
  // thread, and returns when all have returned.
  void run(const std::function<void(int)>& job);

  // True on a thread while it runs a unit of this or any pool.
  static bool inUnit();

 private:
  struct Task {
    UnitFn fn;
    int first = 0, last = 0;  // bands
    bool split = true;
    int units = 0;
    std::atomic<int> next{0};  // units handed out in order; those a thread following its band took are skipped
    std::vector<std::atomic<uint8_t>> claimed;  // per unit, when split
    std::vector<uint32_t> after;  // per band from first: earlier tasks touching it
    // The bands [b0, b1) unit works on.
    void bandsOf(int unit, int& b0, int& b1) const {
      b0 = split ? first + unit : first;
      b1 = split ? b0 + 1 : last;
    }
  };

  void work(int thread);
  // Claims and runs one unit of task j, or moves j past it when none is left.
  void step(uint32_t& j, int thread);
  void execute(Task& task, int unit, int thread);
  // Whether this thread takes the unit (a split task's; others have one, handed out in order).
  static bool claim(Task& task, int unit);
  // After unit of task j: the same band's work of the tasks after j, while
  // each is split and unclaimed.
  void follow(uint32_t j, int unit, int thread);
  // Whether every earlier task is done with the unit's bands.
  bool ready(const Task& task, int unit) const;
  void waitForBand(int band, uint32_t count) const;
  // Whether the oldest task is done and every worker has moved past it.
  bool oldestLeft() const;
  // A worker's place in the queue, published for makeRoom(): epoch << 32 | j.
  void publish(int thread, uint64_t epoch, uint32_t j) {
    cursor_[static_cast<size_t>(thread)].store(epoch << 32 | j, std::memory_order_release);
  }

  int size_;
  std::vector<std::thread> threads_;
  std::unique_ptr<Task[]> tasks_;  // position p in slot p % kCapacity
  uint32_t oldest_ = 0;            // positions below it are done and left (caller only)
  // epoch << 32 | tasks posted in it; a new epoch starts at every finish().
  std::atomic<uint64_t> state_{0};
  int bands_ = 0;
  std::vector<std::atomic<uint32_t>> bandDone_;  // per band: tasks done on it in this epoch
  std::vector<uint32_t> bandPosted_;             // per band: tasks posted on it (caller only)
  uint64_t posted_ = 0;                          // units posted in this epoch (caller only)
  std::atomic<uint64_t> done_{0};                // units done in this epoch
  std::unique_ptr<std::atomic<uint64_t>[]> parked_;  // per worker: the state it last found nothing left in
  std::unique_ptr<std::atomic<uint64_t>[]> cursor_;  // per worker: the task it is at (publish)

  std::mutex mutex_;
  std::condition_variable wake_, finished_;
  std::atomic<int> sleepers_{0};
  std::atomic<bool> callerWaits_{false};
  std::vector<uint8_t> sleeping_;  // guarded by mutex_
  bool stop_ = false;              // guarded by mutex_
};

}  // namespace gfx
