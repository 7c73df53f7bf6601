// The window, its events and the millisecond clock, on SDL2.
//
// The drawing area is exactly the show's width x height; full screen uses a
// display mode of that size when the display has one, else the desktop mode
// with the frame scaled to fit (aspect kept). A resized window scales the same
// way. The window presents the device's back buffer (gfx::Presenter).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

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
};

struct WindowRequest {
  std::string title;
  uint32_t width = 640, height = 480;  // drawing-area size in pixels
  bool fullScreen = false;
  bool vsync = true;
};

// Opens the window; null with *error set (one line) when it cannot.
std::unique_ptr<Window> createWindow(const WindowRequest& request, std::string* error);

}  // namespace window
