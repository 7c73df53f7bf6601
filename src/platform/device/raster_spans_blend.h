// Blend and store spans: a row of shaded colours written into the target
// through the blend factors (or stored), with SSE2 forms of the picture
// layer's two blends, which the AVX2 forms finish their rows with.
#pragma once

#include "platform/device/pixel_format.h"
#include "platform/device/raster_spans.h"

namespace gfx::raster {

// Target: 0 A8R8G8B8, 1 X8R8G8B8, 2 R5G6B5.
template <int T>
inline uint32_t loadTarget(const uint8_t* p) {
  if constexpr (T == 2) {
    return r5g6b5ToArgb(load16(p));
  } else if constexpr (T == 1) {
    // The unused byte reads as alpha 255, so whatever an earlier blend or store left there cannot
    // reach the destination-alpha factors or the sums.
    return load32(p) | 0xFF000000u;
  } else {
    return load32(p);
  }
}
template <int T>
inline void storeTarget(uint8_t* p, uint32_t c) {
  if constexpr (T == 2) {
    store16(p, argbToR5g6b5(c));
  } else {
    store32(p, c);
  }
}

// A factor for one channel, 0..255, where 255 stands for one. F is a template argument, so a
// single return remains per instantiation. For the alpha channel the caller's sc and dc are
// already the two alphas, so the colour factors need no special case.
template <uint32_t F>
inline uint32_t factorOf(uint32_t sc, uint32_t sa, uint32_t dc, uint32_t dA) {
  if constexpr (F == kBlendZero) return 0;
  if constexpr (F == kBlendOne) return 255;
  if constexpr (F == kBlendSrcColor) return sc;
  if constexpr (F == kBlendInvSrcColor) return 255 - sc;
  if constexpr (F == kBlendSrcAlpha) return sa;
  if constexpr (F == kBlendInvSrcAlpha) return 255 - sa;
  if constexpr (F == kBlendDestAlpha) return dA;
  if constexpr (F == kBlendInvDestAlpha) return 255 - dA;
  if constexpr (F == kBlendDestColor) return dc;
  if constexpr (F == kBlendInvDestColor) return 255 - dc;
  // A factor value outside the list acts as one.
  return 255;
}

// The general form for any factor pair, one channel at a time. src and mask are indexed from the
// span's start, so entry 0 belongs to column x0. The target pixel is read once before the channel
// loop, so every channel sees the old dA.
template <int T, uint32_t SF, uint32_t DF>
void blendSpan(const DrawSetup& s, int y, int x0, int n, const uint32_t* src, const uint8_t* mask) {
  constexpr int bpp = T == 2 ? 2 : 4;
  uint8_t* row = drawRow(*s.target, static_cast<uint32_t>(y)) + static_cast<size_t>(x0) * bpp;
  for (int i = 0; i < n; ++i) {
    if (!mask[i]) continue;
    uint8_t* p = row + static_cast<size_t>(i) * bpp;
    const uint32_t c = src[i], d = loadTarget<T>(p);
    const uint32_t sa = c >> 24, dA = d >> 24;
    uint32_t out = 0;
    for (int sh = 0; sh < 32; sh += 8) {
      const uint32_t sc = c >> sh & 0xFF, dc = d >> sh & 0xFF;
      out |= blend8(sc, factorOf<SF>(sc, sa, dc, dA), dc, factorOf<DF>(sc, sa, dc, dA)) << sh;
    }
    storeTarget<T>(p, out);
  }
}

// True only when all four bytes are exactly 1, the value depthSpan writes for a pass. It reads
// four bytes, so callers check i + 4 <= n first.
inline bool fourPass(const uint8_t* mask) {
  uint32_t m;
  std::memcpy(&m, mask, 4);
  return m == 0x01010101u;
}

// The picture layer's blend on 32-bit targets: four pixels at a time where
// all four pass, else two channels per word.
template <int T>
void blendSrcAlphaInvSrcAlpha(const DrawSetup& s, int y, int x0, int n, const uint32_t* src, const uint8_t* mask) {
  uint8_t* row = drawRow(*s.target, static_cast<uint32_t>(y)) + static_cast<size_t>(x0) * 4;
  int i = 0;
#if SP_RASTER_SSE2
  const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255), alphaX = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  for (; i + 4 <= n; i += 4) {
    // A mixed group is blended pixel by pixel and the loop goes on, so later full groups still
    // take the wide path.
    if (!fourPass(mask + i)) {
      for (int k = i; k < i + 4; ++k) {
        if (!mask[k]) continue;
        const __m128i sv = widen(src[k]);
        const __m128i dv = widen(loadTarget<T>(row + static_cast<size_t>(k) * 4));
        // Copies lane 3, the alpha, over all four lanes, so alpha is itself weighted by alpha like
        // the colours.
        const __m128i a = _mm_shufflelo_epi16(sv, 0xFF);
        store32(row + static_cast<size_t>(k) * 4,
                narrow(div255x(_mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(sv, a), _mm_mullo_epi16(dv, _mm_sub_epi16(full, a))),
                                             _mm_set1_epi16(127)))));
      }
      continue;
    }
    uint8_t* p = row + static_cast<size_t>(i) * 4;
    const __m128i s4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    __m128i d4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Does for four pixels what loadTarget does for one on X8R8G8B8; without it the wide and
    // single paths would differ in the top byte.
    if constexpr (T == 1) d4 = _mm_or_si128(d4, alphaX);
    __m128i res[2];
    for (int h = 0; h < 2; ++h) {
      const __m128i sv = h ? _mm_unpackhi_epi8(s4, zero) : _mm_unpacklo_epi8(s4, zero);
      const __m128i dv = h ? _mm_unpackhi_epi8(d4, zero) : _mm_unpacklo_epi8(d4, zero);
      const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(sv, 0xFF), 0xFF);
      // The products and their sum are unsigned and at most 65152, so 16-bit lanes hold them and
      // div255x stays exact. With source 200, target 100 and alpha 128: 25600 + 12700 + 127 =
      // 38427, giving 150.
      res[h] = div255x(_mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(sv, a), _mm_mullo_epi16(dv, _mm_sub_epi16(full, a))),
                                     _mm_set1_epi16(127)));
    }
    // Writes all 16 bytes, which is allowed only because all four pixels passed.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(res[0], res[1]));
  }
