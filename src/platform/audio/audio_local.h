// Insides of the sound layer: the decoded sources, the mixer they play in,
// and the part of System that both backends share.
#pragma once

#include <mutex>

#include "common/load_result.h"
#include "platform/audio/audio.h"

namespace audio {

// One decoded piece producing output-rate stereo float frames (-1..1).
class Source {
 public:
  virtual ~Source() = default;
  // Writes up to `frames` frames into `out` (2 floats each); returns how
  // many were written. Fewer than asked means the piece has ended.
  virtual size_t read(float* out, size_t frames) = 0;
  // Seeks to ticks / 20 seconds of the piece; false if it cannot.
  virtual bool seekTicks(int64_t ticks) = 0;
  // Plays `factor` times as fast; false where the piece cannot.
  virtual bool setTempo(double) { return false; }
};

// Builds a source from a whole file in memory; null with `reason` set on
// failure. Never throws.
std::unique_ptr<Source> openModule(std::vector<uint8_t> bytes, std::string& reason);
std::unique_ptr<Source> openStream(std::vector<uint8_t> bytes, std::string& reason);

// The pieces and their play state. Every public call takes the lock, so the
// device thread's mix() and the control thread never see a half-made change.
// Decoding work at load and freeing happen outside the lock.
class Mixer {
 public:
  Handle add(std::unique_ptr<Source> source, bool isModule);
  bool play(Handle h);
  // Streams always; modules only when `module` is set (their own seek).
  bool seekTicks(Handle h, int64_t ticks, bool module = false);
  bool stop(Handle h);
  bool setTempo(Handle h, double factor);
  bool isActive(Handle h) const;
  bool remove(Handle h);
  void clear();
  void setRunning(bool running);

  // Mixes `frames` frames into `out` (interleaved int16 stereo). Silence
  // while not running; pieces advance only while running and playing.
  void mix(int16_t* out, size_t frames);

 private:
  struct Piece {
    Handle handle = 0;
    std::unique_ptr<Source> source;
    bool isModule = false;
    bool playing = false;
    bool ended = false;
  };
  Piece* find(Handle h);
  const Piece* find(Handle h) const;

  mutable std::mutex mutex_;
  std::vector<Piece> pieces_;
  Handle nextHandle_ = 1;
  bool running_ = false;
  std::vector<float> sum_, scratch_;  // mix buffers, frames * 2
};

// The backend-independent part of System.
class MixSystem : public System {
 public:
  uint32_t version() const override { return kVersion; }
  LoadOutcome loadModule(std::vector<uint8_t> bytes) override;
  LoadOutcome loadStream(std::vector<uint8_t> bytes) override;
  bool play(Handle piece) override { return mixer_.play(piece); }
  bool setPosition(Handle piece, int64_t ticks) override { return mixer_.seekTicks(piece, ticks); }
  bool stop(Handle piece) override { return mixer_.stop(piece); }
  bool seekModule(Handle piece, int64_t ticks) override { return mixer_.seekTicks(piece, ticks, true); }
  bool setTempo(Handle piece, double factor) override { return mixer_.setTempo(piece, factor); }
  bool isActive(Handle piece) const override { return mixer_.isActive(piece); }
  void freeAll() override { mixer_.clear(); }
  bool free(Handle piece) override { return mixer_.remove(piece); }

 protected:
  Mixer mixer_;
};

std::unique_ptr<System> makeHeadless();
// Opens the sound device of the build's backend into `system`; fails (no
// file, leaving it null) when no device can be opened.
sp::LoadResult makeDevice(std::unique_ptr<System>& system);

}  // namespace audio
