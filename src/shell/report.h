// What the run tells its user: the exit status with one line on stderr per
// failure, warnings, and a recording's progress line, which a report clears
// off its line first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/window/window.h"

namespace sp {

// Ticks done of the total (when known), frames per second and time left, in
// place on one line of a terminal's stderr.
class Progress {
 public:
  Progress(const std::string& file, double totalTicks, window::Clock& clock);
  void update(double ticksDone, uint64_t frames, bool force);
  void finish();

 private:
  std::string file_;
  double total_;
  window::Clock& clock_;
  bool shown_;
  bool printed_ = false;
  uint32_t startMs_ = 0, lastMs_ = 0;
};

// The run's exit status and its one-line reports on stderr.
struct Reporter {
  int status = 0;
  Progress* progress = nullptr;  // cleared off its line before a report
  void fail(const std::string& what);
};

// One "showplayer: warning: ..." line per warning.
void printWarnings(const std::vector<std::string>& warnings);

}  // namespace sp
