// The picture layer's fused span: affine, one diffuse colour, bilinear,
// colour modulated and blended in one pass; the kernel is shared with the
// AVX2 twins.
#pragma once

#include "platform/device/raster_spans.h"

namespace gfx::raster {

#if SP_RASTER_SSE2
// The picture layer in one pass: affine, one diffuse colour, bilinear,
// colour modulated, blended SRCALPHA/INVSRCALPHA or SRCALPHA/ONE straight
// into a 32-bit target. Same formulas as the split path; the kernel holds
// the per-pixel steps that every variant of the span shares.
template <int T, bool Additive, Combine A, bool Wrap>
struct PictureKernel {
  const uint32_t* texels;
  int64_t pitch;
  int tw, th;
  uint32_t orMask;
  __m128i diffuse;  // two pixels' worth of the flat colour in 16-bit lanes
  __m128i alphaX;   // ORed into X8R8G8B8 targets, whose X byte reads as 255

  PictureKernel(const DrawSetup& s, const Triangle& t)
      : texels(s.texels), pitch(s.texPitch), tw(s.texWidth), th(s.texHeight), orMask(s.texOrMask),
        diffuse(_mm_unpacklo_epi64(widen(t.flatDiffuse), widen(t.flatDiffuse))),
        alphaX(_mm_set1_epi32(T == 1 ? static_cast<int>(0xFF000000u) : 0)) {}

  int ix(int64_t i) const { return Wrap ? wrapIndex(i, tw) : clampIndex(i, tw); }
  int iy(int64_t j) const { return Wrap ? wrapIndex(j, th) : clampIndex(j, th); }
  uint32_t texel(int x, int yy) const { return texels[yy * pitch + x] | orMask; }

  // The bilinear texel at plane values (vs, vt), in the low four 16-bit lanes.
  __m128i sample(int64_t vs, int64_t vt) const {
    const int64_t s16 = affineTexCoord(vs), t16 = affineTexCoord(vt);
    const int64_t si = s16 >> 16, ti = t16 >> 16;
    const auto fx = static_cast<uint32_t>(s16 >> 8 & 0xFF), fy = static_cast<uint32_t>(t16 >> 8 & 0xFF);
    if (static_cast<uint64_t>(si) < static_cast<uint64_t>(tw - 1) && static_cast<uint64_t>(ti) < static_cast<uint64_t>(th - 1))
      return bilinearBlock(texels + ti * pitch + si, pitch, orMask, fx, fy);
    const int x0i = ix(si), x1i = ix(si + 1), y0i = iy(ti), y1i = iy(ti + 1);
    return bilinearx(texel(x0i, y0i), texel(x1i, y0i), texel(x0i, y1i), texel(x1i, y1i), fx, fy);
  }

  // Stage 0 on two pixels in 16-bit lanes.
  __m128i source(__m128i tex) const {
    const __m128i rgbLanes = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
    const __m128i rgb = mul8x(tex, diffuse);
    return A == Combine::Modulate
               ? rgb
               : _mm_or_si128(_mm_and_si128(rgb, rgbLanes), _mm_andnot_si128(rgbLanes, pick<A>(tex, diffuse)));
  }

  // Stage 0, then the blend, on two pixels in 16-bit lanes; packed bytes out.
  __m128i shadeBlend(__m128i tex, __m128i dst) const {
    const __m128i full = _mm_set1_epi16(255), bias = _mm_set1_epi16(127), zero = _mm_setzero_si128();
    const __m128i src = source(tex);
    const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(src, 0xFF), 0xFF);
    if constexpr (Additive) {
      return _mm_packus_epi16(_mm_add_epi16(dst, mul8x(src, a)), zero);  // packus saturates at 255
    } else {
      return _mm_packus_epi16(
          div255x(_mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(src, a), _mm_mullo_epi16(dst, _mm_sub_epi16(full, a))), bias)),
          zero);
    }
  }

  // What a kept picture holds per pixel: the source colour, or for an
  // additive layer what it adds (mul8 of each channel by the alpha).
  uint32_t pixelKept(int64_t vs, int64_t vt) const {
    const __m128i src = source(sample(vs, vt));
    if constexpr (Additive) return narrow(mul8x(src, _mm_shufflelo_epi16(src, 0xFF)));
    return narrow(src);
  }

  void pixel(uint8_t* p, int64_t vs, int64_t vt) const {
    const __m128i dst =
        _mm_unpacklo_epi8(_mm_or_si128(_mm_cvtsi32_si128(static_cast<int>(load32(p))), alphaX), _mm_setzero_si128());
    store32(p, static_cast<uint32_t>(_mm_cvtsi128_si32(shadeBlend(sample(vs, vt), dst))));
  }
};

template <int T, bool Additive, Combine A, bool Wrap>
void pictureSpan(const DrawSetup& s, const Triangle& t, int y, int x0, int n) {
  const PictureKernel<T, Additive, A, Wrap> k(s, t);
  int64_t vs = planeAt(t.plane[kS], t.ox, t.oy, x0, y), vt = planeAt(t.plane[kT], t.ox, t.oy, x0, y);
  const int64_t ds = t.plane[kS].dx, dt = t.plane[kT].dx;
  uint8_t* row = drawRow(*s.target, static_cast<uint32_t>(y)) + static_cast<size_t>(x0) * 4;
  int i = 0;
  for (; i + 2 <= n; i += 2) {
    const __m128i a = k.sample(vs, vt);
    const __m128i b = k.sample(vs + ds, vt + dt);
    vs += 2 * ds;
    vt += 2 * dt;
    uint8_t* p = row + static_cast<size_t>(i) * 4;
    const __m128i dst =
        _mm_unpacklo_epi8(_mm_or_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), k.alphaX), _mm_setzero_si128());
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), k.shadeBlend(_mm_unpacklo_epi64(a, b), dst));
  }
  if (i < n) k.pixel(row + static_cast<size_t>(i) * 4, vs, vt);
}
#endif

}  // namespace gfx::raster
