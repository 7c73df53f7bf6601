#include "platform/device/worker_pool.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace gfx {

namespace {

// About 20 microseconds of polling before a thread sleeps.
constexpr int kSpins = 4000;
// Polls of a band before each yield.
constexpr int kBandSpins = 256;
// Units of a task a thread may hold while the band of its first is busy.
constexpr int kLookAhead = 3;

thread_local bool t_inUnit = false;

// A spin-wait hint: lets the other hardware thread of the core run and saves
// power while a flag is polled.
inline void relax() {
#if defined(__SSE2__)
  _mm_pause();
#elif defined(__aarch64__) || (defined(__ARM_ARCH) && __ARM_ARCH >= 7)
  __asm__ __volatile__("yield");
#endif
}

constexpr uint32_t postedOf(uint64_t state) { return static_cast<uint32_t>(state); }

// Positions an epoch may reach before post() starts a new one, so that no
// count of tasks wraps.
constexpr uint32_t kEpochTasks = 1u << 30;

}  // namespace

bool WorkerPool::inUnit() { return t_inUnit; }

WorkerPool::WorkerPool(int size)
    : size_(size < 1 ? 1 : size),
      tasks_(new Task[kCapacity]),
      parked_(new std::atomic<uint64_t>[static_cast<size_t>(size_)]),
      cursor_(new std::atomic<uint64_t>[static_cast<size_t>(size_)]),
      sleeping_(static_cast<size_t>(size_), 0) {
  for (int i = 0; i < size_; ++i) {
    parked_[static_cast<size_t>(i)].store(0, std::memory_order_relaxed);
    cursor_[static_cast<size_t>(i)].store(0, std::memory_order_relaxed);
  }
  threads_.reserve(static_cast<size_t>(size_ - 1));
  for (int i = 1; i < size_; ++i) threads_.emplace_back([this, i] { work(i); });
}

