/*
 * Holds the loaded pieces and sums the playing ones into 16-bit stereo. Control calls change a
 * piece under the mutex, and mix() keeps that mutex for its whole block, so a change lands between
 * blocks and never inside one. Whether a piece sounds depends on the mixer running and on the
 * piece's own playing and ended flags.
 */
#include <algorithm>
#include <cmath>

#include "platform/audio/audio_local.h"

namespace audio {

namespace {

int16_t toSample(float v) {
  // NaN from a hostile float stream becomes silence rather than garbage.
  if (!(v == v)) return 0;
  const float scaled = std::nearbyint(v * 32768.0f);
  // Clamping must come before the cast, as an out-of-range float has no defined int16_t value: 0.5
  // gives 16384, while 1.0 scales to 32768 and is held at 32767.
  return static_cast<int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

}  // namespace

Handle Mixer::add(std::unique_ptr<Source> source, bool isModule) {
  std::lock_guard lock(mutex_);
  Piece p;
  p.handle = nextHandle_++;
  // 0 means no piece, so the counter steps over it when it wraps.
  if (nextHandle_ == 0) nextHandle_ = 1;
  p.source = std::move(source);
  p.isModule = isModule;
  pieces_.push_back(std::move(p));
  return pieces_.back().handle;
}

Mixer::Piece* Mixer::find(Handle h) {
  for (auto& p : pieces_)
    if (p.handle == h) return &p;
  return nullptr;
}

const Mixer::Piece* Mixer::find(Handle h) const {
  for (const auto& p : pieces_)
    if (p.handle == h) return &p;
  return nullptr;
}

bool Mixer::play(Handle h) {
  std::lock_guard lock(mutex_);
  Piece* p = find(h);
  if (!p) return false;
  // ended is left as it is: a piece that ran out stays silent until a seek succeeds.
  p->playing = true;
  return true;
}

bool Mixer::seekTicks(Handle h, int64_t ticks, bool module) {
  std::lock_guard lock(mutex_);
  Piece* p = find(h);
  if (!p || p->isModule != module || ticks < 0) return false;
  const bool ok = p->source->seekTicks(ticks);
  // A successful seek revives a finished piece; a failed one silences it. playing is untouched.
  p->ended = !ok;
  return ok;
}

bool Mixer::stop(Handle h) {
  std::lock_guard lock(mutex_);
  Piece* p = find(h);
  if (!p) return false;
  p->playing = false;
  return true;
}

bool Mixer::setTempo(Handle h, double factor) {
  std::lock_guard lock(mutex_);
  Piece* p = find(h);
  // Written as a negated range so that a NaN factor is refused too.
  if (!p || !p->isModule || !(factor > 0 && factor <= 4)) return false;
  return p->source->setTempo(factor);
}

bool Mixer::isActive(Handle h) const {
  std::lock_guard lock(mutex_);
  const Piece* p = find(h);
  return p && p->playing && !p->ended;
}

bool Mixer::remove(Handle h) {
  std::unique_ptr<Source> gone;
  {
    std::lock_guard lock(mutex_);
    const auto it = std::find_if(pieces_.begin(), pieces_.end(), [h](const Piece& p) { return p.handle == h; });
    if (it == pieces_.end()) return false;
    gone = std::move(it->source);
    pieces_.erase(it);
  }
  return true;  // the decoder goes here, off the lock
}

void Mixer::clear() {
  std::vector<Piece> gone;
  {
    std::lock_guard lock(mutex_);
    gone.swap(pieces_);
  }
  // Decoders are torn down here, off the lock, so the device thread never waits on it.
}

void Mixer::setRunning(bool running) {
  std::lock_guard lock(mutex_);
  running_ = running;
}

void Mixer::mix(int16_t* out, size_t frames) {
  std::lock_guard lock(mutex_);
  const size_t n = frames * kChannels;
  if (sum_.size() < n) {
    sum_.resize(n);
    scratch_.resize(n);
  }
  std::fill(sum_.begin(), sum_.begin() + static_cast<ptrdiff_t>(n), 0.0f);
  if (running_) {
    for (auto& p : pieces_) {
      // A skipped piece is not read, so it keeps its place.
      if (!p.playing || p.ended) continue;
      const size_t got = std::min(p.source->read(scratch_.data(), frames), frames);
      for (size_t i = 0; i < got * kChannels; ++i) sum_[i] += scratch_[i];
      // The frames of a short read are already in the sum, so the tail is heard before the piece
      // is dropped.
      if (got < frames) p.ended = true;
    }
  }
  // Clipping happens once, on the total: two pieces at 0.75 sum to 1.5 and give 32767. When not
  // running, the zeroed sum writes silence.
  for (size_t i = 0; i < n; ++i) out[i] = toSample(sum_[i]);
}

}  // namespace audio
