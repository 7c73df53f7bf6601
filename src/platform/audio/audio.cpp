/*
 * Opens file bytes as a source and hands it to the mixer for a handle, picks the backend, and
 * turns a played position into seconds. A failed open leaves the handle 0 with the reason filled
 * in.
 */
#include <algorithm>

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

double heardSeconds(const PlayedPosition& p, int64_t nowNanoseconds) {
  double since = 0;
  if (p.atNanoseconds != 0 && nowNanoseconds > p.atNanoseconds)
    since = static_cast<double>(nowNanoseconds - p.atNanoseconds) * 1e-9 * kRate;
  const double latency = static_cast<double>(std::max<int64_t>(0, p.latencyFrames));
  // With 44100 frames, latency 2048 and 10 ms gone by, since is 441 and the result is 42493 /
  // 44100, about 0.964 s.
  return (static_cast<double>(p.frames) - latency + std::min(since, latency)) / kRate;
}

Created create(Output output) {
  Created c;
  if (output == Output::Device) {
    const sp::LoadResult opened = makeDevice(c.system);
    if (opened) return c;
    c.warning = "no audio output (" + opened.message() + "): the show plays without sound";
  }
  // Reached for a headless request and for a device that failed, so system is set either way.
  c.system = makeHeadless();
  return c;
}

}  // namespace audio
