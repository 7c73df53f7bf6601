// The window in the browser build: the page's canvas (#canvas).
//
// A frame goes to the canvas as it is, one canvas pixel per back-buffer
// pixel; the page's style fits the canvas into the page, keeping its shape
// or stretched. Keys come from the document's key events, named as the
// desktop's SDL names them, Escape ending the run.
//
// The message loop stays the shell's own: the browser draws nothing and
// delivers no event while it runs, so the first poll after a presented
// frame hands the browser back its thread until its next animation frame
// (the program is built with Asyncify for this one wait). One frame step
// thus runs per animation frame, as it runs once per loop turn on the
// desktop. Off-screen runs have no window and never wait.
#include <emscripten.h>
#include <emscripten/html5.h>

#include <cctype>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/window/window.h"

// Waits for the browser's next animation frame, first topping up the sound
// output's queue (audio_web.cpp) while the thread is free.
EM_ASYNC_JS(void, sp_wait_animation_frame, (), {
  const sound = Module['showplayerAudio'];
  if (sound && sound.feed) sound.feed();
  await new Promise(resolve => requestAnimationFrame(() => resolve()));
});

// Waits until the page lets the show begin (Module.startGate, a function
// returning a promise, when the page has one), then tells the page it plays.
EM_ASYNC_JS(void, sp_await_start, (), {
  if (typeof Module['startGate'] === 'function') await Module['startGate']();
  if (typeof Module['onPlaying'] === 'function') Module['onPlaying']();
});

// Shows width × height RGBA pixels on the canvas, sized to them.
EM_JS(void, sp_canvas_show, (const uint8_t* rgba, int width, int height), {
  const canvas = Module['canvas'];
  if (!canvas) return;
  if (canvas.width !== width || canvas.height !== height) {
    canvas.width = width;
    canvas.height = height;
  }
  const context = canvas.getContext('2d');
  // ImageData takes no view of shared memory: copy the pixels out.
  const pixels = new Uint8ClampedArray(HEAPU8.subarray(rgba, rgba + width * height * 4));
  context.putImageData(new ImageData(pixels, width, height), 0, 0);
});

EM_JS(void, sp_canvas_setup, (const char* title, int width, int height, int fullScreen, int keepShape), {
  document.title = UTF8ToString(title);
  const canvas = Module['canvas'];
  if (!canvas) return;
  canvas.width = width;
  canvas.height = height;
  canvas.style.cursor = fullScreen ? 'none' : 'default';
  canvas.dataset.shape = keepShape ? 'keep' : 'stretch';
});

EM_JS(int, sp_page_width, (), { return Math.round(window.innerWidth * (window.devicePixelRatio || 1)); });
EM_JS(int, sp_page_height, (), { return Math.round(window.innerHeight * (window.devicePixelRatio || 1)); });

namespace window {

namespace {

class PageClock final : public Clock {
 public:
  uint32_t milliseconds() override {
    return static_cast<uint32_t>(static_cast<uint64_t>(emscripten_get_now()));
  }
};

// The desktop's (SDL's) name of a key from the browser's KeyboardEvent.key.
std::string sdlName(const char* key) {
  static const struct {
    const char* browser;
    const char* sdl;
  } kNames[] = {
      {"ArrowLeft", "Left"},     {"ArrowRight", "Right"}, {"ArrowUp", "Up"},         {"ArrowDown", "Down"},
      {"PageUp", "PageUp"},      {"PageDown", "PageDown"}, {"Home", "Home"},        {"End", "End"},
      {" ", "Space"},            {"Enter", "Return"},     {"Backspace", "Backspace"}, {"Tab", "Tab"},
      {"Delete", "Delete"},      {"Insert", "Insert"},
  };
  for (const auto& n : kNames)
    if (std::strcmp(key, n.browser) == 0) return n.sdl;
  // Letters are named in capitals; function keys, digits and signs as they are.
  if (key[0] != '\0' && key[1] == '\0') return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(key[0]))));
  return key;
}

class PageWindow final : public Window {
 public:
  PageWindow() {
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, this, true, &PageWindow::onKey);
  }
  ~PageWindow() override {
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, true, nullptr);
  }
  PageWindow(const PageWindow&) = delete;
  PageWindow& operator=(const PageWindow&) = delete;

  Event poll() override {
    if (presented_) {
      presented_ = false;
      sp_wait_animation_frame();
    }
    if (events_.empty()) return Event::None;
    const Queued q = events_.front();
    events_.pop_front();
    if (q.quit) return Event::Quit;
    lastKey_ = q.key;
    return Event::Key;
  }

  KeyPress lastKey() const override { return lastKey_; }

  void awaitStart() override {
    sp_await_start();
    events_.clear();  // the key that started the show is not the show's
  }

  void present(const gfx::Surface& back) override {
    const uint32_t w = back.width(), h = back.height();
    rgba_.resize(static_cast<size_t>(w) * h * 4);
    uint8_t* out = rgba_.data();
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x, out += 4) {
        const uint32_t c = back.readArgb(x, y);
        out[0] = static_cast<uint8_t>(c >> 16);
        out[1] = static_cast<uint8_t>(c >> 8);
        out[2] = static_cast<uint8_t>(c);
        out[3] = 255;
      }
    }
    sp_canvas_show(rgba_.data(), static_cast<int>(w), static_cast<int>(h));
    presented_ = true;
  }

 private:
  struct Queued {
    bool quit = false;
    KeyPress key;
  };

  static EM_BOOL onKey(int, const EmscriptenKeyboardEvent* e, void* user) {
    auto* self = static_cast<PageWindow*>(user);
    if (e->repeat) return EM_TRUE;
    Queued q;
    if (std::strcmp(e->key, "Escape") == 0) {
      q.quit = true;
    } else {
      if (std::strcmp(e->key, "Shift") == 0 || std::strcmp(e->key, "Control") == 0 || std::strcmp(e->key, "Alt") == 0)
        return EM_FALSE;
      q.key = {sdlName(e->key), e->shiftKey != 0, e->ctrlKey != 0, e->altKey != 0};
    }
    self->events_.push_back(q);
    return EM_TRUE;  // the page does not act on the keys the show takes
  }

  std::deque<Queued> events_;
  KeyPress lastKey_;
  std::vector<uint8_t> rgba_;
  bool presented_ = false;
};

}  // namespace

std::unique_ptr<Clock> createSystemClock() { return std::make_unique<PageClock>(); }

sp::LoadResult desktopSize(DesktopSize& size) {
  const int w = sp_page_width(), h = sp_page_height();
  if (w < 1 || h < 1) return sp::LoadResult::failure("", "the page has no size");
  size.width = static_cast<uint32_t>(w);
  size.height = static_cast<uint32_t>(h);
  return sp::LoadResult::success();
}

sp::LoadResult createWindow(const WindowRequest& request, std::unique_ptr<Window>& window) {
  sp_canvas_setup(request.title.c_str(), static_cast<int>(request.width), static_cast<int>(request.height),
                  request.fullScreen ? 1 : 0, request.keepShape ? 1 : 0);
  window = std::make_unique<PageWindow>();
  return sp::LoadResult::success();
}

}  // namespace window
