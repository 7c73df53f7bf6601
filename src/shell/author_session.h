// Author's mode in one place: the author's clock under the keys, the
// reloader that builds the show again beside the playing one and the switch
// to it, and the overlay with what it says. The frame step asks it for the
// show to draw, hands it the keys and, after a seek, resets the show before
// the frame; the live timing takes the show time from its clock.
#pragma once

#include <cstdint>
#include <memory>

#include "output/frame_context.h"
#include "platform/files/files.h"
#include "platform/window/window.h"
#include "shell/author.h"
#include "shell/overlay.h"
#include "shell/show_reload.h"

namespace gfx {
class Device;
}

namespace sp {

class Show;

class AuthorSession {
 public:
  // `playing`: the show loaded at start-up from the files in `log`, which
  // are watched from now on; `build` builds it again (see ShowReloader).
  // Every show's start state is kept through `frame`, which outlives the
  // session, as does the device the overlay's font is made on. The clock
  // starts at `startTick`.
  AuthorSession(BuiltShow playing, const files::ReadLog& log, ShowReloader::Build build, const FrameContext& frame,
                double startTick);
  ~AuthorSession();
  AuthorSession(const AuthorSession&) = delete;
  AuthorSession& operator=(const AuthorSession&) = delete;

  // The show the next frame is drawn from (a reload replaces it).
  Show& show() { return *playing_.show; }
  AuthorClock& clock() { return clock_; }

  enum class KeyOutcome {
    Continue,
    Quit,       // Escape
    SaveFrame,  // F12: the frame step saves the next frame drawn
  };
  // Acts on one key: the clock moves, the music pauses or changes speed, a
  // reload is asked for or the overlay goes on or off.
  KeyOutcome press(const window::KeyPress& key);

  // Once before each frame: when a reload was asked for or a watched file's
  // change has settled, builds the show again and, if it builds, switches
  // to it; it starts from its start state at the author's tick, as after a
  // seek, with the music paused and sped as now. Its warnings are printed.
  void turn();

  // The overlay on the frame about to be presented, and off again after.
  void drawOverlay(gfx::Device& device);
  void removeOverlay(gfx::Device& device);

 private:
  // Frames presented per second of system time, over about the last second.
  class FrameRateMeter {
   public:
    double tick(uint32_t nowMs);

   private:
    bool started_ = false;
    uint32_t startMs_ = 0;
    uint32_t frames_ = 0;
    double rate_ = 0;
  };

  // Keeps the start state of a show just built and takes its messages.
  void adopt(Show& show);

  BuiltShow playing_;
  ShowReloader reloader_;
  const FrameContext& frame_;
  AuthorClock clock_;
  Overlay overlay_;
  FrameRateMeter meter_;
  std::unique_ptr<window::Clock> wallClock_;  // reloads settle and frame rates run on real time
  bool reloadNow_ = false;
};

}  // namespace sp
