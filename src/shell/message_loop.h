// The loop that drives the player: each turn takes one waiting window event
// or, when none waits, runs one frame. Never both in one turn.
#pragma once

#include <functional>

#include "platform/window/window.h"

namespace sp {

// poll returns the next waiting event (None when there is none); frame runs
// one frame and returns false to end the loop. Returns when poll gives Quit
// or frame gives false.
inline void runMessageLoop(const std::function<window::Event()>& poll, const std::function<bool()>& frame) {
  for (;;) {
    const window::Event e = poll();
    if (e == window::Event::Quit) return;
    if (e != window::Event::None) continue;
    if (!frame()) return;
  }
}

}  // namespace sp
