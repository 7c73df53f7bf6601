#include "pictures/picture_prefetch.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <utility>

#include "platform/files/files.h"

namespace sp {

PicturePrefetch::PicturePrefetch(std::vector<std::string> files, int threads, int ahead)
    : ahead_(std::max(ahead, 1)) {
  entries_.reserve(files.size());
  for (std::string& f : files) entries_.push_back(Entry{std::move(f), State::Queued, {}});
  if (entries_.empty()) return;
  const int n = std::min<int>(threads, static_cast<int>(entries_.size()));
  for (int i = 0; i < n; ++i) {
    try {
      workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      break;  // fewer workers; with none, every take loads on the caller's thread
    }
  }
}

PicturePrefetch::~PicturePrefetch() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void PicturePrefetch::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stop_ || next_ >= entries_.size() || held_ < ahead_; });
    while (next_ < entries_.size() && entries_[next_].state == State::Gone) ++next_;
    if (stop_ || next_ >= entries_.size()) return;
    const size_t i = next_++;
    entries_[i].state = State::Working;
    ++held_;
    const std::string file = entries_[i].file;
    lock.unlock();
    // The same read and decode as the texture loader's own.
    image::Image decoded;
    bool ok = false;
    try {
      files::FileBytes read = files::readShowFile(file);
      ok = read.ok() && static_cast<bool>(image::decode(read.bytes, file, decoded));
    } catch (const std::bad_alloc&) {
      decoded = {};  // the caller's own load meets the shortage, or not, as before
    }
    lock.lock();
    Entry& e = entries_[i];
    if (e.state == State::Working && ok) {
      e.image = std::move(decoded);
      e.state = State::Ready;
    } else {
      if (e.state == State::Working) e.state = State::Failed;
      --held_;
    }
    changed_.notify_all();
  }
}

void PicturePrefetch::giveUp(Entry& e) {
  if (e.state == State::Ready) {
    e.image = {};
    --held_;
  }
  // A worker still decoding it sees Gone and drops its result.
  e.state = State::Gone;
}

std::optional<image::Image> PicturePrefetch::take(std::string_view file) {
  std::unique_lock<std::mutex> lock(mutex_);
  size_t i = taken_;
  while (i < entries_.size() && entries_[i].file != file) ++i;
  if (i == entries_.size()) return std::nullopt;
  for (size_t j = taken_; j < i; ++j) giveUp(entries_[j]);
  taken_ = i + 1;
  Entry& e = entries_[i];
  if (workers_.empty()) {
    e.state = State::Gone;
    return std::nullopt;
  }
  // Entries start in list order and those before this one are given up, so
  // a worker reaches it even when it has not started yet.
  changed_.notify_all();
  changed_.wait(lock, [&e] { return e.state != State::Queued && e.state != State::Working; });
  std::optional<image::Image> out;
  if (e.state == State::Ready) {
    out = std::move(e.image);
    e.image = {};
    --held_;
  }
  e.state = State::Gone;
  changed_.notify_all();
  return out;
}

}  // namespace sp
