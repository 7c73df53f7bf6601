// Headless backend: no device; the mix advances only when pulled.
#include "platform/audio/audio_local.h"

namespace audio {

namespace {

class HeadlessSystem final : public MixSystem {
 public:
  bool start() override {
    mixer_.setRunning(true);
    return true;
  }
  void alert(std::string_view, std::string_view) override {}
  bool render(std::span<int16_t> out) override {
    if (out.size() % kChannels != 0) return false;
    mixer_.mix(out.data(), out.size() / kChannels);
    rendered_ += static_cast<int64_t>(out.size() / kChannels);
    return true;
  }
  bool hasDevice() const override { return false; }
  // What render() pulled, all of it heard at once.
  PlayedPosition playedPosition() const override { return {rendered_, 0, 0}; }

 private:
  int64_t rendered_ = 0;  // frames
};

}  // namespace

std::unique_ptr<System> makeHeadless() { return std::make_unique<HeadlessSystem>(); }

}  // namespace audio
