// Offline audio for --audio-out: pulls a headless layer's mix in step with
// the show's frame clock and appends it to a WAV file, so the file holds
// exactly what the show played, lined up with its frames.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/audio/wav_writer.h"

namespace audio {

class Recorder {
 public:
  // `sound` must be headless (its mix is pulled here); both must outlive
  // the recorder. The recording starts at clock 0.
  Recorder(System& sound, WavWriter& out) : sound_(sound), out_(out) {}

  // Renders and writes every output frame up to the clock `ticks` (1/20 s
  // since the recording began): floor(ticks * 2205) frames in all. Call it
  // each frame before the timeline changes the music, so a piece started at
  // clock t begins at output frame floor(t * 2205). A clock that goes back
  // writes nothing. Fails, naming the file, when the layer cannot be pulled
  // or writing failed.
  sp::LoadResult advanceTo(double ticks);

  int64_t framesWritten() const { return written_; }

 private:
  System& sound_;
  WavWriter& out_;
  int64_t written_ = 0;
  std::vector<int16_t> buffer_;
};

}  // namespace audio
