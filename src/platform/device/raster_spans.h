// What the span functions share: the SIMD switches, byte access, the SSE2
// forms of the 8-bit helpers of raster_local.h, the row solver and the
// tables the fast walker picks from. Spans are split by kind, one file
// each: depth (raster_spans_depth.cpp), shading (raster_spans_shade.h),
// blend and store (raster_spans_blend.cpp), the fused picture layer
// (raster_spans_picture.h) and their AVX2 twins (raster_spans_avx2.inc).
// Their results must equal the reference walker's byte for byte (tested on
// random triangles), so every formula is one of the helpers in
// raster_local.h, only hoisted and stepped.
#pragma once

#include <array>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#define SP_RASTER_SSE2 1
#else
#define SP_RASTER_SSE2 0
#endif
// AVX2 span functions are compiled for their own targets and chosen at run
// time (DrawSetup::simd), so the build needs no AVX2 switch.
#if SP_RASTER_SSE2 && defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define SP_RASTER_AVX2 1
#else
#define SP_RASTER_AVX2 0
#endif

#include "platform/device/raster_local.h"
#include "platform/device/raster_span_index.h"

namespace gfx::raster {


// The covered pixels of consecutive rows from y on, solved from the edge
// functions without a division per row: each edge's floorDiv(-row, |dx|)
// (its last uncovered x) is stepped as quotient and remainder.
class RowSpans {
 public:
  RowSpans(const Triangle& t, int y, int cx0, int cx1) : ox_(t.ox), cx0_(cx0), cx1_(cx1) {
    for (int i = 0; i < 3; ++i) {
      const Plane& e = t.edge[i];
      Edge& d = edges_[i];
      d.row = e.c + static_cast<int64_t>(y - t.oy) * e.dy;  // at x = ox
      d.dy = e.dy;
      d.sign = e.dx > 0 ? 1 : e.dx < 0 ? -1 : 0;
      if (d.sign == 0) continue;
      d.den = e.dx > 0 ? e.dx : -e.dx;
      d.q = floorDiv(-d.row, d.den);
      d.r = -d.row - d.q * d.den;
      d.dq = floorDiv(-e.dy, d.den);
      d.dr = -e.dy - d.dq * d.den;
    }
  }
  // The current row's covered pixels within [cx0, cx1): [x0, x1). False when none.
  bool span(int& x0, int& x1) const {
    int64_t lo = cx0_, hi = static_cast<int64_t>(cx1_) - 1;
    for (const Edge& d : edges_) {
      if (d.sign > 0) {
        lo = std::max(lo, ox_ + d.q + 1);
      } else if (d.sign < 0) {
        hi = std::min(hi, ox_ - d.q - 1);
      } else if (d.row <= 0) {
        return false;
      }
    }
    if (lo > hi) return false;
    x0 = static_cast<int>(lo);
    x1 = static_cast<int>(hi + 1);
    return true;
  }
  void next() {
    for (Edge& d : edges_) {
      d.row += d.dy;
      if (d.sign == 0) continue;
      d.q += d.dq;
      d.r += d.dr;
      if (d.r >= d.den) {
        d.r -= d.den;
        ++d.q;
      }
    }
  }