WorkerPool::~WorkerPool() {
  finish();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

uint32_t WorkerPool::post(UnitFn fn, int first, int last, bool split, int bands) {
  uint64_t state = state_.load(std::memory_order_relaxed);
  if (postedOf(state) == kEpochTasks) {
    finish();
  } else if (postedOf(state) - oldest_ == kCapacity) {
    makeRoom();
  }
  state = state_.load(std::memory_order_relaxed);
  const uint32_t position = postedOf(state);
  if (position == 0) {
    bands_ = bands < 1 ? 1 : bands;
    if (bandDone_.size() < static_cast<size_t>(bands_)) bandDone_ = std::vector<std::atomic<uint32_t>>(static_cast<size_t>(bands_));
    for (int b = 0; b < bands_; ++b) bandDone_[static_cast<size_t>(b)].store(0, std::memory_order_relaxed);
    bandPosted_.assign(static_cast<size_t>(bands_), 0);
  }
  first = std::clamp(first, 0, bands_);
  last = std::clamp(last, first, bands_);
  Task& task = tasks_[position % kCapacity];
  task.fn = std::move(fn);
  task.first = first;
  task.last = last;
  task.split = split;
  task.units = first == last ? 0 : split ? last - first : 1;
  task.after.resize(static_cast<size_t>(last - first));
  for (int b = first; b < last; ++b) task.after[static_cast<size_t>(b - first)] = bandPosted_[static_cast<size_t>(b)]++;
  task.next.store(0, std::memory_order_relaxed);
  if (split) {
    if (task.claimed.size() < static_cast<size_t>(task.units))
      task.claimed = std::vector<std::atomic<uint8_t>>(static_cast<size_t>(bands_));
    for (int u = 0; u < task.units; ++u) task.claimed[static_cast<size_t>(u)].store(0, std::memory_order_relaxed);
  }
  posted_ += static_cast<uint64_t>(task.units);
  if (size_ == 1) {
    // No workers: the task runs now, which keeps the order trivially.
    state_.store(state + 1, std::memory_order_relaxed);
    for (uint32_t j = position; j == position;) step(j, 0);
    return position;
  }
  // Sequentially consistent with the sleepers count: a worker going to sleep
  // either sees this task or is seen asleep and woken.
  state_.store(state + 1, std::memory_order_seq_cst);
  if (sleepers_.load(std::memory_order_seq_cst) > 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    wake_.notify_all();
  }
  return position;
}

bool WorkerPool::taskDone(uint32_t position) const {
  if (position < oldest_ || position >= postedOf(state_.load(std::memory_order_relaxed))) return true;
  const Task& task = tasks_[position % kCapacity];
  for (int b = task.first; b < task.last; ++b)
    if (bandDone_[static_cast<size_t>(b)].load(std::memory_order_acquire) <= task.after[static_cast<size_t>(b - task.first)])
      return false;
  return true;
}

bool WorkerPool::oldestLeft() const {
  if (!taskDone(oldest_)) return false;
  // A worker touches no task before its cursor; one still in an earlier
  // epoch starts this one at 0.
  const uint64_t epoch = state_.load(std::memory_order_relaxed) >> 32;
  for (int t = 1; t < size_; ++t) {
    const uint64_t c = cursor_[static_cast<size_t>(t)].load(std::memory_order_acquire);
    if ((c >> 32) != epoch || static_cast<uint32_t>(c) <= oldest_) return false;
  }
  return true;
}

void WorkerPool::makeRoom() {
  const uint32_t posted = postedOf(state_.load(std::memory_order_relaxed));
  if (posted - oldest_ < kCapacity) return;
  finishUntil([this] { return oldestLeft(); });
  ++oldest_;
}

void WorkerPool::step(uint32_t& j, int thread) {
  Task& task = tasks_[j % kCapacity];
  const int unit = task.next.fetch_add(1, std::memory_order_acq_rel);
  if (unit >= task.units) {
    ++j;
    return;
  }
  if (!claim(task, unit)) return;
  if (ready(task, unit)) {
    execute(task, unit, thread);
    follow(j, unit, thread);
    return;
  }
  // Its band is still being drawn by another thread: claim a few more units
  // of the task and draw those that are ready meanwhile. Units held are all
  // drawn by this thread; it waits only for the oldest, whose band's earlier
  // work is held by threads that never wait on this task.
  int held[kLookAhead + 1] = {unit};
  int count = 1;
  while (count <= kLookAhead) {
    const int other = task.next.fetch_add(1, std::memory_order_acq_rel);
    if (other >= task.units) break;
    if (!claim(task, other)) continue;
    if (ready(task, other)) {
      execute(task, other, thread);
    } else {
      held[count++] = other;
    }
  }
  for (int i = 0; i < count; ++i) execute(task, held[i], thread);
}

bool WorkerPool::claim(Task& task, int unit) {
  if (!task.split) return true;
  std::atomic<uint8_t>& c = task.claimed[static_cast<size_t>(unit)];
  return c.load(std::memory_order_relaxed) == 0 && c.exchange(1, std::memory_order_acq_rel) == 0;
}

void WorkerPool::follow(uint32_t j, int unit, int thread) {
  if (!tasks_[j % kCapacity].split) return;
  const int band = tasks_[j % kCapacity].first + unit;
  for (;;) {
    // Tasks posted so far stay as they are until finish() sees this thread
    // parked, and makeRoom() takes none at or after this thread's cursor.
    const uint32_t posted = postedOf(state_.load(std::memory_order_acquire));
    uint32_t k = j + 1;
    while (k < posted && (band < tasks_[k % kCapacity].first || band >= tasks_[k % kCapacity].last)) ++k;
    if (k >= posted) return;
    Task& next = tasks_[k % kCapacity];
    // The band's earlier work is done (this thread did the last of it), so
    // a split task's unit on it is ready unless another thread has it.
    if (!next.split || !claim(next, band - next.first)) return;
    execute(next, band - next.first, thread);
    j = k;
  }
}

bool WorkerPool::ready(const Task& task, int unit) const {
  int b0, b1;
  task.bandsOf(unit, b0, b1);
  for (int b = b0; b < b1; ++b)
    if (bandDone_[static_cast<size_t>(b)].load(std::memory_order_acquire) != task.after[static_cast<size_t>(b - task.first)])
      return false;
  return true;
}

void WorkerPool::waitForBand(int band, uint32_t count) const {
  const std::atomic<uint32_t>& done = bandDone_[static_cast<size_t>(band)];
  for (int spins = 0; done.load(std::memory_order_acquire) != count; ++spins) {
    relax();
    if (spins >= kBandSpins) {
      std::this_thread::yield();
      spins = 0;
    }
  }
}

void WorkerPool::execute(Task& task, int unit, int thread) {
  // The bands this unit works on, after every earlier task that touches them.
  int b0, b1;
  task.bandsOf(unit, b0, b1);
  for (int b = b0; b < b1; ++b) waitForBand(b, task.after[static_cast<size_t>(b - task.first)]);
  t_inUnit = true;
  task.fn(task.split ? b0 : 0, thread);
  t_inUnit = false;
  for (int b = b0; b < b1; ++b)
    bandDone_[static_cast<size_t>(b)].store(task.after[static_cast<size_t>(b - task.first)] + 1, std::memory_order_release);
  done_.fetch_add(1, std::memory_order_seq_cst);
  if (thread != 0 && callerWaits_.load(std::memory_order_seq_cst)) {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_.notify_one();
  }
}

void WorkerPool::finish() {
  const uint64_t state = state_.load(std::memory_order_relaxed);
  const uint32_t posted = postedOf(state);
  if (posted == 0) return;
  for (uint32_t j = oldest_; j < posted;) step(j, 0);
  // The last units may still run on workers.
  for (int i = 0; i < kSpins && done_.load(std::memory_order_acquire) != posted_; ++i) relax();
  if (done_.load(std::memory_order_acquire) != posted_) {
    std::unique_lock<std::mutex> lock(mutex_);
    callerWaits_.store(true, std::memory_order_seq_cst);
    finished_.wait(lock, [this] { return done_.load(std::memory_order_seq_cst) == posted_; });
    callerWaits_.store(false, std::memory_order_relaxed);
  }
  // Before the queue starts over, every worker must have left the tasks:
  // parked at this state (it reads nothing until the state changes) or asleep.
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      bool left = true;
      for (int t = 1; t < size_ && left; ++t)
        left = sleeping_[static_cast<size_t>(t)] || parked_[static_cast<size_t>(t)].load(std::memory_order_acquire) == state;
      if (left) {
        state_.store(((state >> 32) + 1) << 32, std::memory_order_release);
        done_.store(0, std::memory_order_relaxed);
        posted_ = 0;
        oldest_ = 0;
        return;
      }
    }
    std::this_thread::yield();
  }
}

