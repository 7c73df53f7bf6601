// Writes the layer's output (44.1 kHz, 16-bit stereo) to a WAV file, for
// --audio-out and recording. The path is an ordinary Linux path from the
// command line, not a show file.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace audio {

class WavWriter {
 public:
  WavWriter();
  ~WavWriter();  // closes the file (header sizes written)
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // Creates or truncates `path`. False with a short reason in error().
  bool open(const std::string& path);
  // Appends interleaved stereo frames; false on a write error or when not
  // open. `samples.size()` must be even.
  bool write(std::span<const int16_t> samples);
  // Finishes the file; false if that failed. Also done by the destructor.
  bool close();

  const std::string& error() const { return error_; }
  int64_t framesWritten() const { return frames_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string error_;
  int64_t frames_ = 0;
};

}  // namespace audio
