#include "platform/audio/audio_local.h"

namespace audio {

LoadOutcome MixSystem::loadModule(std::vector<uint8_t> bytes) {
  LoadOutcome out;
  auto source = openModule(std::move(bytes), out.reason);
  if (source) out.handle = mixer_.add(std::move(source), true);
  return out;
}

LoadOutcome MixSystem::loadStream(std::vector<uint8_t> bytes) {
  LoadOutcome out;
  auto source = openStream(std::move(bytes), out.reason);
  if (source) out.handle = mixer_.add(std::move(source), false);
  return out;
}

Created create(Output output) {
  Created c;
  if (output == Output::Device) {
    std::string error;
    c.system = makeSdl(error);
    if (c.system) return c;
    c.warning = "no audio output (" + error + "): the show plays without sound";
  }
  c.system = makeHeadless();
  return c;
}

}  // namespace audio
