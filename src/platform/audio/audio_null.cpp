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
    return true;
  }
  bool hasDevice() const override { return false; }
};

}  // namespace

std::unique_ptr<System> makeHeadless() { return std::make_unique<HeadlessSystem>(); }

}  // namespace audio
