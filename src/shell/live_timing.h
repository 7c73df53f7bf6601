// The live modes' timing: a window or headless. The output's time runs on
// the system clock's milliseconds, the fixed step, or the sound card's
// played samples (--clock audio, and author's mode with a sound device),
// which keeps the picture on the music however far the two clocks drift.
// With --audio-out the mix is pulled in step with it. Outside author's mode
// the show time is the output time plus the start tick; in author's mode it
// is the author's clock, moved by the output time and by the keys.
#pragma once

#include <cstdint>

#include "platform/window/window.h"
#include "shell/audio_clock.h"
#include "shell/command_line.h"
#include "shell/frame_clock.h"
#include "shell/frame_step.h"

namespace audio {
class Recorder;
class System;
}  // namespace audio

namespace sp {

class AuthorClock;
class AuthorSession;

class LiveTiming final : public FrameTiming {
 public:
  // followSound: the sound layer whose played samples lead the clock; null
  // for the system clock.
  LiveTiming(const CommandLine& cl, window::Clock& source, audio::Recorder* recorder, Reporter& report,
             AuthorClock* author, const audio::System* followSound);

  bool soundUpTo(uint64_t) override;
  double timeOf(uint64_t) override;
  void drawn(uint64_t) override;

  // Output ticks since the first frame.
  double ticks() const { return ticks_; }

 private:
  const CommandLine& cl_;
  window::Clock& source_;
  audio::Recorder* recorder_;
  Reporter& report_;
  AuthorClock* author_;
  const audio::System* followSound_;
  FrameClock clock_;       // the system clock or the fixed step
  AudioClock soundClock_;  // led by followSound_
  double ticks_ = 0;
};

// Presents each frame; in author's mode (`author` set) the overlay goes on
// just before and comes off just after, so nothing else ever reads it.
class PresentOutput final : public FrameOutput {
 public:
  PresentOutput(gfx::Device& device, AuthorSession* author) : device_(device), author_(author) {}
  bool take(uint64_t) override;

 private:
  gfx::Device& device_;
  AuthorSession* author_;
};

}  // namespace sp
