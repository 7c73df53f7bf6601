// The fast walker: rows solved from the edge functions, and one specialised
// span function per state combination, chosen once per draw from tables of
// template instances. Its results must equal the reference walker's byte for
// byte (tested on random triangles), so every formula here is one of the
// helpers in raster_local.h, only hoisted and stepped.
#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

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

#include "platform/device/pixel_format.h"
#include "platform/device/raster_local.h"

namespace gfx::raster {
namespace {

int64_t floorDiv(int64_t a, int64_t b) {  // b > 0
  const int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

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

// ---------------------------------------------------------------- depth

// Write: 0 none, 1 at once, 2 later (after the alpha test; z kept in zq).
template <bool D16, int Write>
PassedRange depthSpan(const DrawSetup& s, const Triangle& t, int y, int x0, int n, uint8_t* mask, uint32_t* zq) {
  int64_t v = planeAt(t.plane[kZ], t.ox, t.oy, x0, y);
  const int64_t dv = t.plane[kZ].dx;
  constexpr int bpp = D16 ? 2 : 4;
  uint8_t* row = s.depthSurface->drawRow(static_cast<uint32_t>(y)) + static_cast<size_t>(x0) * bpp;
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

void deferredDepthWrite(const DrawSetup& s, int y, int x0, int n, const uint8_t* mask, const uint32_t* zq) {
  const bool d16 = s.depthFormat == Format::D16;
  const int bpp = d16 ? 2 : 4;
  uint8_t* row = s.depthSurface->drawRow(static_cast<uint32_t>(y)) + static_cast<size_t>(x0) * bpp;
  for (int i = 0; i < n; ++i) {
    if (!mask[i]) continue;
    uint8_t* p = row + static_cast<size_t>(i) * bpp;
    if (d16) {
      store16(p, static_cast<uint16_t>(zq[i]));
    } else {
      store32(p, zq[i] << 8 | (load32(p) & 0xFF));
    }
  }
}

// ---------------------------------------------------------------- shading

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
// Untextured affine Gouraud span with SSE2: planes stepped in 64-bit lanes.
// affineChannel() is floor((v + 2^23) / 2^24) clamped to 0..255; with v
// known to lie within +-2^46 on the span, adding 2^47 makes the shift a
// logical one and the clamp falls out of the saturating packs. False (and
// nothing written) when a plane leaves that range: the caller steps in int64.
template <bool Fog>
bool gouraudSpan(const Triangle& t, int n, int64_t va, int64_t vr, int64_t vg, int64_t vb, int64_t vf, __m128i fogWide,
                 __m128i rgbLanes, uint32_t* out) {
  const int64_t limit = int64_t{1} << 46;
  const int planes[5] = {kA, kR, kG, kB, kF};
  const int64_t starts[5] = {va, vr, vg, vb, vf};
  for (int k = 0; k < (Fog ? 5 : 4); ++k) {
    const int64_t end = starts[k] + static_cast<int64_t>(n - 1) * t.plane[planes[k]].dx;
    if (starts[k] < -limit || starts[k] > limit || end < -limit || end > limit) return false;
  }
  const int64_t bias = (int64_t{1} << 23) + (int64_t{1} << 47);
  __m128i bg = _mm_set_epi64x(vg + bias, vb + bias), ra = _mm_set_epi64x(va + bias, vr + bias);
  const __m128i dbg = _mm_set_epi64x(t.plane[kG].dx, t.plane[kB].dx), dra = _mm_set_epi64x(t.plane[kA].dx, t.plane[kR].dx);
  int64_t f = vf + bias;
  const int64_t df = t.plane[kF].dx;
  const __m128i unbias = _mm_set1_epi32(1 << 23), zero = _mm_setzero_si128(), full = _mm_set1_epi16(255);
  for (int i = 0; i < n; ++i) {
    const __m128i lo = _mm_shuffle_epi32(_mm_srli_epi64(bg, 24), 0x08);  // B, G in the low dwords
    const __m128i hi = _mm_shuffle_epi32(_mm_srli_epi64(ra, 24), 0x08);  // R, A
    const __m128i c32 = _mm_sub_epi32(_mm_unpacklo_epi64(lo, hi), unbias);
    __m128i c16 = _mm_packs_epi32(c32, zero);
    if constexpr (Fog) {
      c16 = _mm_min_epi16(_mm_max_epi16(c16, zero), full);
      const int64_t fv = (f >> 24) - (int64_t{1} << 23);
      const auto fc = static_cast<int16_t>(fv < 0 ? 0 : fv > 255 ? 255 : fv);
      const __m128i fw = _mm_set1_epi16(fc);
      const __m128i fogged = div255x(_mm_add_epi16(
          _mm_add_epi16(_mm_mullo_epi16(c16, fw), _mm_mullo_epi16(fogWide, _mm_sub_epi16(full, fw))), _mm_set1_epi16(127)));
      c16 = _mm_or_si128(_mm_and_si128(fogged, rgbLanes), _mm_andnot_si128(rgbLanes, c16));
      f += df;
    }
    out[i] = narrow(c16);
    bg = _mm_add_epi64(bg, dbg);
    ra = _mm_add_epi64(ra, dra);
  }
  return true;
}

template <Combine K>
inline __m128i pickx(__m128i t, __m128i d) {
  if constexpr (K == Combine::Texture) {
    return t;
  } else if constexpr (K == Combine::Modulate) {
    return mul8x(t, d);
  } else {
    return d;
  }
}
#endif

template <Combine K>
inline uint32_t pick(uint32_t t, uint32_t d) {
  if constexpr (K == Combine::Texture) {
    return t;
  } else if constexpr (K == Combine::Modulate) {
    return mul8(t, d);
  } else {
    return d;
  }
}

// Tex: 0 none, 1 point, 2 linear.
template <bool Persp, bool Gouraud, int Tex, bool Wrap, Combine C, Combine A, bool Fog>
void shadeSpan(const DrawSetup& s, const Triangle& t, int y, int x0, int n, uint32_t* out) {
  constexpr bool kNeedR = Persp && (Gouraud || Tex != 0 || Fog);
  auto start = [&](int i) { return planeAt(t.plane[i], t.ox, t.oy, x0, y); };
  int64_t va = 0, vr = 0, vg = 0, vb = 0, vf = 0, vs = 0, vt = 0, vq = 0;
  int64_t da = 0, dr = 0, dg = 0, db = 0, df = 0, ds = 0, dt = 0, dq = 0;
  if constexpr (Gouraud) {
    va = start(kA), vr = start(kR), vg = start(kG), vb = start(kB);
    da = t.plane[kA].dx, dr = t.plane[kR].dx, dg = t.plane[kG].dx, db = t.plane[kB].dx;
  }
  if constexpr (Fog) vf = start(kF), df = t.plane[kF].dx;
  if constexpr (Tex != 0) {
    vs = start(kS), vt = start(kT);
    ds = t.plane[kS].dx, dt = t.plane[kT].dx;
  }
  if constexpr (kNeedR) vq = start(kQ), dq = t.plane[kQ].dx;
  const uint32_t flat = t.flatDiffuse;
  const uint32_t* texels = s.texels;
  const int64_t pitch = s.texPitch;
  const int tw = s.texWidth, th = s.texHeight;
  const uint32_t orMask = s.texOrMask;
  const uint32_t fogR = s.fogColour >> 16 & 0xFF, fogG = s.fogColour >> 8 & 0xFF, fogB = s.fogColour & 0xFF;

#if SP_RASTER_SSE2
  const __m128i flatWide = widen(flat), fogWide = widen(s.fogColour);
  const __m128i rgbLanes = _mm_set_epi16(0, 0, 0, 0, 0, -1, -1, -1);
#endif
#if SP_RASTER_SSE2
  if constexpr (Tex == 0 && !Persp && Gouraud) {
    if (gouraudSpan<Fog>(t, n, va, vr, vg, vb, vf, fogWide, rgbLanes, out)) return;
  }
#endif
  auto ix = [&](int64_t i) { return Wrap ? wrapIndex(i, tw) : clampIndex(i, tw); };
  auto iy = [&](int64_t j) { return Wrap ? wrapIndex(j, th) : clampIndex(j, th); };
  auto texel = [&](int x, int yy) { return texels[yy * pitch + x] | orMask; };

  for (int i = 0; i < n; ++i) {
    [[maybe_unused]] double r = 0;
    if constexpr (kNeedR) r = perspRecip(vq);
    uint32_t dA, dR, dG, dB;
    if constexpr (Gouraud) {
      if constexpr (Persp) {
        dA = perspChannel(va, r), dR = perspChannel(vr, r), dG = perspChannel(vg, r), dB = perspChannel(vb, r);
      } else {
        dA = affineChannel(va), dR = affineChannel(vr), dG = affineChannel(vg), dB = affineChannel(vb);
      }
    } else {
      dA = flat >> 24, dR = flat >> 16 & 0xFF, dG = flat >> 8 & 0xFF, dB = flat & 0xFF;
    }
    uint32_t tx = 0;
#if SP_RASTER_SSE2
    __m128i texWide = _mm_setzero_si128();
#endif
    if constexpr (Tex != 0) {
      int64_t s16, t16;
      if constexpr (Persp) {
        s16 = perspTexCoord(vs, r), t16 = perspTexCoord(vt, r);
      } else {
        s16 = affineTexCoord(vs), t16 = affineTexCoord(vt);
      }
      if constexpr (Tex == 1) {
        tx = texel(ix((s16 + 32768) >> 16), iy((t16 + 32768) >> 16));
#if SP_RASTER_SSE2
        texWide = widen(tx);
#endif
      } else {
        const int64_t si = s16 >> 16, ti = t16 >> 16;
        const auto fx = static_cast<uint32_t>(s16 >> 8 & 0xFF), fy = static_cast<uint32_t>(t16 >> 8 & 0xFF);
#if SP_RASTER_SSE2
        if (static_cast<uint64_t>(si) < static_cast<uint64_t>(tw - 1) &&
            static_cast<uint64_t>(ti) < static_cast<uint64_t>(th - 1)) {
          texWide = bilinearBlock(texels + ti * pitch + si, pitch, orMask, fx, fy);
        } else {
          const int x0i = ix(si), x1i = ix(si + 1), y0i = iy(ti), y1i = iy(ti + 1);
          texWide = bilinearx(texel(x0i, y0i), texel(x1i, y0i), texel(x0i, y1i), texel(x1i, y1i), fx, fy);
        }
#else
        const int x0i = ix(si), x1i = ix(si + 1), y0i = iy(ti), y1i = iy(ti + 1);
        tx = bilinear(texel(x0i, y0i), texel(x1i, y0i), texel(x0i, y1i), texel(x1i, y1i), fx, fy);
#endif
      }
    }
    [[maybe_unused]] uint32_t f = 0;
    if constexpr (Fog) {
      if constexpr (Persp) {
        f = perspChannel(vf, r);
      } else {
        f = affineChannel(vf);
      }
    }
#if SP_RASTER_SSE2
    if constexpr (Tex != 0) {
      const __m128i dv = Gouraud ? widen(dA << 24 | dR << 16 | dG << 8 | dB) : flatWide;
      const __m128i tv = texWide;
      const __m128i rgb = pickx<C>(tv, dv);
      __m128i o = C == A ? rgb : _mm_or_si128(_mm_and_si128(rgb, rgbLanes), _mm_andnot_si128(rgbLanes, pickx<A>(tv, dv)));
      if constexpr (Fog) {
        const __m128i fv = _mm_set1_epi16(static_cast<int16_t>(f));
        const __m128i fogged = div255x(_mm_add_epi16(
            _mm_add_epi16(_mm_mullo_epi16(o, fv), _mm_mullo_epi16(fogWide, _mm_sub_epi16(_mm_set1_epi16(255), fv))),
            _mm_set1_epi16(127)));
        o = _mm_or_si128(_mm_and_si128(fogged, rgbLanes), _mm_andnot_si128(rgbLanes, o));
      }
      out[i] = narrow(o);
    } else
#endif
    {
      uint32_t oA = pick<A>(tx >> 24, dA), oR = pick<C>(tx >> 16 & 0xFF, dR), oG = pick<C>(tx >> 8 & 0xFF, dG),
               oB = pick<C>(tx & 0xFF, dB);
      if constexpr (Fog) oR = fog8(oR, fogR, f), oG = fog8(oG, fogG, f), oB = fog8(oB, fogB, f);
      out[i] = oA << 24 | oR << 16 | oG << 8 | oB;
    }
    if constexpr (Gouraud) va += da, vr += dr, vg += dg, vb += db;
    if constexpr (Fog) vf += df;
    if constexpr (Tex != 0) vs += ds, vt += dt;
    if constexpr (kNeedR) vq += dq;
  }
}

// Untextured: [persp][gouraud][fog].
template <size_t I>
constexpr ShadeSpanFn plainShade() {
  return &shadeSpan<(I >> 2 & 1) != 0, (I >> 1 & 1) != 0, 0, false, Combine::Diffuse, Combine::Diffuse, (I & 1) != 0>;
}
// Textured: ((((((persp*2 + gouraud)*2 + linear)*2 + wrap)*3 + colour)*3 + alpha)*2 + fog).
template <size_t I>
constexpr ShadeSpanFn texShade() {
  constexpr bool fog = I % 2 != 0;
  constexpr auto alpha = static_cast<Combine>(I / 2 % 3);
  constexpr auto colour = static_cast<Combine>(I / 6 % 3);
  constexpr bool wrap = I / 18 % 2 != 0;
  constexpr int tex = 1 + static_cast<int>(I / 36 % 2);
  constexpr bool gouraud = I / 72 % 2 != 0;
  constexpr bool persp = I / 144 % 2 != 0;
  return &shadeSpan<persp, gouraud, tex, wrap, colour, alpha, fog>;
}
template <size_t... I>
constexpr std::array<ShadeSpanFn, sizeof...(I)> plainTable(std::index_sequence<I...>) {
  return {plainShade<I>()...};
}
template <size_t... I>
constexpr std::array<ShadeSpanFn, sizeof...(I)> texTable(std::index_sequence<I...>) {
  return {texShade<I>()...};
}
constexpr auto kPlainShade = plainTable(std::make_index_sequence<8>());
constexpr auto kTexShade = texTable(std::make_index_sequence<288>());

// ---------------------------------------------------------------- blend and store

// Target: 0 A8R8G8B8, 1 X8R8G8B8, 2 R5G6B5.
template <int T>
inline uint32_t loadTarget(const uint8_t* p) {
  if constexpr (T == 2) {
    return r5g6b5ToArgb(load16(p));
  } else if constexpr (T == 1) {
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
  return 255;
}

template <int T, uint32_t SF, uint32_t DF>
void blendSpan(const DrawSetup& s, int y, int x0, int n, const uint32_t* src, const uint8_t* mask) {
  constexpr int bpp = T == 2 ? 2 : 4;
  uint8_t* row = s.target->drawRow(static_cast<uint32_t>(y)) + static_cast<size_t>(x0) * bpp;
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

inline bool fourPass(const uint8_t* mask) {
  uint32_t m;
  std::memcpy(&m, mask, 4);
  return m == 0x01010101u;
}

// The picture layer's blend on 32-bit targets: four pixels at a time where
// all four pass, else two channels per word.
template <int T>
void blendSrcAlphaInvSrcAlpha(const DrawSetup& s, int y, int x0, int n, const uint32_t* src, const uint8_t* mask) {
  uint8_t* row = s.target->drawRow(static_cast<uint32_t>(y)) + static_cast<size_t>(x0) * 4;
  int i = 0;
#if SP_RASTER_SSE2
  const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255), alphaX = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  for (; i + 4 <= n; i += 4) {
    if (!fourPass(mask + i)) {
      for (int k = i; k < i + 4; ++k) {
        if (!mask[k]) continue;
        const __m128i sv = widen(src[k]);
        const __m128i dv = widen(loadTarget<T>(row + static_cast<size_t>(k) * 4));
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
    if constexpr (T == 1) d4 = _mm_or_si128(d4, alphaX);
    __m128i res[2];
    for (int h = 0; h < 2; ++h) {
      const __m128i sv = h ? _mm_unpackhi_epi8(s4, zero) : _mm_unpacklo_epi8(s4, zero);
      const __m128i dv = h ? _mm_unpackhi_epi8(d4, zero) : _mm_unpacklo_epi8(d4, zero);
      const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(sv, 0xFF), 0xFF);
      res[h] = div255x(_mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(sv, a), _mm_mullo_epi16(dv, _mm_sub_epi16(full, a))),
                                     _mm_set1_epi16(127)));
    }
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
    rb = ((rb + 0x00010001 + (rb >> 8 & 0x00FF00FF)) >> 8) & 0x00FF00FF;
    ag = ((ag + 0x00010001 + (ag >> 8 & 0x00FF00FF)) >> 8) & 0x00FF00FF;
    storeTarget<T>(p, rb | ag << 8);
  }
}

// The additive layer: src * As + dst, which is dst + mul8(src, As) saturated.
template <int T>
void blendSrcAlphaOne(const DrawSetup& s, int y, int x0, int n, const uint32_t* src, const uint8_t* mask) {
  uint8_t* row = s.target->drawRow(static_cast<uint32_t>(y)) + static_cast<size_t>(x0) * 4;
  int i = 0;
#if SP_RASTER_SSE2
  const __m128i zero = _mm_setzero_si128(), alphaX = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  for (; i + 4 <= n; i += 4) {
    if (!fourPass(mask + i)) break;
    uint8_t* p = row + static_cast<size_t>(i) * 4;
    const __m128i s4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    __m128i d4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if constexpr (T == 1) d4 = _mm_or_si128(d4, alphaX);
    const __m128i lo = _mm_unpacklo_epi8(s4, zero), hi = _mm_unpackhi_epi8(s4, zero);
    const __m128i alo = _mm_shufflehi_epi16(_mm_shufflelo_epi16(lo, 0xFF), 0xFF);
    const __m128i ahi = _mm_shufflehi_epi16(_mm_shufflelo_epi16(hi, 0xFF), 0xFF);
    const __m128i add = _mm_packus_epi16(mul8x(lo, alo), mul8x(hi, ahi));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_adds_epu8(d4, add));
  }
#endif
  for (; i < n; ++i) {
    if (!mask[i]) continue;
    uint8_t* p = row + static_cast<size_t>(i) * 4;
    const uint32_t c = src[i], d = loadTarget<T>(p), a = c >> 24;
    uint32_t out = 0;
    for (int sh = 0; sh < 32; sh += 8) out |= std::min<uint32_t>(255, (d >> sh & 0xFF) + mul8(c >> sh & 0xFF, a)) << sh;
    storeTarget<T>(p, out);
  }
}

template <int T>
void storeSpan(const DrawSetup& s, int y, int x0, int n, const uint32_t* src, const uint8_t* mask) {
  constexpr int bpp = T == 2 ? 2 : 4;
  uint8_t* row = s.target->drawRow(static_cast<uint32_t>(y)) + static_cast<size_t>(x0) * bpp;
  for (int i = 0; i < n; ++i)
    if (mask[i]) storeTarget<T>(row + static_cast<size_t>(i) * bpp, src[i]);
}

template <size_t I>
constexpr BlendSpanFn blendAt() {
  constexpr int t = static_cast<int>(I / 100);
  constexpr uint32_t sf = static_cast<uint32_t>(I / 10 % 10) + 1, df = static_cast<uint32_t>(I % 10) + 1;
  if constexpr (t != 2 && sf == kBlendSrcAlpha && df == kBlendInvSrcAlpha) {
    return &blendSrcAlphaInvSrcAlpha<t>;
  } else if constexpr (t != 2 && sf == kBlendSrcAlpha && df == kBlendOne) {
    return &blendSrcAlphaOne<t>;
  } else {
    return &blendSpan<t, sf, df>;
  }
}
template <size_t... I>
constexpr std::array<BlendSpanFn, sizeof...(I)> blendTable(std::index_sequence<I...>) {
  return {blendAt<I>()...};
}
constexpr auto kBlend = blendTable(std::make_index_sequence<300>());
constexpr std::array<BlendSpanFn, 3> kStore = {&storeSpan<0>, &storeSpan<1>, &storeSpan<2>};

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
               : _mm_or_si128(_mm_and_si128(rgb, rgbLanes), _mm_andnot_si128(rgbLanes, pickx<A>(tex, diffuse)));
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
  uint8_t* row = s.target->drawRow(static_cast<uint32_t>(y)) + static_cast<size_t>(x0) * 4;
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

#if SP_RASTER_AVX2
// Kept colours are read once per draw from a buffer far larger than the
// caches, and the hardware prefetcher falls behind their stream (and the
// target rows'): the kept blends ask for both this far ahead (2 KiB), which
// halved their time at 1080p.
inline void prefetchAhead(const void* p) {
  constexpr int kAhead = 2048;
  // As an integer: the address may lie past the buffer, and is never read.
  _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(p) + kAhead), _MM_HINT_T0);
}

// A triangle's next row mostly covers the same columns: depth spans ask for
// the buffer's row below while they work on this one.
inline void prefetchBelow(const void* p, int64_t pitch) {
  _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(p) + static_cast<uintptr_t>(pitch)), _MM_HINT_T0);
}

