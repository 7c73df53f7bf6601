// Conversions between the device's pixel formats and A8R8G8B8.
// Narrow channels widen by bit replication (0x1F -> 0xFF); widening to a
// narrow channel rounds to nearest, the store rule of the render targets.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/device/device_types.h"

namespace gfx {

inline uint32_t expand5(uint32_t v) { return (v << 3) | (v >> 2); }
inline uint32_t expand6(uint32_t v) { return (v << 2) | (v >> 4); }
inline uint32_t expand4(uint32_t v) { return (v << 4) | v; }
// 8-bit channel to n bits, rounding to nearest: c * (2^n - 1) / 255.
inline uint32_t narrowRound(uint32_t c, uint32_t maxValue) { return (c * maxValue + 127) / 255; }

inline uint32_t r5g6b5ToArgb(uint16_t p) {
  return 0xFF000000u | expand5(p >> 11) << 16 | expand6((p >> 5) & 0x3F) << 8 | expand5(p & 0x1F);
}

inline uint16_t argbToR5g6b5(uint32_t c) {
  return static_cast<uint16_t>(narrowRound((c >> 16) & 0xFF, 31) << 11 | narrowRound((c >> 8) & 0xFF, 63) << 5 |
                               narrowRound(c & 0xFF, 31));
}

// Reads one pixel of a colour format as A8R8G8B8 (no alpha channel reads 0xFF).
// Depth formats read their raw word.
inline uint32_t pixelToArgb(Format f, const uint8_t* p) {
  uint16_t h;
  uint32_t w;
  switch (f) {
    case Format::A8R8G8B8:
      std::memcpy(&w, p, 4);
      return w;
    case Format::X8R8G8B8:
      std::memcpy(&w, p, 4);
      return w | 0xFF000000u;
    case Format::R5G6B5:
      std::memcpy(&h, p, 2);
      return r5g6b5ToArgb(h);
    case Format::X1R5G5B5:
    case Format::A1R5G5B5:
      std::memcpy(&h, p, 2);
      return ((f == Format::X1R5G5B5 || (h & 0x8000)) ? 0xFF000000u : 0u) | expand5((h >> 10) & 0x1F) << 16 |
             expand5((h >> 5) & 0x1F) << 8 | expand5(h & 0x1F);
    case Format::A4R4G4B4:
      std::memcpy(&h, p, 2);
      return expand4(h >> 12) << 24 | expand4((h >> 8) & 0xF) << 16 | expand4((h >> 4) & 0xF) << 8 |
             expand4(h & 0xF);
    case Format::D24S8:
      std::memcpy(&w, p, 4);
      return w;
    case Format::D16:
      std::memcpy(&h, p, 2);
      return h;
    case Format::Unknown:
      break;
  }
  return 0;
}

// Writes one pixel of a colour format from A8R8G8B8, rounding narrow channels.
inline void argbToPixel(Format f, uint32_t c, uint8_t* p) {
  uint16_t h = 0;
  switch (f) {
    case Format::A8R8G8B8:
    case Format::X8R8G8B8:
    case Format::D24S8:
      std::memcpy(p, &c, 4);
      return;
    case Format::R5G6B5:
      h = argbToR5g6b5(c);
      break;
    case Format::X1R5G5B5:
    case Format::A1R5G5B5:
      h = static_cast<uint16_t>((c >> 31) << 15 | narrowRound((c >> 16) & 0xFF, 31) << 10 |
                                narrowRound((c >> 8) & 0xFF, 31) << 5 | narrowRound(c & 0xFF, 31));
      break;
    case Format::A4R4G4B4:
      h = static_cast<uint16_t>(narrowRound(c >> 24, 15) << 12 | narrowRound((c >> 16) & 0xFF, 15) << 8 |
                                narrowRound((c >> 8) & 0xFF, 15) << 4 | narrowRound(c & 0xFF, 15));
      break;
    case Format::D16:
      h = static_cast<uint16_t>(c);
      break;
    case Format::Unknown:
      return;
  }
  std::memcpy(p, &h, 2);
}

}  // namespace gfx
