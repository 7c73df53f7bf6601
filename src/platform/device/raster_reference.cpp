// The reference walker: the plain per-pixel path that the fast walker is
// tested against, and the only path for lines and points. It favours being
// obviously right over speed: every pixel of a triangle's box evaluates its
// three edge functions and its planes directly, samples through the
// surface's own format and looks each state up.
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/device/pixel_format.h"
#include "platform/device/raster_local.h"

namespace gfx::raster {
namespace {

// Triangles, lines and points all end in shadePixel, which carries one PixelIn from texture
// sampling to the store in the target. The entry points differ in how they choose pixels and fill
// that record: referenceTriangle evaluates the fixed-point planes made by setupTriangle, while
// referenceLine and referencePoint mix vertex values in floating point through lineAttributes. No
// state is kept between calls apart from the pixels of the target and depth surfaces, so the order
// of calls is the order of drawing.
struct PixelIn {
  uint32_t diffuse = 0;  // ARGB
  uint32_t fog = 255;    // specular alpha
  int64_t s16 = 0, t16 = 0;  // texel coordinates (u*W - 0.5) in 1/65536 texel
  uint32_t z = 0;        // quantised depth
};

// i and j may lie outside the texture, as the bilinear path asks for i + 1 and j + 1 and
// coordinates can be negative. Each axis is wrapped or clamped by its own flag before an address
// is formed.
uint32_t fetchTexel(const DrawSetup& s, int64_t i, int64_t j) {
  const int x = s.wrapU ? wrapIndex(i, s.texWidth) : clampIndex(i, s.texWidth);
  const int y = s.wrapV ? wrapIndex(j, s.texHeight) : clampIndex(j, s.texHeight);
  const Surface& t = *s.texture;
  return pixelToArgb(t.format(), drawRow(t, static_cast<uint32_t>(y)) + static_cast<size_t>(x) * bytesPerPixel(t.format()));
}

// The coordinates already have half a texel taken off, which suits bilinear; point sampling adds
// it back. For u*W = 2.25, s16 is 1.75 * 65536 = 114688: Point picks texel 2, while bilinear takes
// i = 1 with fx = 192, three quarters of the way to texel 2.
uint32_t sample(const DrawSetup& s, TexFilter f, int64_t s16, int64_t t16) {
  if (f == TexFilter::Point) return fetchTexel(s, (s16 + 32768) >> 16, (t16 + 32768) >> 16);
  // The shift rounds down for negative values too: -0.5 texel gives i = -1 and a fraction of 128.
  const int64_t i = s16 >> 16, j = t16 >> 16;
  const auto fx = static_cast<uint32_t>((s16 >> 8) & 0xFF), fy = static_cast<uint32_t>((t16 >> 8) & 0xFF);
  return bilinear(fetchTexel(s, i, j), fetchTexel(s, i + 1, j), fetchTexel(s, i, j + 1), fetchTexel(s, i + 1, j + 1),
                  fx, fy);
}

uint32_t combine(const StageGroup& g, uint32_t t, uint32_t d) {
  switch (g.kind) {
    case Combine::Diffuse: return d;
    case Combine::Texture: return t;
    case Combine::Modulate: return mul8(t, d);
    case Combine::Other: return g.squareOfTexture ? mul8(t, t) : mul8(d, d);
  }
  return d;
}

uint32_t chan(uint32_t c, int k) { return (c >> (24 - 8 * k)) & 0xFF; }  // k: 0 a, 1 r, 2 g, 3 b

// Weight of 0 to 255 for channel k. The colour factors use the channel's own value, so for k = 0
// they give alpha; a factor not listed weighs as one.
uint32_t factor(uint32_t f, int k, uint32_t src, uint32_t dst) {
  switch (f) {
    case kBlendZero: return 0;
    case kBlendOne: return 255;
    case kBlendSrcColor: return chan(src, k);
    case kBlendInvSrcColor: return 255 - chan(src, k);
    case kBlendSrcAlpha: return src >> 24;
    case kBlendInvSrcAlpha: return 255 - (src >> 24);
    case kBlendDestAlpha: return dst >> 24;
    case kBlendInvDestAlpha: return 255 - (dst >> 24);
    case kBlendDestColor: return chan(dst, k);
    case kBlendInvDestColor: return 255 - chan(dst, k);
    default: return 255;
  }
}

// The whole per-pixel pipeline: stage 0, fog, alpha test, depth, blend, store.
void shadePixel(const DrawSetup& s, TexFilter filter, int x, int y, const PixelIn& in) {
  const uint32_t tex = s.usesTexture ? sample(s, filter, in.s16, in.t16) : 0;
  uint32_t out[4];
  for (int k = 0; k < 4; ++k) out[k] = combine(k == 0 ? s.alpha : s.colour, chan(tex, k), chan(in.diffuse, k));
  // Fog starts at channel 1, so the alpha test and the blend below see alpha without fog.
  if (s.fog) {
    const uint32_t f = std::min<uint32_t>(in.fog, 255);
    for (int k = 1; k < 4; ++k) out[k] = fog8(out[k], chan(s.fogColour, k), f);
  }
  // A pixel that fails here returns before the depth step, so it leaves no trace in the depth
  // buffer either.
  if (s.alphaTest && !comparePasses(s.alphaMask, out[0], s.alphaRef)) return;
  if (s.depth) {
    uint8_t* p = drawRow(*s.depthSurface, static_cast<uint32_t>(y)) + static_cast<size_t>(x) * bytesPerPixel(s.depthFormat);
    const uint32_t word = pixelToArgb(s.depthFormat, p);  // raw depth word
    // Outside D16 the depth is the upper 24 bits of the word. The low 8 bits are put back on a
    // write: z 0x123456 over the word 0xABCDEF07 stores 0x12345607.
    const uint32_t stored = s.depthFormat == Format::D16 ? word : word >> 8;
    if (!comparePasses(s.depthMask, in.z, stored)) return;
    if (s.depthWrite) argbToPixel(s.depthFormat, s.depthFormat == Format::D16 ? in.z : (in.z << 8 | (word & 0xFF)), p);
  }
  uint32_t src = out[0] << 24 | out[1] << 16 | out[2] << 8 | out[3];
  const auto ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
  if (s.blend) {
    // Both factors and the blend need the old pixel, so it is read once here, before the store
    // overwrites it.
    const uint32_t dst = pixelToArgb(s.targetFormat, drawRow(*s.target, uy) + static_cast<size_t>(ux) * bytesPerPixel(s.targetFormat));
    uint32_t r = 0;
    for (int k = 0; k < 4; ++k)
      r |= blend8(chan(src, k), factor(s.srcBlend, k, src, dst), chan(dst, k), factor(s.dstBlend, k, src, dst))
           << (24 - 8 * k);
    src = r;
  }
  // Not writeArgb: the draw marks the target written once, on the caller's thread.
  argbToPixel(s.targetFormat, src, drawRow(*s.target, uy) + static_cast<size_t>(ux) * bytesPerPixel(s.targetFormat));
}

uint32_t channelOf(double a) {
  a = std::clamp(a, 0.0, 255.0);
  return static_cast<uint32_t>(a + 0.5);
}

uint32_t depthOf(const DrawSetup& s, double z) {
  if (!std::isfinite(z)) z = 0;
  const double q = std::clamp(z, 0.0, 1.0) * s.depthMax;
  return static_cast<uint32_t>(std::min<double>(std::floor(q + 0.5), s.depthMax));
}

// The clamp comes before the scaling by 65536, to bound what is converted to an integer. For u =
// 0.5 and size 4 the result is 1.5 texels, 98304.
int64_t texCoordOf(double u, int size) {
  if (!std::isfinite(u)) u = 0;
  return floorToInt64(std::clamp(u * size - 0.5, -kMaxTexCoord, kMaxTexCoord) * 65536.0);
}

// Same rounding as snap() in the triangle setup, but the result stays in pixels: 10.3 becomes
// 2637/256, about 10.3008.
double snapped(double c) { return std::floor(c * (1 << kSubBits) + 0.5) / (1 << kSubBits); }

bool inClip(const ClipRect& c, int64_t x, int64_t y) { return x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1; }

}  // namespace

// The planes are anchored at t.ox, t.oy and not at the clip corner, so a clip that covers only
// part of the box gives the same values for the pixels it shares.
void referenceTriangle(const DrawSetup& s, const Triangle& t, const ClipRect& clip) {
  const int x0 = std::max(t.bx0, clip.x0), x1 = std::min(t.bx1, clip.x1);
  const int y0 = std::max(t.by0, clip.y0), y1 = std::min(t.by1, clip.y1);
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      bool inside = true;
      // Strictly greater than zero is the whole fill rule here, because setup has already added 1
      // to the top and left edges.
      for (const Plane& e : t.edge) inside = inside && planeAt(e, t.ox, t.oy, x, y) > 0;
      if (!inside) continue;
      // Setup fills only the planes a draw needs, so the conditions below must match those in
      // setupTriangle; a plane read without its condition holds no value for this triangle.
      auto at = [&](int i) { return planeAt(t.plane[i], t.ox, t.oy, x, y); };
      PixelIn in;
      // Depth is linear across the screen, so it takes the affine path even in a perspective
      // triangle.
      if (s.depth) in.z = affineDepth(at(kZ), s.depthMax);
      const double r = t.persp ? perspRecip(at(kQ)) : 0.0;
      auto chanAt = [&](int i) { return t.persp ? perspChannel(at(i), r) : affineChannel(at(i)); };
      if (t.gouraud) {
        in.diffuse = chanAt(kA) << 24 | chanAt(kR) << 16 | chanAt(kG) << 8 | chanAt(kB);
      } else {
        in.diffuse = t.flatDiffuse;
      }
      if (s.fog) in.fog = chanAt(kF);
      if (s.usesTexture) {
        in.s16 = t.persp ? perspTexCoord(at(kS), r) : affineTexCoord(at(kS));
        in.t16 = t.persp ? perspTexCoord(at(kT), r) : affineTexCoord(at(kT));
      }
      shadePixel(s, t.filter, x, y, in);
    }
  }
}

