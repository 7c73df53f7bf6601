// The live modes' timing: a window or headless. The output's time runs on
// the system clock's milliseconds, the fixed step, or the sound card's
// played samples (--clock audio, and author's mode with a sound device),
// which keeps the picture on the music however far the two clocks drift.
// With --audio-out the mix is pulled in step with it. Outside author's mode
// the show time is the output time plus the start tick; in author's mode it
// is the author's clock, moved by the output time and by the keys, and a
// seek resets the show before the frame it is drawn for.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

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
class Overlay;
class Show;

class LiveTiming final : public FrameTiming {
 public:
  // followSound: the sound layer whose played samples lead the clock; null
  // for the system clock.
  LiveTiming(const CommandLine& cl, window::Clock& source, audio::Recorder* recorder, Reporter& report, Show& show,
             AuthorClock* author, const audio::System* followSound);

  // The show a seek resets (a reload replaces it).
  void setShow(Show& show) { show_ = &show; }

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
  Show* show_;
  AuthorClock* author_;
  const audio::System* followSound_;
  FrameClock clock_;       // the system clock or the fixed step
  AudioClock soundClock_;  // led by followSound_
  double ticks_ = 0;
};

// Presents each frame; in author's mode the overlay goes on just before and
// comes off just after, so nothing else ever reads it.
class PresentOutput final : public FrameOutput {
 public:
  explicit PresentOutput(gfx::Device& device) : device_(device) {}
  // Draws `overlay` saying text() on every frame from now on.
  void showOverlay(Overlay& overlay, std::function<std::string()> text);
  bool take(uint64_t) override;

 private:
  gfx::Device& device_;
  Overlay* overlay_ = nullptr;
  std::function<std::string()> overlayText_;
};

}  // namespace sp
