// Depth spans: the test (and write) of a row's pixels against the depth
// buffer, giving the range of pixels that passed. The AVX2 forms finish
// their rows with these.
#pragma once

#include "platform/device/raster_spans.h"

namespace gfx::raster {

// Write: 0 none, 1 at once, 2 later (after the alpha test; z kept in zq).
template <bool D16, int Write>
PassedRange depthSpan(const DrawSetup& s, const Triangle& t, int y, int x0, int n, uint8_t* mask, uint32_t* zq) {
  int64_t v = planeAt(t.plane[kZ], t.ox, t.oy, x0, y);
  const int64_t dv = t.plane[kZ].dx;
  constexpr int bpp = D16 ? 2 : 4;
  uint8_t* row = drawRow(*s.depthSurface, static_cast<uint32_t>(y)) + static_cast<size_t>(x0) * bpp;
  const uint32_t cmp = s.depthMask, maxValue = s.depthMax;
  PassedRange passed;
  for (int i = 0; i < n; ++i, v += dv) {
    const uint32_t z = affineDepth(v, maxValue);
    uint8_t* p = row + static_cast<size_t>(i) * bpp;
    const uint32_t word = D16 ? load16(p) : load32(p);
    const bool pass = comparePasses(cmp, z, D16 ? word : word >> 8);
    mask[i] = pass;
    addPassed(passed, i, pass);
    if constexpr (Write == 1) {
      if (pass) {
        if constexpr (D16) {
          store16(p, static_cast<uint16_t>(z));
        } else {
          store32(p, z << 8 | (word & 0xFF));
        }
      }
    } else if constexpr (Write == 2) {
      zq[i] = z;
    }
  }
  return passed;
}

}  // namespace gfx::raster