// The AVX2 span functions a draw may take, for one target.
struct SimdSpans {
  std::array<ShadeSpanFn, 72> persp;        // (((gouraud * 2 + wrap) * 3 + colour) * 3 + alpha) * 2 + fog
  std::array<FusedSpanFn, 24> picture;      // ((target * 2 + additive) * 3 + alpha) * 2 + wrap
  std::array<ShadeSpanFn, 12> pictureShade; // (additive * 3 + alpha) * 2 + wrap
  BlendSpanFn kept[2][2];                   // [target][additive]
  ShadeSpanFn plainGouraud[2];              // [fog]
  ShadeSpanFn plainFlatFog;
  DepthSpanFn depth24[3];  // [write]
  BlendSpanFn store[2];    // [target]
};
namespace avx2 {
#define SP_SIMD_TARGET "avx2"
#define SP_SIMD_WIDE 0
#include "platform/device/raster_spans_avx2.inc"
#undef SP_SIMD_TARGET
#undef SP_SIMD_WIDE
}  // namespace avx2
namespace avx512 {
#define SP_SIMD_TARGET "avx2,avx512f,avx512vl,avx512bw,avx512dq"
#define SP_SIMD_WIDE 1  // some spans have 512-bit forms
// GCC's 512-bit intrinsics start from a self-initialised "undefined" vector,
// which its flow analysis takes for a read of an uninitialised one.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include "platform/device/raster_spans_avx2.inc"
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#undef SP_SIMD_TARGET
#undef SP_SIMD_WIDE
}  // namespace avx512
#endif

