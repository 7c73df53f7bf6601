// The sound layer: one output at 44 100 Hz, 16-bit stereo, mixing tracker
// modules (libopenmpt) and sample streams (libsndfile) that the music player
// loads, starts, positions and frees. It stands in for the old sound library
// and offers the same few operations; the player only calls it.
//
// Two backends, chosen by create():
// - Device: an SDL audio device mixes on SDL's own audio thread.
// - Headless: no device is opened; the mix advances only when render() pulls
//   it, so tests and an audio file writer get the exact samples for any
//   number of ticks, deterministically.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/ticks.h"

namespace audio {

// Version word the layer reports: major in bits 16..23, so 0x80000 is 0.8,
// the version the show was written against.
inline constexpr uint32_t kVersion = 0x80000;

inline constexpr int kRate = 44100;       // output frames per second
inline constexpr int kChannels = 2;       // interleaved left, right
using sp::kTicksPerSecond;
inline constexpr int kFramesPerTick = kRate / kTicksPerSecond;               // 2205
inline constexpr int kBytesPerTick = kFramesPerTick * kChannels * 2;          // 8820

// A loaded piece. 0 is "none"; a System never hands out the same value twice,
// so a handle kept after freeAll() is simply unknown (calls on it fail).
using Handle = uint32_t;

struct LoadOutcome {
  Handle handle = 0;
  std::string reason;  // why it failed: short, lower-case; empty on success
  bool ok() const { return handle != 0; }
};

// The output's own count of time. `frames` were handed to the output by
// the steady-clock instant `atNanoseconds`; the last `latencyFrames` of them
// were not heard yet then (the device's buffer, as the backend knows it).
struct PlayedPosition {
  int64_t frames = 0;         // output frames mixed since the layer was made
  int64_t latencyFrames = 0;  // of those, still to be heard at atNanoseconds
  int64_t atNanoseconds = 0;  // std::chrono::steady_clock; 0: no device clock (headless)
};

// Seconds of output heard at steady-clock time nowNanoseconds: the count
// less the latency, carried on at the nominal rate since it was taken, but
// never past what was mixed (an output that stalls stops the count).
double heardSeconds(const PlayedPosition& p, int64_t nowNanoseconds);

// All calls come from one control thread (the show's main thread); the
// device backend mixes on its own thread, which the layer guards itself.
class System {
 public:
  virtual ~System() = default;

  // kVersion for every backend of this layer.
  virtual uint32_t version() const = 0;

  // Decodes a tracker module (any format libopenmpt reads: MOD, S3M, XM, IT,
  // MTM, ...) with volume ramping on and no looping: it plays once and then
  // stays silent. The piece starts stopped, at its beginning.
  virtual LoadOutcome loadModule(std::vector<uint8_t> bytes) = 0;

  // Opens a sample stream (MP3, WAV, OGG, FLAC, ... as libsndfile reads them)
  // kept in memory, converted to the output rate and channel layout. Seeks
  // land on the exact sample of the file. Starts stopped at its first sample.
  virtual LoadOutcome loadStream(std::vector<uint8_t> bytes) = 0;

  // Lets the output run (nothing is heard before). Idempotent; true unless
  // the device could not be started.
  virtual bool start() = 0;

  // Starts a loaded piece from where it stands. False for an unknown handle.
  virtual bool play(Handle piece) = 0;

  // Puts a stream at ticks / 20 seconds of its own time, whatever its sample
  // rate (frame = ticks * rate / 20, rounded down). False for a module, an
  // unknown handle, negative ticks or a position past the end (the stream
  // then plays nothing more).
  virtual bool setPosition(Handle piece, int64_t ticks) = 0;

  // The three calls below serve author's mode; a layer without them (a test's
  // stand-in) answers false.
  //
  // Stops a piece where it stands; play() resumes it there. False for an
  // unknown handle.
  virtual bool stop(Handle) { return false; }

  // Puts a module at ticks / 20 seconds of its song (libopenmpt's seek).
  // False for a stream, an unknown handle or negative ticks.
  virtual bool seekModule(Handle, int64_t) { return false; }

  // Plays a module `factor` times as fast (libopenmpt's tempo factor; 1 is
  // normal). False for a stream, an unknown handle or a factor outside
  // 0 < factor <= 4.
  virtual bool setTempo(Handle, double) { return false; }

  // Whether a piece is playing and has not run out.
  virtual bool isActive(Handle piece) const = 0;

  // Stops and frees every piece; the output stays usable for new loads.
  virtual void freeAll() = 0;
  // Stops and frees one piece; false for an unknown handle.
  virtual bool free(Handle piece) = 0;

  // Shows a message box owned by no window (device backend); the headless
  // backend shows nothing.
  virtual void alert(std::string_view caption, std::string_view text) = 0;

  // Headless only: mixes the next out.size() / 2 frames (interleaved stereo
  // int16) and advances every playing piece by that much. Returns false and
  // leaves `out` alone on the device backend, whose thread owns the clock,
  // or when out.size() is odd.
  virtual bool render(std::span<int16_t> out) = 0;

  // True when a real sound device is open.
  virtual bool hasDevice() const = 0;

  // How far the output has got, for a clock that follows the sound.
  virtual PlayedPosition playedPosition() const = 0;
};

enum class Output { Device, Headless };

struct Created {
  std::unique_ptr<System> system;  // never null
  // Non-empty when a device was asked for but none could be opened: the
  // layer then runs headless (the show plays silently). The caller prints
  // it once; create() itself prints nothing.
  std::string warning;
};

// Makes the layer. Headless never touches SDL's audio.
Created create(Output output);

// A view of `base` for one show: it loads, plays and positions through
// base, but its freeAll() frees only the pieces loaded through it, and so
// does its destruction. Two shows built side by side (the one playing and
// the one being loaded in its place) each take their own view, so loading
// or dropping one never silences the other. `base` must outlive the view.
std::unique_ptr<System> makeScope(System& base);

}  // namespace audio
