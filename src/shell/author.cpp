/*
 * Turns key presses and elapsed output time into the show's time, speed, pause state and loop
 * range. Jumps go through seekTo, which clamps the tick to the show and raises a flag that
 * takeSeek hands out once and clears. press changes the state and tells the caller what is left to
 * do, while advance moves the time after a drawn frame and wraps the loop.
 */
#include "shell/author.h"

#include <algorithm>
#include <utility>

#include "common/ticks.h"
#include "shell/key_script.h"

namespace sp {

AuthorClock::AuthorClock(double start, int32_t exitTick, std::vector<int32_t> marks)
    : time_(start), exitTick_(exitTick) {
  setMarks(std::move(marks));
}

void AuthorClock::setMarks(std::vector<int32_t> marks) {
  // The searches in press need the marks sorted, and events that start on the same tick would
  // otherwise appear twice.
  marks_ = std::move(marks);
  std::sort(marks_.begin(), marks_.end());
  marks_.erase(std::unique(marks_.begin(), marks_.end()), marks_.end());
}

void AuthorClock::setShow(int32_t exitTick, std::vector<int32_t> marks) {
  exitTick_ = exitTick;
  setMarks(std::move(marks));
  if (exitTick_ >= 0 && time_ > exitTick_) time_ = exitTick_;
  if (exitTick_ >= 0 && loopEnd_ > exitTick_) loopOn_ = false;
}

bool AuthorClock::takeSeek() { return std::exchange(seekDue_, false); }

void AuthorClock::seekTo(double tick) {
  tick = std::max(tick, 0.0);
  if (exitTick_ >= 0) tick = std::min(tick, static_cast<double>(exitTick_));
  time_ = tick;
  seekDue_ = true;
}

AuthorClock::Action AuthorClock::press(const window::KeyPress& key) {
  const auto setSpeed = [&](double s) {
    speed_ = std::clamp(s, kMinSpeed, kMaxSpeed);
    return Action::Speed;
  };
  if (isKey(key, "Escape")) return Action::Quit;
  if (isKey(key, "F12")) return Action::SaveFrame;
  if (isKey(key, "R")) return Action::Reload;
  if (isKey(key, "O")) return Action::Overlay;
  if (isKey(key, "Space")) {
    paused_ = !paused_;
    return Action::Pause;
  }
  if (isKey(key, ".") && paused_) {
    // No seek is raised here: one tick forward is ordinary play, while the comma goes back and
    // needs the reset.
    time_ += 1;
  } else if (isKey(key, ",") && paused_) {
    seekTo(time_ - 1);
  } else if (isKey(key, "Left") || isKey(key, "Left", true)) {
    seekTo(time_ - (key.shift ? 10 : 1) * kTicksPerSecond);
  } else if (isKey(key, "Right") || isKey(key, "Right", true)) {
    seekTo(time_ + (key.shift ? 10 : 1) * kTicksPerSecond);
  } else if (isKey(key, "Home")) {
    seekTo(0);
  } else if (isKey(key, "End")) {
    if (exitTick_ >= 0) seekTo(exitTick_ - 10 * kTicksPerSecond);
  } else if (isKey(key, "PageUp")) {
    const auto it = std::lower_bound(marks_.begin(), marks_.end(), time_);  // first mark >= time
    // With marks 0, 100 and 200 at time 100 this goes to 0 and Page Down to 200; at 100.5 it goes
    // to 100.
    if (it != marks_.begin()) seekTo(*std::prev(it));
  } else if (isKey(key, "PageDown")) {
    const auto it = std::upper_bound(marks_.begin(), marks_.end(), time_);  // first mark > time
    if (it != marks_.end()) seekTo(*it);
  } else if (isKey(key, "[")) {
    loopStart_ = time_;
  } else if (isKey(key, "]")) {
    loopEnd_ = exitTick_ >= 0 ? std::min(time_, static_cast<double>(exitTick_)) : time_;
  } else if (isKey(key, "L")) {
    // Turning on needs a set start below the end; turning off works regardless.
    loopOn_ = !loopOn_ && loopStart_ >= 0 && loopStart_ < loopEnd_;
  } else if (isKey(key, "-")) {
    return setSpeed(speed_ / 2);
  } else if (isKey(key, "=")) {
    return setSpeed(speed_ * 2);
  } else if (isKey(key, "0")) {
    return setSpeed(1);
  }
  return Action::None;
}

void AuthorClock::advance(double elapsedTicks) {
  if (!paused_) time_ += elapsedTicks * speed_;
  // The second test serves a loop that ends on the exit tick: at exactly that tick the first is
  // still false.
  if (loopOn_ && (time_ > loopEnd_ || (exitTick_ >= 0 && time_ >= exitTick_))) seekTo(loopStart_);
}

}  // namespace sp