template <size_t I>
constexpr FusedSpanFn pictureAt() {
  // (((target * 2 + additive) * 3 + alpha) * 2 + wrap)
  return &pictureSpan<static_cast<int>(I / 12), I / 6 % 2 != 0, static_cast<Combine>(I / 2 % 3), I % 2 != 0>;
}
template <size_t... I>
constexpr std::array<FusedSpanFn, sizeof...(I)> pictureTable(std::index_sequence<I...>) {
  return {pictureAt<I>()...};
}
constexpr auto kPicture = pictureTable(std::make_index_sequence<24>());
#endif

}  // namespace

Simd cpuSimd() {
#if SP_RASTER_AVX2
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512dq"))
    return Simd::Avx512;
  if (__builtin_cpu_supports("avx2")) return Simd::Avx2;
#endif
  return Simd::Sse2;
}

bool prepareFast(const DrawSetup& s, bool persp, bool gouraud, TexFilter filter, FastPipeline& out) {
  int target;
  switch (s.targetFormat) {
    case Format::A8R8G8B8: target = 0; break;
    case Format::X8R8G8B8: target = 1; break;
    case Format::R5G6B5: target = 2; break;
    default: return false;
  }
  if (s.colour.kind == Combine::Other || s.alpha.kind == Combine::Other) return false;
  out = FastPipeline{};
#if SP_RASTER_AVX2
  const SimdSpans* simd = s.simd == Simd::Avx512 ? &avx512::kSpans : s.simd == Simd::Avx2 ? &avx2::kSpans : nullptr;
#endif
#if SP_RASTER_SSE2
  if (!persp && !gouraud && filter == TexFilter::Linear && s.usesTexture && s.wrapU == s.wrapV && target != 2 &&
      s.colour.kind == Combine::Modulate && !s.fog && !s.depth && !s.alphaTest && s.blend &&
      s.srcBlend == kBlendSrcAlpha && (s.dstBlend == kBlendInvSrcAlpha || s.dstBlend == kBlendOne)) {
    const size_t i = ((static_cast<size_t>(target) * 2 + (s.dstBlend == kBlendOne)) * 3 +
                      static_cast<size_t>(s.alpha.kind)) * 2 + s.wrapU;
    // The same colours alone (for keeping) and their blend.
    out.keepShade = kTexShade[((2 + s.wrapU) * 3 + static_cast<size_t>(Combine::Modulate)) * 3 * 2 +
                              static_cast<size_t>(s.alpha.kind) * 2];
    out.keptBlend = kBlend[static_cast<size_t>(target) * 100 + (kBlendSrcAlpha - 1) * 10 + (s.dstBlend - 1)];
    // Blended layers' clear areas are long runs of alpha 0. Black in
    // additive layers is scattered: skipping its short runs broke the
    // memory streams and cost more than it saved.
    out.keptQuiet = s.dstBlend == kBlendInvSrcAlpha ? 0xFF000000u : 0u;
#if SP_RASTER_AVX2
    out.fused = simd ? simd->picture[i] : kPicture[i];
    if (simd) {
      const bool additive = s.dstBlend == kBlendOne;
      out.keepShade = simd->pictureShade[(additive * 3 + static_cast<size_t>(s.alpha.kind)) * 2 + s.wrapU];
      out.keptBlend = simd->kept[target][additive];
    }
#else
    out.fused = kPicture[i];
#endif
    return true;
  }
#endif
  if (s.usesTexture) {
    if (s.wrapU != s.wrapV) return false;
    const size_t i = (((((static_cast<size_t>(persp) * 2 + gouraud) * 2 + (filter == TexFilter::Linear)) * 2 +
                        s.wrapU) * 3 + static_cast<size_t>(s.colour.kind)) * 3 +
                      static_cast<size_t>(s.alpha.kind)) * 2 + s.fog;
    out.shade = kTexShade[i];
#if SP_RASTER_AVX2
    const auto pow2 = [](int v) { return v > 0 && (v & (v - 1)) == 0; };
    if (simd && persp && filter == TexFilter::Linear && (!s.wrapU || (pow2(s.texWidth) && pow2(s.texHeight))) &&
        static_cast<int64_t>(s.texPitch) * s.texHeight < (int64_t{1} << 31)) {
      out.shade = simd->persp[(((static_cast<size_t>(gouraud) * 2 + s.wrapU) * 3 + static_cast<size_t>(s.colour.kind)) * 3 +
                              static_cast<size_t>(s.alpha.kind)) * 2 + s.fog];
    }
#endif
  } else {
    out.shade = kPlainShade[(static_cast<size_t>(persp) * 2 + gouraud) * 2 + s.fog];
#if SP_RASTER_AVX2
    if (simd && !persp && gouraud) out.shade = simd->plainGouraud[s.fog];
    if (simd && !persp && !gouraud && s.fog) out.shade = simd->plainFlatFog;
#endif
  }
  if (s.depth) {
    const int write = !s.depthWrite ? 0 : s.alphaTest ? 2 : 1;
    const bool d16 = s.depthFormat == Format::D16;
    static constexpr DepthSpanFn kDepth[2][3] = {
        {&depthSpan<false, 0>, &depthSpan<false, 1>, &depthSpan<false, 2>},
        {&depthSpan<true, 0>, &depthSpan<true, 1>, &depthSpan<true, 2>}};
    out.depth = kDepth[d16][write];
#if SP_RASTER_AVX2
    if (simd && !d16) out.depth = simd->depth24[write];
#endif
    out.deferDepthWrite = write == 2;
  }
  out.blend = s.blend ? kBlend[static_cast<size_t>(target) * 100 + (s.srcBlend - 1) * 10 + (s.dstBlend - 1)]
                      : kStore[static_cast<size_t>(target)];
#if SP_RASTER_AVX2
  if (simd && !s.blend && target != 2) out.blend = simd->store[target];
#endif
  return true;
}

