/*
 * Carries the show time forward by system time and bends it towards the time the heard sound
 * implies. anchor ties a show tick to a count of heard seconds, and advance measures later frames
 * from that pair, so a jump or speed change needs a new anchor first. chooseClock decides
 * separately whether a run follows the sound.
 */
#include "shell/audio_clock.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "common/ticks.h"
#include "platform/audio/audio.h"
#include "shell/frame_clock.h"

namespace sp {

void AudioClock::anchor(double ticks, double heardSeconds, double speed) {
  ticks_ = anchorTicks_ = ticks;
  anchorHeard_ = heardSeconds;
  speed_ = speed;
}

double AudioClock::advance(double elapsedMs, double heardSeconds) {
  const double step = std::max(0.0, elapsedMs) * kTicksPerMs * speed_;
  const double predicted = ticks_ + step;
  const double target = anchorTicks_ + (heardSeconds - anchorHeard_) * kTicksPerSecond * speed_;
  const double error = target - predicted;
  if (error > kResyncTicks) {
    ticks_ = target;
  } else if (error < -kResyncTicks) {
    // Without the new anchor the same lag would count again on the next frame.
    anchor(predicted, heardSeconds, speed_);
  } else {
    const double limit = step * kMaxCorrection;
    // At speed 1 a 50 ms frame steps 1 tick; an error of 2 asks for 0.2 and gets 0.1.
    ticks_ = std::max(ticks_, predicted + std::clamp(error * kGain, -limit, limit));
  }
  return ticks_;
}

double heardSecondsNow(const audio::System& sound) {
  const int64_t now =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count();
  return audio::heardSeconds(sound.playedPosition(), now);
}

ClockChoice chooseClock(bool askedForSound, bool author, bool ownClock, bool soundDevice) {
  ClockChoice c;
  if (ownClock) {
    if (askedForSound) c.warning = "--clock audio: this run keeps its own clock (--fixed-step, --record or --audio-out)";
    return c;
  }
  if (!askedForSound && !author) return c;
  if (soundDevice) {
    c.followSound = true;
  } else if (askedForSound) {
    c.warning = "--clock audio: no sound device; the system clock leads the show";
  }
  return c;
}

}  // namespace sp