void WorkerPool::finishUntil(const std::function<bool()>& done) {
  uint32_t j = oldest_;
  for (int spins = 0; !done();) {
    if (j < postedOf(state_.load(std::memory_order_relaxed))) {
      step(j, 0);
      continue;
    }
    // All handed out: the rest is on the workers.
    relax();
    if (++spins >= kBandSpins) {
      std::this_thread::yield();
      spins = 0;
    }
  }
}

void WorkerPool::run(const std::function<void(int)>& job) {
  finish();
  if (size_ == 1) {
    job(0);
    return;
  }
  // Every call is a band of its own, so none waits for another.
  post([&job](int unit, int) { job(unit); }, 0, size_, true, size_);
  finish();
}

void WorkerPool::work(int thread) {
  uint64_t epoch = 0;
  uint32_t j = 0;
  std::atomic<uint64_t>& parked = parked_[static_cast<size_t>(thread)];
  for (;;) {
    const uint64_t state = state_.load(std::memory_order_acquire);
    if ((state >> 32) != epoch) {
      epoch = state >> 32;
      j = 0;
      publish(thread, epoch, j);
    }
    if (j < postedOf(state)) {
      const uint32_t at = j;
      step(j, thread);
      if (j != at) publish(thread, epoch, j);
      continue;
    }
    parked.store(state, std::memory_order_release);
    for (int i = 0; i < kSpins && state_.load(std::memory_order_acquire) == state; ++i) relax();
    if (state_.load(std::memory_order_acquire) != state) continue;
    std::unique_lock<std::mutex> lock(mutex_);
    sleepers_.fetch_add(1, std::memory_order_seq_cst);
    sleeping_[static_cast<size_t>(thread)] = 1;
    wake_.wait(lock, [&] { return stop_ || state_.load(std::memory_order_seq_cst) != state; });
    sleeping_[static_cast<size_t>(thread)] = 0;
    sleepers_.fetch_sub(1, std::memory_order_relaxed);
    if (stop_) return;
  }
}

}  // namespace gfx