uint32_t spanStarts(const Triangle& t, int width, uint32_t first, std::vector<uint32_t>& starts) {
  starts.assign(static_cast<size_t>(t.by1 - t.by0), first);
  const int cx0 = std::max(t.bx0, 0), cx1 = std::min(t.bx1, width);
  uint32_t next = first;
  RowSpans rows(t, t.by0, cx0, cx1);
  for (int y = t.by0; y < t.by1; ++y, rows.next()) {
    next = (next + kKeptChunk - 1) / kKeptChunk * kKeptChunk;
    starts[static_cast<size_t>(y - t.by0)] = next;
    int x0, x1;
    if (rows.span(x0, x1)) next += static_cast<uint32_t>(x1 - x0);
  }
  return next - first;
}

void keptTriangle(const FastPipeline& p, const DrawSetup& s, const Triangle& t, const ClipRect& clip,
                  const uint32_t* starts, uint32_t* kept, uint8_t* segments, bool shade, SpanScratch& scratch) {
  const int y0 = std::max(t.by0, clip.y0), y1 = std::min(t.by1, clip.y1);
  const int cx0 = std::max(t.bx0, clip.x0), cx1 = std::min(t.bx1, clip.x1);
  constexpr int kChunk = static_cast<int>(kKeptChunk);
  // Quiet gaps shorter than this many chunks are blended through: a new run
  // starts with cache misses the streaming prefetch would have hidden.
  constexpr int kMinGap = 4;
  constexpr uint8_t kBusy = 0x80, kLength = 0x7F;
  RowSpans rows(t, y0, cx0, cx1);
  for (int y = y0; y < y1; ++y, rows.next()) {
    int x0, x1;
    if (!rows.span(x0, x1)) continue;
    const int n = x1 - x0;
    const uint32_t first = starts[y - t.by0];
    uint32_t* colours = kept + first;
    if (shade) p.keepShade(s, t, y, x0, n, colours);
    if (!p.keptQuiet) {
      p.keptBlend(s, y, x0, n, colours, scratch.ones.data());
      continue;
    }
    const int chunks = (n + kChunk - 1) / kChunk;
    uint8_t* flags = segments + first / kKeptChunk;
    if (shade) {
      for (int k = 0; k < chunks; ++k) {
        uint32_t any = 0;
        for (int i = k * kChunk, e = std::min(n, i + kChunk); i < e; ++i) any |= colours[i];
        flags[k] = (any & p.keptQuiet) != 0;
      }
      for (int k = 0, last = -1; k < chunks; ++k) {
        if (!flags[k]) continue;
        if (last >= 0 && k - last - 1 < kMinGap) std::fill(flags + last + 1, flags + k, uint8_t{1});
        last = k;
      }
      for (int k = 0; k < chunks;) {
        const uint8_t like = flags[k];
        int e = k + 1;
        while (e < chunks && e - k < kLength && flags[e] == like) ++e;
        flags[k] = static_cast<uint8_t>((like ? kBusy : 0) | (e - k));
        k = e;
      }
    }
    for (int k = 0; k < chunks;) {
      if (!(flags[k] & kBusy)) {
        k += flags[k];
        continue;
      }
      int e = k;
      do e += flags[e] & kLength;
      while (e < chunks && (flags[e] & kBusy));
      const int a = k * kChunk, b = std::min(n, e * kChunk);
      p.keptBlend(s, y, x0 + a, b - a, colours + a, scratch.ones.data());
      k = e;
    }
  }
}

