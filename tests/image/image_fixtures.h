// Picture files made by the tests themselves: encoders for PNG and JPEG
// (through the same libraries the loader uses), hand-written BMP and TGA, and
// a temporary folder to put them in.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace sp::testing {

// ARGB pixels, row-major.
struct Pixels {
  uint32_t width = 0, height = 0;
  std::vector<uint32_t> argb;
  uint32_t at(uint32_t x, uint32_t y) const { return argb[static_cast<size_t>(y) * width + x]; }
};

// Each pixel from f(x, y).
template <typename F>
Pixels makePixels(uint32_t w, uint32_t h, F f) {
  Pixels p{w, h, std::vector<uint32_t>(static_cast<size_t>(w) * h)};
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) p.argb[static_cast<size_t>(y) * w + x] = f(x, y);
  return p;
}

std::vector<uint8_t> encodePng(const Pixels& p, bool alpha);
// Other PNG layouts: grey (from the red channel), 16-bit RGBA, a palette of
// the distinct colours with a tRNS chunk for their alpha, Adam7 interlaced RGBA.
enum class PngLayout { Grey, Rgba16, Palette, Interlaced };
std::vector<uint8_t> encodePngLayout(const Pixels& p, PngLayout layout);
std::vector<uint8_t> encodeJpeg(const Pixels& p, int quality = 100);
// bpp 24 or 32 (32 keeps alpha with a BITFIELDS header), bottom-up rows.
std::vector<uint8_t> encodeBmp(const Pixels& p, int bpp);
// bpp 24 or 32, optionally run-length encoded, top-down rows.
std::vector<uint8_t> encodeTga(const Pixels& p, int bpp, bool rle);

// Patches the size in a PNG's IHDR (and its CRC).
void setPngSize(std::vector<uint8_t>& png, uint32_t width, uint32_t height);
// Patches the size in a baseline JPEG's SOF0 marker.
void setJpegSize(std::vector<uint8_t>& jpeg, uint16_t width, uint16_t height);

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // Writes `bytes` to dir/name (name relative, '/'-separated); returns the full path.
  std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace sp::testing