#endif
  for (; i < n; ++i) {
    if (!mask[i]) continue;
    uint8_t* p = row + static_cast<size_t>(i) * 4;
    const uint32_t c = src[i], d = loadTarget<T>(p);
    const uint32_t a = c >> 24, ia = 255 - a;
    // Each 16-bit lane holds sc*a + dc*(255-a) + 127 <= 65152: div255 per lane.
    uint32_t rb = (c & 0x00FF00FF) * a + (d & 0x00FF00FF) * ia + 0x007F007F;
    uint32_t ag = (c >> 8 & 0x00FF00FF) * a + (d >> 8 & 0x00FF00FF) * ia + 0x007F007F;
    // Each lane becomes (x + 1 + (x >> 8)) >> 8. At the top, 65152 + 1 + 254 = 65407, which still
    // fits 16 bits and gives 255.
    rb = ((rb + 0x00010001 + (rb >> 8 & 0x00FF00FF)) >> 8) & 0x00FF00FF;
    ag = ((ag + 0x00010001 + (ag >> 8 & 0x00FF00FF)) >> 8) & 0x00FF00FF;
    storeTarget<T>(p, rb | ag << 8);
  }
}

// The additive layer: src * As + dst, which is dst + mul8(src, As) saturated.
template <int T>
void blendSrcAlphaOne(const DrawSetup& s, int y, int x0, int n, const uint32_t* src, const uint8_t* mask) {
  uint8_t* row = drawRow(*s.target, static_cast<uint32_t>(y)) + static_cast<size_t>(x0) * 4;
  int i = 0;
#if SP_RASTER_SSE2
  const __m128i zero = _mm_setzero_si128(), alphaX = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  for (; i + 4 <= n; i += 4) {
    // Unlike the blend above, the first group that is not all passed ends the wide loop; the loop
    // below then finishes the row from i.
    if (!fourPass(mask + i)) break;
    uint8_t* p = row + static_cast<size_t>(i) * 4;
    const __m128i s4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    __m128i d4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if constexpr (T == 1) d4 = _mm_or_si128(d4, alphaX);
    const __m128i lo = _mm_unpacklo_epi8(s4, zero), hi = _mm_unpackhi_epi8(s4, zero);
    const __m128i alo = _mm_shufflehi_epi16(_mm_shufflelo_epi16(lo, 0xFF), 0xFF);
    const __m128i ahi = _mm_shufflehi_epi16(_mm_shufflelo_epi16(hi, 0xFF), 0xFF);
    const __m128i add = _mm_packus_epi16(mul8x(lo, alo), mul8x(hi, ahi));
    // The saturating byte add is the clamp to 255 that the single-pixel loop does with std::min.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_adds_epu8(d4, add));
  }
#endif
  for (; i < n; ++i) {
    if (!mask[i]) continue;
    uint8_t* p = row + static_cast<size_t>(i) * 4;
    const uint32_t c = src[i], d = loadTarget<T>(p), a = c >> 24;
    uint32_t out = 0;
    // For source 200, alpha 128 and target 180, mul8 gives 100 and the sum 280 is held at 255, so
    // no channel spills into the next.
    for (int sh = 0; sh < 32; sh += 8) out |= std::min<uint32_t>(255, (d >> sh & 0xFF) + mul8(c >> sh & 0xFF, a)) << sh;
    storeTarget<T>(p, out);
  }
}

// Writes the shaded colour without reading the target; pixels whose mask is 0 keep their old
// value.
template <int T>
void storeSpan(const DrawSetup& s, int y, int x0, int n, const uint32_t* src, const uint8_t* mask) {
  constexpr int bpp = T == 2 ? 2 : 4;
  uint8_t* row = drawRow(*s.target, static_cast<uint32_t>(y)) + static_cast<size_t>(x0) * bpp;
  for (int i = 0; i < n; ++i)
    if (mask[i]) storeTarget<T>(row + static_cast<size_t>(i) * bpp, src[i]);
}

}  // namespace gfx::raster
