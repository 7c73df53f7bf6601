// The fast walker: rows solved from the edge functions, and one specialised
// span function per state combination, chosen once per draw from tables of
// template instances. Its results must equal the reference walker's byte for
// byte (tested on random triangles), so every formula here is one of the
// helpers in raster_local.h, only hoisted and stepped.
#include <array>
#include <cstring>
#include <utility>

#include "platform/device/pixel_format.h"
#include "platform/device/raster_local.h"

namespace gfx::raster {
namespace {

int64_t floorDiv(int64_t a, int64_t b) {  // b > 0
  const int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

// Covered pixels of row y within [cx0, cx1): [x0, x1). False when none.
bool rowSpan(const Triangle& t, int y, int cx0, int cx1, int& x0, int& x1) {
  int64_t lo = cx0, hi = static_cast<int64_t>(cx1) - 1;
  for (const Plane& e : t.edge) {
    const int64_t row = e.c + static_cast<int64_t>(y - t.oy) * e.dy;  // at x = ox
    if (e.dx > 0) {
      lo = std::max(lo, t.ox + floorDiv(-row, e.dx) + 1);
    } else if (e.dx < 0) {
      hi = std::min(hi, t.ox - floorDiv(-row, -e.dx) - 1);
    } else if (row <= 0) {
      return false;
    }
  }
  if (lo > hi) return false;
  x0 = static_cast<int>(lo);
  x1 = static_cast<int>(hi + 1);
  return true;
}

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
void depthSpan(const DrawSetup& s, const Triangle& t, int y, int x0, int n, uint8_t* mask, uint32_t* zq) {
  int64_t v = planeAt(t.plane[kZ], t.ox, t.oy, x0, y);
  const int64_t dv = t.plane[kZ].dx;
  constexpr int bpp = D16 ? 2 : 4;
  uint8_t* row = s.depthSurface->row(static_cast<uint32_t>(y)) + static_cast<size_t>(x0) * bpp;
  const uint32_t cmp = s.depthMask, maxValue = s.depthMax;
  for (int i = 0; i < n; ++i, v += dv) {
    const uint32_t z = affineDepth(v, maxValue);
    uint8_t* p = row + static_cast<size_t>(i) * bpp;
    const uint32_t word = D16 ? load16(p) : load32(p);
    const bool pass = comparePasses(cmp, z, D16 ? word : word >> 8);
    mask[i] = pass;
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
}

void deferredDepthWrite(const DrawSetup& s, int y, int x0, int n, const uint8_t* mask, const uint32_t* zq) {
  const bool d16 = s.depthFormat == Format::D16;
  const int bpp = d16 ? 2 : 4;
  uint8_t* row = s.depthSurface->row(static_cast<uint32_t>(y)) + static_cast<size_t>(x0) * bpp;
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
    if constexpr (Tex != 0) {
      int64_t s16, t16;
      if constexpr (Persp) {
        s16 = perspTexCoord(vs, r), t16 = perspTexCoord(vt, r);
      } else {
        s16 = affineTexCoord(vs), t16 = affineTexCoord(vt);
      }
      if constexpr (Tex == 1) {
        tx = texel(ix((s16 + 32768) >> 16), iy((t16 + 32768) >> 16));
      } else {
        const int64_t si = s16 >> 16, ti = t16 >> 16;
        const int x0i = ix(si), x1i = ix(si + 1), y0i = iy(ti), y1i = iy(ti + 1);
        tx = bilinear(texel(x0i, y0i), texel(x1i, y0i), texel(x0i, y1i), texel(x1i, y1i),
                      static_cast<uint32_t>(s16 >> 8 & 0xFF), static_cast<uint32_t>(t16 >> 8 & 0xFF));
      }
    }
    uint32_t oA = pick<A>(tx >> 24, dA), oR = pick<C>(tx >> 16 & 0xFF, dR), oG = pick<C>(tx >> 8 & 0xFF, dG),
             oB = pick<C>(tx & 0xFF, dB);
    if constexpr (Fog) {
      uint32_t f;
      if constexpr (Persp) {
        f = perspChannel(vf, r);
      } else {
        f = affineChannel(vf);
      }
      oR = fog8(oR, fogR, f), oG = fog8(oG, fogG, f), oB = fog8(oB, fogB, f);
    }
    out[i] = oA << 24 | oR << 16 | oG << 8 | oB;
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
  uint8_t* row = s.target->row(static_cast<uint32_t>(y)) + static_cast<size_t>(x0) * bpp;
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

// The picture layer's blend on 32-bit targets: two channels per word.
template <int T>
void blendSrcAlphaInvSrcAlpha(const DrawSetup& s, int y, int x0, int n, const uint32_t* src, const uint8_t* mask) {
  uint8_t* row = s.target->row(static_cast<uint32_t>(y)) + static_cast<size_t>(x0) * 4;
  for (int i = 0; i < n; ++i) {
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

template <int T>
void storeSpan(const DrawSetup& s, int y, int x0, int n, const uint32_t* src, const uint8_t* mask) {
  constexpr int bpp = T == 2 ? 2 : 4;
  uint8_t* row = s.target->row(static_cast<uint32_t>(y)) + static_cast<size_t>(x0) * bpp;
  for (int i = 0; i < n; ++i)
    if (mask[i]) storeTarget<T>(row + static_cast<size_t>(i) * bpp, src[i]);
}

template <size_t I>
constexpr BlendSpanFn blendAt() {
  constexpr int t = static_cast<int>(I / 100);
  constexpr uint32_t sf = static_cast<uint32_t>(I / 10 % 10) + 1, df = static_cast<uint32_t>(I % 10) + 1;
  if constexpr (t != 2 && sf == kBlendSrcAlpha && df == kBlendInvSrcAlpha) {
    return &blendSrcAlphaInvSrcAlpha<t>;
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

}  // namespace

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
  if (s.usesTexture) {
    if (s.wrapU != s.wrapV) return false;
    const size_t i = (((((static_cast<size_t>(persp) * 2 + gouraud) * 2 + (filter == TexFilter::Linear)) * 2 +
                        s.wrapU) * 3 + static_cast<size_t>(s.colour.kind)) * 3 +
                      static_cast<size_t>(s.alpha.kind)) * 2 + s.fog;
    out.shade = kTexShade[i];
  } else {
    out.shade = kPlainShade[(static_cast<size_t>(persp) * 2 + gouraud) * 2 + s.fog];
  }
  if (s.depth) {
    const int write = !s.depthWrite ? 0 : s.alphaTest ? 2 : 1;
    const bool d16 = s.depthFormat == Format::D16;
    static constexpr DepthSpanFn kDepth[2][3] = {
        {&depthSpan<false, 0>, &depthSpan<false, 1>, &depthSpan<false, 2>},
        {&depthSpan<true, 0>, &depthSpan<true, 1>, &depthSpan<true, 2>}};
    out.depth = kDepth[d16][write];
    out.deferDepthWrite = write == 2;
  }
  out.blend = s.blend ? kBlend[static_cast<size_t>(target) * 100 + (s.srcBlend - 1) * 10 + (s.dstBlend - 1)]
                      : kStore[static_cast<size_t>(target)];
  return true;
}

void fastTriangle(const FastPipeline& p, const DrawSetup& s, const Triangle& t, const ClipRect& clip,
                  SpanScratch& scratch) {
  const int y0 = std::max(t.by0, clip.y0), y1 = std::min(t.by1, clip.y1);
  const int cx0 = std::max(t.bx0, clip.x0), cx1 = std::min(t.bx1, clip.x1);
  uint8_t* mask = scratch.mask.data();
  uint32_t* colour = scratch.colour.data();
  uint32_t* zq = scratch.depth.data();
  const uint32_t alphaMask = s.alphaMask, alphaRef = s.alphaRef;
  for (int y = y0; y < y1; ++y) {
    int x0, x1;
    if (!rowSpan(t, y, cx0, cx1, x0, x1)) continue;
    const int n = x1 - x0;
    if (p.depth) {
      p.depth(s, t, y, x0, n, mask, zq);
    } else {
      std::memset(mask, 1, static_cast<size_t>(n));
    }
    p.shade(s, t, y, x0, n, colour);
    if (s.alphaTest)
      for (int i = 0; i < n; ++i) mask[i] &= static_cast<uint8_t>(comparePasses(alphaMask, colour[i] >> 24, alphaRef));
    if (p.deferDepthWrite) deferredDepthWrite(s, y, x0, n, mask, zq);
    p.blend(s, y, x0, n, colour, mask);
  }
}

}  // namespace gfx::raster
