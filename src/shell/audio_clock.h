// A frame clock led by the sound card. The system clock and a sound card's
// clock differ by up to about 100 ppm, some 70 ms over a twelve-minute show;
// following the samples the device has played keeps picture and music
// together however long the show runs.
//
// The clock still moves by the system time between frames, which is smooth;
// each frame it compares itself with where the sound says the show is
// (anchor + heard seconds since the anchor x 20 x speed) and takes a tenth of
// the difference, never more than a tenth of the frame's own step, so the
// jitter of the sound layer's reports is filtered and no correction shows.
// It never goes backwards. A difference beyond kResyncTicks is no drift: the
// sound jumped ahead (the clock jumps too) or stalled (the clock lets go and
// takes the system time from there, anchored anew). Seeks, pause and speed
// changes re-anchor. Time is passed in; nothing here reads a clock.
#pragma once

#include <string>

namespace audio {
class System;
}

namespace sp {

class AudioClock {
 public:
  static constexpr double kGain = 0.1;           // share of the difference taken per frame
  static constexpr double kMaxCorrection = 0.1;  // of the frame's own step, at most
  static constexpr double kResyncTicks = 3.0;    // 150 ms

  // From now on the show is at `ticks` when `heardSeconds` of sound have
  // been heard, and moves `speed` ticks per tick of sound (0 while paused).
  void anchor(double ticks, double heardSeconds, double speed);
  // One frame: elapsedMs of system time passed since the last, and the
  // sound heard so far. Returns the new show time, never below the last.
  double advance(double elapsedMs, double heardSeconds);
  double ticks() const { return ticks_; }
  double speed() const { return speed_; }

 private:
  double ticks_ = 0;
  double anchorTicks_ = 0;
  double anchorHeard_ = 0;  // seconds
  double speed_ = 1;
};

// Seconds of sound the layer's output has played by now (steady clock).
double heardSecondsNow(const audio::System& sound);

// Which clock a live run takes.
struct ClockChoice {
  bool followSound = false;
  std::string warning;  // one line for stderr when a request is not met; empty otherwise
};

// askedForSound: --clock audio; author: --author. Fixed steps, recordings
// and audio files keep their own clocks; without a sound device (headless
// included) the system clock serves, with a warning only when the sound
// clock was asked for by name.
ClockChoice chooseClock(bool askedForSound, bool author, bool ownClock, bool soundDevice);

}  // namespace sp
