// The window, its events and the millisecond clock, on SDL2.
//
// The window opens with a drawing area of the asked size and may be resized;
// full screen keeps the desktop's own mode (the display mode never changes).
// Each frame the device's back buffer is scaled to the drawing area, keeping
// its shape between black bars, or filling it when asked (gfx::Presenter).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/load_result.h"
#include "platform/device/device.h"

namespace window {

// Millisecond counter that wraps at 2^32, like the platform's.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual uint32_t milliseconds() = 0;
};

// The real clock (SDL's tick counter).
std::unique_ptr<Clock> createSystemClock();

enum class Event {
  None,   // no event waiting
  Quit,   // Escape pressed or the window closed
  Key,    // another key pressed: Window::lastKey() says which
  Other,  // an event that changes nothing (focus, resize...)
};

// A key press: the key by SDL's name for it ("Left", "PageDown", "F12",
// "Space", ".", "L") and the modifiers held.
struct KeyPress {
  std::string name;
  bool shift = false, ctrl = false, alt = false;
};

class Window : public gfx::Presenter {
 public:
  ~Window() override = default;
  // Takes one waiting event, if any. Never blocks.
  virtual Event poll() = 0;
  // The key of the last Key event.
  virtual KeyPress lastKey() const = 0;
  // Returns when the viewer lets the show begin, after loading and before
  // its clock starts: at once on the desktop; in a browser page after the
  // click or key that also lets it play sound.
  virtual void awaitStart() {}
};

struct WindowRequest {
  std::string title;
  uint32_t width = 640, height = 480;  // drawing-area size in pixels
  bool fullScreen = false;
  bool vsync = true;
  bool keepShape = true;  // false: frames are stretched over the whole area
};

struct DesktopSize {
  uint32_t width = 0, height = 0;  // pixels
};

// Failures below name no file: the reason alone is the line to print.

// The desktop's size into `size`; fails when no display opens.
sp::LoadResult desktopSize(DesktopSize& size);

// Opens the window into `window`; fails (leaving it null) when it cannot.
sp::LoadResult createWindow(const WindowRequest& request, std::unique_ptr<Window>& window);

}  // namespace window
