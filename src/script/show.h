// The show: the script, every resource it loads, the timeline's event lists
// and the drawing objects the runner uses. One instance for the whole run.
#pragma once

#include <cstdint>
#include <string>

#include "common/load_result.h"
#include "platform/device/device.h"

namespace sp {

class VertexBatch;

// What a frame of the runner asks the shell to do next.
enum class FrameOutcome {
  Continue,  // keep playing
  Ended,     // the script's exit tick was reached: a normal end
  Failed,    // a music operation failed; the reason is in the show's failure()
};

class Show {
 public:
  Show() = default;
  Show(const Show&) = delete;
  Show& operator=(const Show&) = delete;
  virtual ~Show() = default;

  // Set by the shell before initShow.
  gfx::Device* device = nullptr;
  int32_t screenWidth = 0, screenHeight = 0;
  VertexBatch* batchA = nullptr;
  VertexBatch* batchB = nullptr;
  gfx::Format depthFormat = gfx::Format::Unknown;
  std::string scriptText;  // the built-in script unless the shell gave another

  double timeBase = 0.0;  // ticks subtracted from the frame time by the runner

  // The whole start-up of the show; a failure names the file that failed.
  LoadResult initShow();

  // Draws the frame for `time` ticks (frame clock + start offset).
  FrameOutcome runTimeline(double time);

  // The show time t of the last runTimeline (time - timeBase).
  double lastShowTime() const { return lastShowTime_; }
  const LoadResult& failure() const { return failure_; }

 private:
  double lastShowTime_ = 0.0;
  LoadResult failure_;
};

// The script compiled into the program.
const char* builtInScript();

}  // namespace sp
