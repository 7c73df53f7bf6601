// The fast walker: each row's span solved from the edge functions, and the
// pixels of it run through span functions chosen once per draw from the
// tables of raster_spans.h: an optional depth pass, shading, the alpha
// test and the blend, or one fused pass for the picture layer's state.
#include <algorithm>

#include "platform/device/raster_spans.h"

namespace gfx::raster {
namespace {

// The depth pass's writes held back for the alpha test.
void deferredDepthWrite(const DrawSetup& s, int y, int x0, int n, const uint8_t* mask, const uint32_t* zq) {
  const bool d16 = s.depthFormat == Format::D16;
  const int bpp = d16 ? 2 : 4;
  uint8_t* row = drawRow(*s.depthSurface, static_cast<uint32_t>(y)) + static_cast<size_t>(x0) * bpp;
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

}  // namespace

bool prepareFast(const DrawSetup& s, bool persp, bool gouraud, TexFilter filter, FastPipeline& out) {
  const int target = targetIndex(s.targetFormat);
  if (target < 0) return false;
  if (s.colour.kind == Combine::Other || s.alpha.kind == Combine::Other) return false;
  out = FastPipeline{};
#if SP_RASTER_AVX2
  const SimdSpans* simd = s.simd == Simd::Avx512 ? &avx512::kSpans : s.simd == Simd::Avx2 ? &avx2::kSpans : nullptr;
#endif
#if SP_RASTER_SSE2
  if (!persp && !gouraud && filter == TexFilter::Linear && s.usesTexture && s.wrapU == s.wrapV && target != 2 &&
      s.colour.kind == Combine::Modulate && !s.fog && !s.depth && !s.alphaTest && s.blend &&
      s.srcBlend == kBlendSrcAlpha && (s.dstBlend == kBlendInvSrcAlpha || s.dstBlend == kBlendOne)) {
    const bool additive = s.dstBlend == kBlendOne;
    const size_t i = PictureIndex{target, additive, s.alpha.kind, s.wrapU}.encode();
    // The same colours alone (for keeping) and their blend.
    out.keepShade = kTexShade[TexShadeIndex{false, false, true, s.wrapU, Combine::Modulate, s.alpha.kind, false}.encode()];
    out.keptBlend = kBlend[BlendIndex{target, kBlendSrcAlpha, s.dstBlend}.encode()];
    // Blended layers leave the target as it was where their alpha is 0,
    // additive ones where they add black (and, on A8R8G8B8, no alpha).
    out.keptQuiet = !additive ? 0xFF000000u : target == 1 ? 0x00FFFFFFu : 0xFFFFFFFFu;
#if SP_RASTER_AVX2
    out.fused = simd ? simd->picture[i] : kPicture[i];
    if (simd) {
      out.keepShade = simd->pictureShade[PictureShadeIndex{additive, s.alpha.kind, s.wrapU}.encode()];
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
    const bool linear = filter == TexFilter::Linear;
    out.shade = kTexShade[TexShadeIndex{persp, gouraud, linear, s.wrapU, s.colour.kind, s.alpha.kind, s.fog}.encode()];
#if SP_RASTER_AVX2
    const auto pow2 = [](int v) { return v > 0 && (v & (v - 1)) == 0; };
    if (simd && persp && linear && (!s.wrapU || (pow2(s.texWidth) && pow2(s.texHeight))) &&
        static_cast<int64_t>(s.texPitch) * s.texHeight < (int64_t{1} << 31)) {
      out.shade = simd->persp[PerspShadeIndex{gouraud, s.wrapU, s.colour.kind, s.alpha.kind, s.fog}.encode()];
      out.usesPairs = s.simd == Simd::Avx2;
    }
#endif
  } else {
    out.shade = kPlainShade[PlainShadeIndex{persp, gouraud, s.fog}.encode()];
#if SP_RASTER_AVX2
    if (simd && !persp && gouraud) out.shade = simd->plainGouraud[s.fog];
    if (simd && !persp && !gouraud && s.fog) out.shade = simd->plainFlatFog;
#endif
  }
  if (s.depth) {
    const int write = !s.depthWrite ? 0 : s.alphaTest ? 2 : 1;
    const bool d16 = s.depthFormat == Format::D16;
    out.depth = kDepthSpans[d16][static_cast<size_t>(write)];
#if SP_RASTER_AVX2
    if (simd && !d16) out.depth = simd->depth24[write];
#endif
    out.deferDepthWrite = write == 2;
  }
  out.blend = s.blend ? kBlend[BlendIndex{target, s.srcBlend, s.dstBlend}.encode()] : kStore[static_cast<size_t>(target)];
#if SP_RASTER_AVX2
  if (simd && !s.blend && target != 2) out.blend = simd->store[target];
#endif
  return true;
}

void depthTriangle(const FastPipeline& p, const DrawSetup& s, const Triangle& t, const ClipRect& clip,
                   SpanScratch& scratch) {
  const int y0 = std::max(t.by0, clip.y0), y1 = std::min(t.by1, clip.y1);
  const int cx0 = std::max(t.bx0, clip.x0), cx1 = std::min(t.bx1, clip.x1);
  RowSpans rows(t, y0, cx0, cx1);
  for (int y = y0; y < y1; ++y, rows.next()) {
    int x0, x1;
    if (rows.span(x0, x1)) p.depth(s, t, y, x0, x1 - x0, scratch.mask.data(), scratch.depth.data());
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
