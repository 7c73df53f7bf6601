// Shading spans: a row's colours from the diffuse, texture and fog planes
// with stage 0's colour and alpha operations, one template instance per
// combination. The AVX2 spans fall back on these where their fast form
// does not hold.
#pragma once

#include "platform/device/raster_spans.h"

namespace gfx::raster {

#if SP_RASTER_SSE2
// Untextured affine Gouraud span with SSE2: planes stepped in 64-bit lanes.
// affineChannel() is floor((v + 2^23) / 2^24) clamped to 0..255; with v
// known to lie within +-2^46 on the span, adding 2^47 makes the shift a
// logical one and the clamp falls out of the saturating packs. False (and
// nothing written) when a plane leaves that range: the caller steps in int64.
template <bool Fog>
bool gouraudSpan(const Triangle& t, int n, int64_t va, int64_t vr, int64_t vg, int64_t vb, int64_t vf, __m128i fogWide,
                 __m128i rgbLanes, uint32_t* out) {
  // A plane is linear along the row, so its extremes lie at the first and last pixel. Testing
  // those two bounds every value between them, and the loop below needs no further range check.
  const int64_t limit = int64_t{1} << 46;
  const int planes[5] = {kA, kR, kG, kB, kF};
  const int64_t starts[5] = {va, vr, vg, vb, vf};
  for (int k = 0; k < (Fog ? 5 : 4); ++k) {
    const int64_t end = starts[k] + static_cast<int64_t>(n - 1) * t.plane[planes[k]].dx;
    if (starts[k] < -limit || starts[k] > limit || end < -limit || end > limit) return false;
  }
  // 2^23 rounds to nearest and 2^47 keeps the sum positive. A channel at 100.5 has v = 100.5 *
  // 2^24; after the shift the lane holds 2^23 + 101, and subtracting unbias leaves 101. The sum
  // stays below 2^48, so the shifted value fits the low dword that the shuffle keeps.
  const int64_t bias = (int64_t{1} << 23) + (int64_t{1} << 47);
  __m128i bg = _mm_set_epi64x(vg + bias, vb + bias), ra = _mm_set_epi64x(va + bias, vr + bias);
  const __m128i dbg = _mm_set_epi64x(t.plane[kG].dx, t.plane[kB].dx), dra = _mm_set_epi64x(t.plane[kA].dx, t.plane[kR].dx);
  int64_t f = vf + bias;
  const int64_t df = t.plane[kF].dx;
  const __m128i unbias = _mm_set1_epi32(1 << 23), zero = _mm_setzero_si128(), full = _mm_set1_epi16(255);
  for (int i = 0; i < n; ++i) {
    const __m128i lo = _mm_shuffle_epi32(_mm_srli_epi64(bg, 24), 0x08);  // B, G in the low dwords
    const __m128i hi = _mm_shuffle_epi32(_mm_srli_epi64(ra, 24), 0x08);  // R, A
    // The four dwords are now B, G, R, A from low to high, still signed and not yet clamped to a
    // byte.
    const __m128i c32 = _mm_sub_epi32(_mm_unpacklo_epi64(lo, hi), unbias);
    __m128i c16 = _mm_packs_epi32(c32, zero);
    if constexpr (Fog) {
      // The fog products are taken in 16 bits, so the colour must be clamped before the multiply,
      // not by the final pack. With every factor in 0..255 the sum is at most 255 * 255 + 127 =
      // 65152, which fits an unsigned lane.
      c16 = _mm_min_epi16(_mm_max_epi16(c16, zero), full);
      // The fog plane carries the same bias as the channels, so it is removed the same way, in
      // scalar code, and then clamped.
      const int64_t fv = (f >> 24) - (int64_t{1} << 23);
      const auto fc = static_cast<int16_t>(fv < 0 ? 0 : fv > 255 ? 255 : fv);
      const __m128i fw = _mm_set1_epi16(fc);
      // The factor weights the shaded colour and its complement the fog colour: colour 200, fog
      // colour 100 and factor 51 give (200 * 51 + 100 * 204) / 255 = 120.
      const __m128i fogged = div255x(_mm_add_epi16(
          _mm_add_epi16(_mm_mullo_epi16(c16, fw), _mm_mullo_epi16(fogWide, _mm_sub_epi16(full, fw))), _mm_set1_epi16(127)));
      // Fog changes B, G and R only; the alpha lane keeps its unfogged value.
      c16 = _mm_or_si128(_mm_and_si128(fogged, rgbLanes), _mm_andnot_si128(rgbLanes, c16));
      f += df;
    }
    out[i] = narrow(c16);
    bg = _mm_add_epi64(bg, dbg);
    ra = _mm_add_epi64(ra, dra);
  }
  return true;
}
#endif

// Shades n pixels of row y from x0 into out. Each plane in use is evaluated once at x0 and then
// stepped by its dx, so the steps at the end of the loop must match the planes read at its start.
// Tex is 0 for no texture, 1 for nearest and 2 for bilinear.
template <bool Persp, bool Gouraud, int Tex, bool Wrap, Combine C, Combine A, bool Fog>
void shadeSpan(const DrawSetup& s, const Triangle& t, int y, int x0, int n, uint32_t* out) {
  // The reciprocal is needed only when some plane has to be divided; a flat, untextured, unfogged
  // span skips it even in perspective.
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
  // Selects lanes 0 to 2, which hold B, G and R; lane 3 is alpha.
  const __m128i rgbLanes = _mm_set_epi16(0, 0, 0, 0, 0, -1, -1, -1);
#endif
#if SP_RASTER_SSE2
  if constexpr (Tex == 0 && !Persp && Gouraud) {
    // On false nothing was written and the start values, passed by value, are unchanged, so the
    // loop below can shade the whole span from x0.
    if (gouraudSpan<Fog>(t, n, va, vr, vg, vb, vf, fogWide, rgbLanes, out)) return;
  }
#endif
  auto ix = [&](int64_t i) { return Wrap ? wrapIndex(i, tw) : clampIndex(i, tw); };
  auto iy = [&](int64_t j) { return Wrap ? wrapIndex(j, th) : clampIndex(j, th); };
  // The pitch counts texels, not bytes, and is 64-bit, so the row offset is computed in 64 bits.
  // The mask sets alpha to 255 for formats without one.
  auto texel = [&](int x, int yy) { return texels[yy * pitch + x] | orMask; };

  for (int i = 0; i < n; ++i) {
    [[maybe_unused]] double r = 0;
    // One reciprocal per pixel serves the colour, texture and fog planes alike.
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
        // Coordinates are 16.16 fixed point, and adding half a texel rounds to the nearest: 2.75
        // becomes 3 and 2.25 becomes 2.
        tx = texel(ix((s16 + 32768) >> 16), iy((t16 + 32768) >> 16));
#if SP_RASTER_SSE2
        texWide = widen(tx);
#endif
      } else {
        // The arithmetic shift floors, also below zero: 2.75 gives texel 2 with weight 192, and
        // -0.25 gives texel -1 with weight 192.
        const int64_t si = s16 >> 16, ti = t16 >> 16;
        const auto fx = static_cast<uint32_t>(s16 >> 8 & 0xFF), fy = static_cast<uint32_t>(t16 >> 8 & 0xFF);
#if SP_RASTER_SSE2
        // The unsigned compare rejects negative indices too, and the limit of side - 1 leaves room
        // for the neighbour at +1. A side of 1 makes the limit 0, so such a texture takes the
        // other branch.
        if (static_cast<uint64_t>(si) < static_cast<uint64_t>(tw - 1) &&
            static_cast<uint64_t>(ti) < static_cast<uint64_t>(th - 1)) {
          texWide = bilinearBlock(texels + ti * pitch + si, pitch, orMask, fx, fy);
        } else {
          // Each neighbour is wrapped or clamped on its own, since si + 1 can leave the texture
          // while si is still inside.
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
      const __m128i rgb = pick<C>(tv, dv);
      // When both operations are the same one result serves all four lanes; otherwise alpha comes
      // from its own operation.
      __m128i o = C == A ? rgb : _mm_or_si128(_mm_and_si128(rgb, rgbLanes), _mm_andnot_si128(rgbLanes, pick<A>(tv, dv)));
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
      // Reached by untextured spans, and by textured ones too when built without SSE2. With Tex 0,
      // tx is 0.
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

}  // namespace gfx::raster
