#include "platform/audio/recorder.h"

#include <algorithm>
#include <cmath>

namespace audio {

sp::LoadResult Recorder::advanceTo(double ticks) {
  if (!(ticks >= 0)) return sp::LoadResult::success();
  // The small bias keeps a clock summed from fractional steps (1/3 + 1/3 +
  // 1/3) from landing one frame short of a whole tick.
  const int64_t due = static_cast<int64_t>(std::floor(ticks * kFramesPerTick + 1e-6));
  constexpr int64_t kChunk = 4096;  // frames per pull
  while (written_ < due) {
    const int64_t n = std::min(kChunk, due - written_);
    buffer_.resize(static_cast<size_t>(n) * kChannels);
    if (!sound_.render(buffer_)) return sp::LoadResult::failure(out_.path(), "cannot pull the sound mix");
    if (sp::LoadResult r = out_.write(buffer_); !r) return r;
    written_ += n;
  }
  return sp::LoadResult::success();
}

}  // namespace audio
