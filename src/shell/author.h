// Author's mode: the show's time under the author's keys. Pause and step,
// seek by seconds, to the ends or to the next scene or music change, loop a
// range and change the speed. Every jump is a seek: the shell puts the show
// back to its start state before the next frame (seekDue), so what follows
// is what a fresh start at the new time draws.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/window/window.h"

namespace sp {

class AuthorClock {
 public:
  // start: the first frame's time (ticks). exitTick: -1 when the show has
  // none. marks: ticks Page Up and Page Down move between (any order).
  AuthorClock(double start, int32_t exitTick, std::vector<int32_t> marks);
  // A reloaded show: its exit tick and marks replace the old ones; the time
  // stays (clamped to the new exit) and a loop past the new exit is dropped.
  void setShow(int32_t exitTick, std::vector<int32_t> marks);

  enum class Action {
    None,       // nothing for the shell to do, or only the clock changed
    Quit,       // Escape
    SaveFrame,  // F12: save the next frame drawn
    Pause,      // paused() changed
    Speed,      // speed() changed
    Reload,     // R: build the show again now
    Overlay,    // O: the overlay on or off
  };
  // Acts on one key (see the README's table). Unknown keys do nothing.
  Action press(const window::KeyPress& key);

  // The time the next frame is drawn for (ticks).
  double time() const { return time_; }
  // True once after each seek: the show must be reset before the next frame.
  bool takeSeek();
  // A frame was drawn and `elapsedTicks` of output time passed: the show
  // time moves by that times the speed unless paused; playing past the
  // loop's end (or into the exit tick with a loop on) seeks to its start.
  void advance(double elapsedTicks);

  bool paused() const { return paused_; }
  double speed() const { return speed_; }
  bool looping() const { return loopOn_; }
  // The loop's range, when both ends are set and start < end.
  bool loopSet() const { return loopStart_ >= 0 && loopStart_ < loopEnd_; }
  double loopStart() const { return loopStart_; }
  double loopEnd() const { return loopEnd_; }

  static constexpr double kMinSpeed = 0.25, kMaxSpeed = 4.0;

 private:
  void seekTo(double tick);
  void setMarks(std::vector<int32_t> marks);

  double time_;
  int32_t exitTick_;
  std::vector<int32_t> marks_;  // sorted, unique
  bool paused_ = false;
  double speed_ = 1.0;
  double loopStart_ = -1, loopEnd_ = -1;
  bool loopOn_ = false;
  bool seekDue_ = false;
};

}  // namespace sp
