// Music open on arbitrary bytes: a tracker module or a sample stream on the
// headless sound layer, then a little of it played and a seek.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/audio/audio.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static audio::System* sound = audio::create(audio::Output::Headless).system.release();
  std::vector<uint8_t> bytes(data, data + size);
#ifdef FUZZ_MUSIC_MODULE
  const audio::LoadOutcome loaded = sound->loadModule(std::move(bytes));
#else
  const audio::LoadOutcome loaded = sound->loadStream(std::move(bytes));
#endif
  if (loaded.ok()) {
    std::vector<int16_t> out(audio::kFramesPerTick * audio::kChannels);
    sound->start();
    sound->play(loaded.handle);
    sound->render(out);
    if (sound->setPosition(loaded.handle, 1)) sound->render(out);
  }
  sound->freeAll();
  return 0;
}
