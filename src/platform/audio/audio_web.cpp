// The browser build's sound device: none yet. The show plays silent with the
// usual one warning; headless output and --audio-out work as on the desktop.
#include "platform/audio/audio_local.h"

namespace audio {

sp::LoadResult makeDevice(std::unique_ptr<System>& system) {
  system.reset();
  return sp::LoadResult::failure("", "the browser build has no sound output");
}

}  // namespace audio
