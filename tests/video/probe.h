// Reads a recording back with FFmpeg's demuxer and decoders, for the checks
// of the video tests.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace videotest {

struct Probe {
  std::string error;  // empty when the whole file was read and decoded
  int width = 0, height = 0;
  int rateNum = 0, rateDen = 0;   // the video stream's average frame rate
  double durationSeconds = 0;     // the container's
  std::vector<double> frameTimes;  // seconds, in display order, one per decoded picture
  int sampleRate = 0, channels = 0;
  std::vector<float> left;        // decoded first channel, after any priming the file says to drop
  std::map<int, std::vector<uint32_t>> pictures;  // asked-for pictures as 0x00RRGGBB, by index
};

// Decodes every packet of `path`; keeps the pictures whose display index is in `keep`.
Probe probe(const std::string& path, const std::vector<int>& keep = {});

// Peak signal-to-noise ratio in dB over the RGB channels of two pictures of
// the same size (0x00RRGGBB); 99 when they are equal.
double psnr(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b);

}  // namespace videotest
