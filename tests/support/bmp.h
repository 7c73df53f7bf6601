// BMP files written by the tests themselves: any header (hostile files claim
// what they like) and plain 24-bit pictures.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace sp::testing {

inline std::string le16(uint32_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
inline std::string le32(uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }

// The file header and the 40-byte info header of an uncompressed BMP whose
// pixel data is pixelBytes long; nothing is checked.
inline std::string bmpHeader(int32_t w, int32_t h, uint16_t bits, uint32_t pixelBytes) {
  return "BM" + le32(54 + pixelBytes) + le32(0) + le32(54) + le32(40) + le32(static_cast<uint32_t>(w)) +
         le32(static_cast<uint32_t>(h)) + le16(1) + le16(bits) + le32(0) + le32(pixelBytes) + le32(2835) +
         le32(2835) + le32(0) + le32(0);
}

// A 24-bit BMP whose pixel (x, y), y down, is rgb(x, y) as 0x00RRGGBB.
inline std::string bmp24(int w, int h, const std::function<uint32_t(int, int)>& rgb) {
  const int rowBytes = (w * 3 + 3) & ~3;
  std::string b = bmpHeader(w, h, 24, static_cast<uint32_t>(rowBytes * h));
  for (int y = h - 1; y >= 0; --y) {  // bottom-up rows
    int n = 0;
    for (int x = 0; x < w; ++x, n += 3) {
      const uint32_t c = rgb(x, y);
      b += static_cast<char>(c & 0xFF);
      b += static_cast<char>((c >> 8) & 0xFF);
      b += static_cast<char>((c >> 16) & 0xFF);
    }
    b.append(static_cast<size_t>(rowBytes - n), '\0');
  }
  return b;
}

inline std::string bmp24(int w, int h, uint32_t rgb) {
  return bmp24(w, h, [rgb](int, int) { return rgb; });
}

}  // namespace sp::testing
