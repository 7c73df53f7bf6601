// Reading and decoding picture files ahead of the loads that need them, on a
// few worker threads, so that decoding overlaps the loading thread's own work
// (texture creation, scenes, music).
//
// The loading thread still makes every texture itself, in script order. A
// picture taken from here is the one the loader would have decoded, so it
// makes the same texture; a file that did not read or decode here is loaded
// the usual way by the caller, which reports the failure exactly as before.
// Workers start files in list order and keep at most `ahead` decoded
// pictures waiting, which bounds the memory held.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/image/image.h"

namespace sp {

class PicturePrefetch {
 public:
  // Starts decoding `files` (show file names, in the order they will be
  // taken) on up to `threads` workers. With no worker nothing is prefetched.
  PicturePrefetch(std::vector<std::string> files, int threads, int ahead);
  PicturePrefetch(const PicturePrefetch&) = delete;
  PicturePrefetch& operator=(const PicturePrefetch&) = delete;
  // Stops the workers; a file being decoded is finished first.
  ~PicturePrefetch();

  // The decoded picture of the first entry not yet taken whose name equals
  // `file`; the entries before it are given up. Waits until that entry is
  // decoded. Nullopt when `file` is not listed, did not read or decode, or
  // there is no worker: the caller loads it itself.
  std::optional<image::Image> take(std::string_view file);

 private:
  enum class State { Queued, Working, Ready, Failed, Gone };
  struct Entry {
    std::string file;
    State state = State::Queued;
    image::Image image;
  };

  void work();
  void giveUp(Entry& e);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Entry> entries_;
  size_t next_ = 0;   // the next entry a worker may start
  size_t taken_ = 0;  // entries before this are taken or given up
  int held_ = 0;      // entries being decoded or waiting decoded
  int ahead_ = 1;
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace sp