 private:
  struct Edge {
    int64_t row = 0, dy = 0;
    int sign = 0;
    int64_t den = 1, q = 0, r = 0, dq = 0, dr = 0;  // -row = q * den + r, 0 <= r < den
  };
  int64_t ox_;
  int cx0_, cx1_;
  Edge edges_[3];
};

inline uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline uint16_t load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline void store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline void store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

#if SP_RASTER_SSE2
// One ARGB pixel as four 16-bit lanes (B, G, R, A) in the low half.
inline __m128i widen(uint32_t c) { return _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(c)), _mm_setzero_si128()); }
inline uint32_t narrow(__m128i v) { return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(v, v))); }
// div255 per 16-bit lane, exact for x < 65535: ((x + 1) * 257) >> 16 is the
// same number (checked for every x by the tests), in one multiply.
inline __m128i div255x(__m128i x) { return _mm_mulhi_epu16(_mm_add_epi16(x, _mm_set1_epi16(1)), _mm_set1_epi16(257)); }
inline __m128i mul8x(__m128i a, __m128i b) { return div255x(_mm_add_epi16(_mm_mullo_epi16(a, b), _mm_set1_epi16(127))); }
// bilinear() of raster_local.h, in two exact stages: rows first, then columns.
inline __m128i bilinearx(uint32_t t00, uint32_t t10, uint32_t t01, uint32_t t11, uint32_t fx, uint32_t fy) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i left = _mm_unpacklo_epi8(
      _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(t00)), _mm_cvtsi32_si128(static_cast<int>(t01))), zero);
  const __m128i right = _mm_unpacklo_epi8(
      _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(t10)), _mm_cvtsi32_si128(static_cast<int>(t11))), zero);
  // Lanes 0-3: top row, 4-7: bottom row; each c0*(256-fx) + c1*fx <= 65280.
  const __m128i h = _mm_add_epi16(_mm_mullo_epi16(left, _mm_set1_epi16(static_cast<int16_t>(256 - fx))),
                                  _mm_mullo_epi16(right, _mm_set1_epi16(static_cast<int16_t>(fx))));
  const auto wy0 = static_cast<int16_t>(256 - fy), wy1 = static_cast<int16_t>(fy);
  const __m128i wy = _mm_set_epi16(wy1, wy1, wy1, wy1, wy0, wy0, wy0, wy0);
  const __m128i lo = _mm_mullo_epi16(h, wy), hi = _mm_mulhi_epu16(h, wy);
  __m128i sum = _mm_add_epi32(_mm_unpacklo_epi16(lo, hi), _mm_unpackhi_epi16(lo, hi));
  sum = _mm_srli_epi32(_mm_add_epi32(sum, _mm_set1_epi32(32768)), 16);
  return _mm_packs_epi32(sum, zero);
}
// bilinear() for a 2 x 2 block inside the texture: top row pair at p, bottom
// row pair a pitch later. Columns first with madd, then rows with madd on
// values offset by -32768 (the weights sum to 256, so the offset is exact).
inline __m128i bilinearBlock(const uint32_t* p, int64_t pitch, uint32_t orMask, uint32_t fx, uint32_t fy) {
  const __m128i zero = _mm_setzero_si128(), orv = _mm_set1_epi32(static_cast<int>(orMask));
  const __m128i top = _mm_or_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), orv);
  const __m128i bottom = _mm_or_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + pitch)), orv);
  const __m128i pairs = _mm_unpacklo_epi8(top, bottom);  // (t00,t01) per channel, then (t10,t11)
  const __m128i wy = _mm_set1_epi32(static_cast<int>((256 - fy) | fy << 16));
  const __m128i left = _mm_madd_epi16(_mm_unpacklo_epi8(pairs, zero), wy);   // 4 x 32: column x
  const __m128i right = _mm_madd_epi16(_mm_unpackhi_epi8(pairs, zero), wy);  // column x + 1
  const __m128i off = _mm_set1_epi32(32768);
  const __m128i packed = _mm_packs_epi32(_mm_sub_epi32(left, off), _mm_sub_epi32(right, off));
  const __m128i inter = _mm_unpacklo_epi16(packed, _mm_unpackhi_epi64(packed, packed));
  const __m128i wx = _mm_set1_epi32(static_cast<int>((256 - fx) | fx << 16));
  const __m128i sum = _mm_add_epi32(_mm_madd_epi16(inter, wx), _mm_set1_epi32((32768 << 8) + 32768));
  return _mm_packs_epi32(_mm_srli_epi32(sum, 16), zero);
}
#endif

// A texture stage's colour or alpha result from the texture's value t and the
// diffuse d: one channel (uint32_t, 0..255) or the 16-bit lanes of widen().
template <Combine K, class V>
inline V pick(V t, V d) {
  if constexpr (K == Combine::Texture) {
    return t;
  } else if constexpr (K == Combine::Modulate) {
    if constexpr (std::is_same_v<V, uint32_t>) {
      return mul8(t, d);
    } else {
      return mul8x(t, d);
    }
  } else {
    return d;
  }
}


// ---------------------------------------------------------------- tables

// Depth: [D16][write: 0 none, 1 at once, 2 after the alpha test].
extern const std::array<std::array<DepthSpanFn, 3>, 2> kDepthSpans;
extern const std::array<ShadeSpanFn, PlainShadeIndex::kSize> kPlainShade;
extern const std::array<ShadeSpanFn, TexShadeIndex::kSize> kTexShade;
extern const std::array<BlendSpanFn, BlendIndex::kSize> kBlend;
extern const std::array<BlendSpanFn, 3> kStore;  // [target]
#if SP_RASTER_SSE2
extern const std::array<FusedSpanFn, PictureIndex::kSize> kPicture;
#endif

#if SP_RASTER_AVX2
// The AVX2 span functions a draw may take, for one target.
struct SimdSpans {
  std::array<ShadeSpanFn, PerspShadeIndex::kSize> persp;
  std::array<FusedSpanFn, PictureIndex::kSize> picture;
  std::array<ShadeSpanFn, PictureShadeIndex::kSize> pictureShade;
  BlendSpanFn kept[2][2];       // [target][additive]
  ShadeSpanFn plainGouraud[2];  // [fog]
  ShadeSpanFn plainFlatFog;
  DepthSpanFn depth24[3];  // [write]
  BlendSpanFn store[2];    // [target]
};
namespace avx2 {
extern const SimdSpans kSpans;
}
namespace avx512 {
extern const SimdSpans kSpans;  // with the AVX-512 encodings and 512-bit forms
}
#endif

}  // namespace gfx::raster
