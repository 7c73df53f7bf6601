#include <SDL.h>
#include <sys/stat.h>

#include <cstring>

#include "common/placement.h"
#include "platform/window/window.h"

namespace window {

namespace {

// Starts SDL's video; each success is paired with SDL_QuitSubSystem.
bool openVideo(std::string* error) {
  // Without a runtime folder Wayland cannot connect, and its client library
  // says so on stderr when SDL tries it; X11 alone is tried then.
  struct stat runtime;
  const char* runtimeDir = SDL_getenv("XDG_RUNTIME_DIR");
  if (!SDL_getenv("SDL_VIDEODRIVER") &&
      (!runtimeDir || ::stat(runtimeDir, &runtime) != 0 || !S_ISDIR(runtime.st_mode))) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  }
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    *error = std::string("cannot open a display (") + SDL_GetError() + ")";
    return false;
  }
  // SDL falls back to drivers that show nothing; take them only when asked for by name.
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  if (driver && (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0) &&
      !(asked && SDL_strcasecmp(asked, driver) == 0)) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    *error = "cannot open a display (no display found)";
    return false;
  }
  return true;
}

class SystemClock final : public Clock {
 public:
  uint32_t milliseconds() override { return SDL_GetTicks(); }
};

class SdlWindow final : public Window {
 public:
  ~SdlWindow() override {
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    if (videoOpen_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  bool open(const WindowRequest& r, std::string* error) {
    if (!openVideo(error)) return false;
    videoOpen_ = true;
    keepShape_ = r.keepShape;
    // Full screen takes the desktop as it is; the picture is scaled to it.
    // Hidden until the renderer exists: an accelerated renderer may replace
    // the window with one of another kind, and a window that is seen and then
    // replaced loses the focus and keys aimed at it.
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN;
    if (r.fullScreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_ = SDL_CreateWindow(r.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                               static_cast<int>(r.width), static_cast<int>(r.height), flags);
    if (!window_) {
      *error = std::string("cannot create the window (") + SDL_GetError() + ")";
      return false;
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    const Uint32 vsync = r.vsync ? SDL_RENDERER_PRESENTVSYNC : 0;
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | vsync);
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer_) {
      *error = std::string("cannot draw into the window (") + SDL_GetError() + ")";
      return false;
    }
    SDL_ShowWindow(window_);
    SDL_ShowCursor(r.fullScreen ? SDL_DISABLE : SDL_ENABLE);
    return true;
  }

  Event poll() override {
    SDL_Event e;
    if (!SDL_PollEvent(&e)) return Event::None;
    if (e.type == SDL_QUIT) return Event::Quit;
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) return Event::Quit;
    if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE) return Event::Quit;
    if (e.type == SDL_KEYDOWN) {
      const Uint16 mod = e.key.keysym.mod;
      lastKey_ = {SDL_GetKeyName(e.key.keysym.sym), (mod & KMOD_SHIFT) != 0, (mod & KMOD_CTRL) != 0,
                  (mod & KMOD_ALT) != 0};
      return Event::Key;
    }
    return Event::Other;
  }

  KeyPress lastKey() const override { return lastKey_; }

  void present(const gfx::Surface& back) override {
    if (!fitTexture(back)) return;
    SDL_UpdateTexture(texture_, nullptr, back.data(), back.pitch());
    show();
  }

  // The drawing threads copy the frame's rows into the locked texture
  // behind its draws; the next Present unlocks and shows it.
  gfx::QueuedRead::Reader beginFrame(const gfx::Surface& back) override {
    void* pixels = nullptr;
    int pitch = 0;
    if (!fitTexture(back) || SDL_LockTexture(texture_, nullptr, &pixels, &pitch) != 0) return {};
    locked_ = true;
    const size_t rowBytes = static_cast<size_t>(back.width()) * (back.format() == gfx::Format::R5G6B5 ? 2 : 4);
    return [to = static_cast<uint8_t*>(pixels), pitch, rowBytes](const uint8_t* from, int32_t fromPitch, uint32_t y0,
                                                                 uint32_t y1) {
      for (uint32_t y = y0; y < y1; ++y)
        std::memcpy(to + static_cast<size_t>(y) * static_cast<size_t>(pitch),
                    from + static_cast<size_t>(y) * static_cast<size_t>(fromPitch), rowBytes);
    };
  }

  void endFrame() override {
    if (!locked_) return;
    locked_ = false;
    SDL_UnlockTexture(texture_);
    show();
  }

 private:
  // A streaming texture of the back buffer's size and format; false when none.
  bool fitTexture(const gfx::Surface& back) {
    const Uint32 format =
        back.format() == gfx::Format::R5G6B5 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_ARGB8888;
    if (!texture_ || textureFormat_ != format || textureW_ != back.width() || textureH_ != back.height()) {
      if (texture_) SDL_DestroyTexture(texture_);
      texture_ = SDL_CreateTexture(renderer_, format, SDL_TEXTUREACCESS_STREAMING, static_cast<int>(back.width()),
                                   static_cast<int>(back.height()));
      textureFormat_ = format;
      textureW_ = back.width();
      textureH_ = back.height();
      if (!texture_) return false;
      SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
    }
    return true;
  }

  // The texture on the window, in its shape between bars unless stretched.
  void show() {
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    int areaW = 0, areaH = 0;
    if (SDL_GetRendererOutputSize(renderer_, &areaW, &areaH) != 0 || areaW < 1 || areaH < 1) return;
    SDL_Rect to{0, 0, areaW, areaH};
    if (keepShape_) {
      const sp::Placement p = sp::fitShape(textureW_, textureH_, static_cast<uint32_t>(areaW),
                                           static_cast<uint32_t>(areaH));
      to = {static_cast<int>(p.x), static_cast<int>(p.y), static_cast<int>(p.width), static_cast<int>(p.height)};
    }
    SDL_RenderCopy(renderer_, texture_, nullptr, &to);
    SDL_RenderPresent(renderer_);
  }

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  Uint32 textureFormat_ = 0;
  bool locked_ = false;  // texture_ is locked for the frame in flight
  uint32_t textureW_ = 0, textureH_ = 0;
  KeyPress lastKey_;
  bool keepShape_ = true;
  bool videoOpen_ = false;
};

}  // namespace

std::unique_ptr<Clock> createSystemClock() { return std::make_unique<SystemClock>(); }

sp::LoadResult desktopSize(DesktopSize& size) {
  std::string error;
  if (!openVideo(&error)) return sp::LoadResult::failure("", error);
  SDL_DisplayMode mode{};
  sp::LoadResult result;
  if (SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.w > 0 && mode.h > 0) {
    size.width = static_cast<uint32_t>(mode.w);
    size.height = static_cast<uint32_t>(mode.h);
  } else {
    result = sp::LoadResult::failure("", std::string("cannot read the desktop's size (") + SDL_GetError() + ")");
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return result;
}

sp::LoadResult createWindow(const WindowRequest& request, std::unique_ptr<Window>& window) {
  window.reset();
  auto w = std::make_unique<SdlWindow>();
  std::string error;
  if (!w->open(request, &error)) return sp::LoadResult::failure("", error);
  window = std::move(w);
  return sp::LoadResult::success();
}

}  // namespace window