void fastTriangle(const FastPipeline& p, const DrawSetup& s, const Triangle& t, const ClipRect& clip,
                  SpanScratch& scratch) {
  const int y0 = std::max(t.by0, clip.y0), y1 = std::min(t.by1, clip.y1);
  const int cx0 = std::max(t.bx0, clip.x0), cx1 = std::min(t.bx1, clip.x1);
  uint8_t* mask = scratch.mask.data();
  uint32_t* colour = scratch.colour.data();
  uint32_t* zq = scratch.depth.data();
  const uint32_t alphaMask = s.alphaMask, alphaRef = s.alphaRef;
  RowSpans rows(t, y0, cx0, cx1);
  for (int y = y0; y < y1; ++y, rows.next()) {
    int x0, x1;
    if (!rows.span(x0, x1)) continue;
    const int n = x1 - x0;
    if (p.fused) {
      p.fused(s, t, y, x0, n);
      continue;
    }
    const uint8_t* pass = scratch.ones.data();
    int first = 0, count = n;
    if (p.depth) {
      // Only the pixels from the first to the last that passed are shaded:
      // the hidden ends of a span (sometimes all of it) cost nothing more.
      const PassedRange passed = p.depth(s, t, y, x0, n, mask, zq);
      if (passed.first == passed.end) continue;
      first = passed.first;
      count = passed.end - passed.first;
      pass = mask + first;
    }
    const int xs = x0 + first;
    p.shade(s, t, y, xs, count, colour);
    if (s.alphaTest) {
      uint8_t* m = mask + first;
      if (!p.depth) std::memset(m, 1, static_cast<size_t>(count));
      for (int i = 0; i < count; ++i) m[i] &= static_cast<uint8_t>(comparePasses(alphaMask, colour[i] >> 24, alphaRef));
      pass = m;
    }
    if (p.deferDepthWrite) deferredDepthWrite(s, y, xs, count, mask + first, zq + first);
    p.blend(s, y, xs, count, colour, pass);
  }
}

}  // namespace gfx::raster
