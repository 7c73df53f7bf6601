// Device backend: SDL pulls the mix from its own audio thread.
#include <SDL.h>
#include <alsa/asoundlib.h>

#include <chrono>
#include <mutex>
#include <string>

#include "platform/audio/audio_local.h"

namespace audio {

namespace {

std::string sdlError() {
  const char* e = SDL_GetError();
  return (e && *e) ? e : "unknown SDL error";
}

class SdlSystem final : public MixSystem {
 public:
  explicit SdlSystem(SDL_AudioDeviceID device) : device_(device) {}
  ~SdlSystem() override {
    // Closing waits for a running callback, so the mixer outlives its last use.
    if (device_ != 0) SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  bool start() override {
    mixer_.setRunning(true);
    SDL_PauseAudioDevice(device_, 0);
    return SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_PLAYING;
  }
  void alert(std::string_view caption, std::string_view text) override {
    const std::string c(caption), t(text);
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, c.c_str(), t.c_str(), nullptr);
  }
  bool render(std::span<int16_t>) override { return false; }
  bool hasDevice() const override { return true; }
  PlayedPosition playedPosition() const override {
    std::lock_guard lock(positionMutex_);
    return position_;
  }

  static void callback(void* user, Uint8* stream, int len) {
    auto* self = static_cast<SdlSystem*>(user);
    const size_t frames = static_cast<size_t>(len) / (kChannels * sizeof(int16_t));
    self->mixer_.mix(reinterpret_cast<int16_t*>(stream), frames);
    // The buffer just filled plays after the one the device is playing, so
    // SDL's buffer length counted twice is the nearest it lets us know of
    // the latency; it reports no more.
    const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    std::lock_guard lock(self->positionMutex_);
    self->position_.frames += static_cast<int64_t>(frames);
    self->position_.latencyFrames = 2 * static_cast<int64_t>(frames);
    self->position_.atNanoseconds = now;
  }

  // The device is opened after the object exists, so the callback's user
  // pointer is valid from its first call.
  bool open(std::string& error) {
    SDL_AudioSpec want{};
    want.freq = kRate;
    want.format = AUDIO_S16SYS;
    want.channels = kChannels;
    want.samples = 1024;  // about 23 ms a callback
    want.callback = &SdlSystem::callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // No allowed changes: SDL converts to whatever the hardware wants.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) error = sdlError();
    return device_ != 0;
  }

 private:
  SDL_AudioDeviceID device_ = 0;
  mutable std::mutex positionMutex_;
  PlayedPosition position_;  // written by the callback
};

}  // namespace

namespace {

void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

// ALSA prints its own lines to stderr while SDL probes a machine without a
// sound card; the caller reports the one warning instead.
struct QuietAlsa {
  QuietAlsa() { snd_lib_error_set_handler(&quietAlsa); }
  ~QuietAlsa() { snd_lib_error_set_handler(nullptr); }
};

}  // namespace

sp::LoadResult makeDevice(std::unique_ptr<System>& system) {
  system.reset();
  QuietAlsa quiet;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return sp::LoadResult::failure("", sdlError());
  auto sys = std::make_unique<SdlSystem>(0);
  std::string error;
  if (!sys->open(error)) return sp::LoadResult::failure("", error);  // sys's destructor quits the subsystem again
  system = std::move(sys);
  return sp::LoadResult::success();
}

}  // namespace audio
