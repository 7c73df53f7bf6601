// Tells author's mode when to build the show again: it watches the script and
// every file the show read, and answers once a change has settled.
//
// Files are checked by their stamps (size, times, inode) a few times a
// second rather than by inotify, so a file deleted and written again, or
// replaced by a rename as editors save, is simply a file whose stamp changed;
// a file that goes missing counts as a change too. A change is reported only
// after no watched file has changed for kSettleMs, so a file still being
// written is not read half-way. Time is passed in; nothing here reads a clock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files/files.h"

namespace sp {

class ShowWatcher {
 public:
  static constexpr uint32_t kSettleMs = 200;     // quiet time before a change counts
  static constexpr uint32_t kCheckEveryMs = 100;  // between two looks at the files

  // Watches exactly these files from now on, each compared with the stamp it
  // had when it was read; a path listed twice keeps its first stamp. A change
  // already pending is dropped: the caller has just built from the files.
  void watch(const std::vector<files::ReadLog::Entry>& entries);
  // Watches these too; paths already watched keep their stamps.
  void add(const std::vector<files::ReadLog::Entry>& entries);

  // Looks at the files when kCheckEveryMs passed since the last look (the
  // millisecond counter may wrap). True once for each settled change: a
  // stamp differed at one look and none changed for kSettleMs after it. The
  // stamps seen become the new baseline.
  bool poll(uint32_t nowMs);

  size_t fileCount() const { return files_.size(); }

 private:
  struct Watched {
    std::string path;
    files::FileStamp stamp;  // as last seen
  };
  std::vector<Watched> files_;
  bool checked_ = false;  // lastCheckMs_ is set
  uint32_t lastCheckMs_ = 0;
  bool pending_ = false;  // a change seen and not yet reported
  uint32_t lastChangeMs_ = 0;
};

}  // namespace sp
