// The frame clock: ticks (1/20 s) advanced by the milliseconds that passed.
// A frame is drawn for the clock value reached at the end of the previous
// frame, so the first frame after loading always shows the start tick.
#pragma once

#include <cstdint>
#include <optional>

#include "common/ticks.h"

namespace sp {

class FrameClock {
 public:

  // Starts counting from a millisecond-counter value; the clock stays at 0.
  void start(uint32_t nowMs) { lastFrameTime_ = nowMs; }

  // Advances to a new counter value. The elapsed time is the signed 32-bit
  // difference, so the counter's wrap after 49 days does no harm.
  void advanceTo(uint32_t nowMs) {
    const auto elapsed = static_cast<int32_t>(nowMs - lastFrameTime_);
    lastFrameTime_ = nowMs;
    clock_ += elapsed * kTicksPerMs;
  }

  // Advances by a fixed step in milliseconds (deterministic runs).
  void advanceBy(double elapsedMs) { clock_ += elapsedMs * kTicksPerMs; }

  double ticks() const { return clock_; }

 private:
  double clock_ = 0.0;
  uint32_t lastFrameTime_ = 0;
};

}  // namespace sp
