// Writes the layer's output (44.1 kHz, 16-bit stereo) to a WAV file, for
// --audio-out and recording. The path is an ordinary Linux path from the
// command line, not a show file.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "common/load_result.h"

namespace audio {

class WavWriter {
 public:
  WavWriter();
  ~WavWriter();  // closes the file (header sizes written), ignoring the outcome
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // Creates or truncates `path`. Every failure from here on names it.
  sp::LoadResult open(const std::string& path);
  // Appends interleaved stereo frames; fails on a write error or when not
  // open. `samples.size()` must be even.
  sp::LoadResult write(std::span<const int16_t> samples);
  // Finishes the file. Succeeds when nothing is open.
  sp::LoadResult close();

  const std::string& path() const { return path_; }  // as given to open
  int64_t framesWritten() const { return frames_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string path_;
  int64_t frames_ = 0;
};

}  // namespace audio