namespace {

// Attributes at parameter p (0 at a, 1 at b) along a line, weighted by rhw.
PixelIn lineAttributes(const DrawSetup& s, const Vertex& a, const Vertex& b, double p) {
  auto weight = [](double r) { return (std::isfinite(r) && r > 0.0) ? r : 1.0; };
  // Each end counts by its distance and its rhw. With p = 0.5 and rhw 1 and 3, the weights are 0.5
  // and 1.5, so values 0 and 200 mix to 150. For p in 0 to 1, q stays above zero.
  const double wa = (1 - p) * weight(a.rhw), wb = p * weight(b.rhw), q = wa + wb;
  auto mix = [&](double x, double y) { return (wa * x + wb * y) / q; };
  PixelIn in;
  uint32_t d = 0;
  for (int k = 0; k < 4; ++k) {
    const int sh = 24 - 8 * k;
    d |= channelOf(mix((a.diffuse >> sh) & 0xFF, (b.diffuse >> sh) & 0xFF)) << sh;
  }
  in.diffuse = d;
  in.fog = channelOf(mix(a.specular >> 24, b.specular >> 24));
  if (s.usesTexture) {
    in.s16 = texCoordOf(mix(a.u, b.u), s.texWidth);
    in.t16 = texCoordOf(mix(a.v, b.v), s.texHeight);
  }
  const double za = std::isfinite(a.z) ? a.z : 0.0, zb = std::isfinite(b.z) ? b.z : 0.0;
  // Depth is mixed by p alone, without the rhw weights, as for triangles.
  if (s.depth) in.z = depthOf(s, za + (zb - za) * p);
  return in;
}

// Does segment a->b pass through the open diamond |x-px| + |y-py| < 0.5?
bool crossesDiamond(double ax, double ay, double bx, double by, int64_t px, int64_t py) {
  // The diamond is the overlap of four half-planes, and each narrows the range (lo, hi) of the
  // segment parameter. From (0,0) to (4,0), pixel (2,0) gets lo = 0.375 and hi = 0.625.
  const double X = ax - static_cast<double>(px), Y = ay - static_cast<double>(py), dx = bx - ax, dy = by - ay;
  double lo = -INFINITY, hi = INFINITY;
  const int signs[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
  for (const auto& sg : signs) {
    const double g0 = sg[0] * X + sg[1] * Y, g1 = sg[0] * dx + sg[1] * dy;
    // The segment runs parallel to this side, so it is wholly within the half-plane or wholly out
    // of it.
    if (g1 == 0) {
      if (g0 >= 0.5) return false;
    } else if (g1 > 0) {
      hi = std::min(hi, (0.5 - g0) / g1);
    } else {
      lo = std::max(lo, (0.5 - g0) / g1);
    }
  }
  // The strict tests leave out a segment that only touches a corner or side of the open diamond.
  return lo < 1 && hi > 0 && lo < hi;
}

bool inDiamond(double x, double y, int64_t px, int64_t py) {
  return std::fabs(x - static_cast<double>(px)) + std::fabs(y - static_cast<double>(py)) < 0.5;
}

}  // namespace

void referenceLine(const DrawSetup& s, const Vertex& a, const Vertex& b, const ClipRect& clip) {
  if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y)) return;
  // A line with an end beyond the guard band is dropped whole, not clipped.
  if (std::fabs(a.x) > kGuardBand || std::fabs(a.y) > kGuardBand || std::fabs(b.x) > kGuardBand ||
      std::fabs(b.y) > kGuardBand) {
    return;
  }
  const double ax = snapped(a.x), ay = snapped(a.y), bx = snapped(b.x), by = snapped(b.y);
  const double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
  // Lines and points have no texel rate to choose a filter from, so they use the magnification
  // filter.
  const TexFilter filter = s.magFilter;
  std::vector<std::pair<int64_t, int64_t>> lit;
  // Diamond exit: per column (x-major) or row (y-major) the one diamond the
  // line crosses is lit when the segment enters it and ends outside it.
  if (len2 > 0) {
    const bool xMajor = std::fabs(dx) >= std::fabs(dy);
    const double lo = xMajor ? std::min(ax, bx) : std::min(ay, by), hi = xMajor ? std::max(ax, bx) : std::max(ay, by);
    // Diamonds reach half a pixel from their centres, so the range is widened by that much: from
    // 1.25 to 4 it covers 1 to 4. Limiting it to the clip next keeps a long line from walking
    // columns that can't be lit.
    int64_t m0 = static_cast<int64_t>(std::ceil(lo - 0.5)), m1 = static_cast<int64_t>(std::floor(hi + 0.5));
    m0 = std::max<int64_t>(m0, xMajor ? clip.x0 : clip.y0);
    m1 = std::min<int64_t>(m1, (xMajor ? clip.x1 : clip.y1) - 1);
    // Walk from a towards b so pixels come out in drawing order.
    const bool forward = xMajor ? bx >= ax : by >= ay;
    for (int64_t i = 0; i <= m1 - m0; ++i) {
      const int64_t major = forward ? m0 + i : m1 - i;
      // The divisor can't be zero: the segment has length and this is its longer axis.
      const double minorAt = xMajor ? ay + (static_cast<double>(major) - ax) * dy / dx
                                    : ax + (static_cast<double>(major) - ay) * dx / dy;
      const int64_t minor = static_cast<int64_t>(std::floor(minorAt + 0.5));
      const int64_t px = xMajor ? major : minor, py = xMajor ? minor : major;
      if (!inClip(clip, px, py)) continue;
      // The pixel holding the end b is left out, so the next segment of a strip can start there
      // without drawing it twice.
      if (crossesDiamond(ax, ay, bx, by, px, py) && !inDiamond(bx, by, px, py)) lit.emplace_back(px, py);
    }
  }
  // Adds the end pixel, the only one a zero-length line can light. The search keeps it from being
  // shaded twice, which would blend it twice.
  if (s.lastPixel) {
    const auto ex = static_cast<int64_t>(std::ceil(bx - 0.5)), ey = static_cast<int64_t>(std::ceil(by - 0.5));
    if (inClip(clip, ex, ey) && std::find(lit.begin(), lit.end(), std::make_pair(ex, ey)) == lit.end())
      lit.emplace_back(ex, ey);
  }
  for (const auto& [px, py] : lit) {
    // Attributes at the pixel centre's projection onto the segment.
    double p = len2 > 0 ? ((static_cast<double>(px) - ax) * dx + (static_cast<double>(py) - ay) * dy) / len2 : 1.0;
    // The centre of an end pixel can project beyond the segment; without the clamp its attributes
    // would be extrapolated.
    p = std::clamp(p, 0.0, 1.0);
    shadePixel(s, filter, static_cast<int>(px), static_cast<int>(py), lineAttributes(s, a, b, p));
  }
}

// Rounds like the end pixel of a line, so a coordinate of 2.5 lands on pixel 2. Passing v as both
// ends at p = 0 yields its own attributes.
void referencePoint(const DrawSetup& s, const Vertex& v, const ClipRect& clip) {
  if (!std::isfinite(v.x) || !std::isfinite(v.y) || std::fabs(v.x) > kGuardBand || std::fabs(v.y) > kGuardBand) return;
  const auto px = static_cast<int64_t>(std::ceil(snapped(v.x) - 0.5));
  const auto py = static_cast<int64_t>(std::ceil(snapped(v.y) - 0.5));
  if (!inClip(clip, px, py)) return;
  shadePixel(s, s.magFilter, static_cast<int>(px), static_cast<int>(py), lineAttributes(s, v, v, 0.0));
}

}  // namespace gfx::raster
