// Inside of the device: the rasterizer that turns pre-transformed primitives
// into pixels of the current render target. Device::DrawPrimitive validates
// its arguments and hands the vertices here. With threads a draw may still
// be running when draw() returns (raster_queue.h); every surface it touches
// finishes it before its pixels are used, so locks and copies never see
// half a frame.
//
// Design
// ------
// Every number that decides a pixel is an integer worked out once per
// primitive ("setup"), so that two ways of walking the pixels give the same
// bytes:
//  - Vertex positions snap to 1/256 pixel. Edge functions are exact int64;
//    pixel (x, y) is sampled at its centre (x, y) and covered when all three
//    biased edge functions are > 0. The bias (+1 on top and left edges) is the
//    top-left rule.
//  - Every varying is an int64 plane value(x, y) = c + (x-ox)*dx + (y-oy)*dy
//    anchored at a pixel, so stepping along a span and evaluating a pixel
//    directly give the same integer. Affine triangles (all rhw equal) carry
//    the attribute itself; others carry rhw-weighted numerators and the
//    weight plane Q, divided per pixel in double with one fixed formula.
//  - Per pixel everything after interpolation is 8-bit integer arithmetic
//    with the rounding written down in the helpers below.
// Two walkers use this: the reference (raster_reference.cpp) tests each
// pixel of the bounding box and runs one generic per-pixel pipeline that
// looks every state up; it is the oracle and also draws lines and points. The
// fast walker (raster_fast.cpp) solves each row's span from the edges and
// runs one specialised span function per state combination, chosen once per
// draw (depth, shading and blend passes over a row, or one fused pass for the
// picture layer's state). Draws it has no specialisation for go to the
// reference. SSE2 (always there on x86-64) carries the 8-bit arithmetic;
// the hottest spans have AVX2 twins chosen at run time, equal to the byte.
// Both walk a clip rectangle: bands of rows go to separate threads.
//
// Two shortcuts for large picture layers, both exact: blocks whose texels
// all leave the target as it was (NeutralMap) are skipped, and a layer drawn
// again with the same texels, map and colour blends the colours kept from
// its first draw (raster_cache.h, KeptPictures) instead of sampling again,
// skipping the runs of kept colours that change nothing. Skipped pixels of
// an X8R8G8B8 target keep their X byte, which the reference would have
// written: nothing reads that byte (it reads as 255), so only the colours of
// the two walkers are equal there.
//
// Accepted artifacts: vertices beyond +-2^19 pixels drop their primitive;
// gradients of extreme slivers are clamped (few pixels, values may be off).
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/device/device.h"
#include "platform/device/device_local.h"

namespace gfx {

struct DrawCall {
  const DeviceState* state = nullptr;
  Surface* target = nullptr;  // colour target, X8R8G8B8, A8R8G8B8 or R5G6B5
  Surface* depth = nullptr;   // D24S8 or D16; may be null
  PrimitiveType type = PrimitiveType::TriangleList;
  const uint8_t* vertices = nullptr;  // first vertex of the draw
  uint32_t stride = 0;                // bytes per vertex
  uint32_t fvf = 0;                   // fvf::kScreenVertex or fvf::kTextVertex
  uint32_t primitiveCount = 0;
};

namespace raster {
struct ClipRect;
}

class Rasterizer {
 public:
  explicit Rasterizer(const DeviceSettings& settings);
  ~Rasterizer();
  Rasterizer(const Rasterizer&) = delete;
  Rasterizer& operator=(const Rasterizer&) = delete;

  // Preconditions: the vertex range was checked against the buffer. With
  // threads the draw may still be under way on return: the surfaces it
  // touches finish it before their pixels are used (see PendingWork).
  void draw(const DrawCall& call);
  // Time the callers spent in finishing queued draws, since creation or the last reset.
  uint64_t waitNanoseconds() const;
  void resetWaitNanoseconds();
  // Picture layers shaded into kept colours, since creation or the last reset.
  uint64_t layerShadings() const;
  void resetLayerShadings();
  // Sets each pixel word of rect in surface (the device's target or depth
  // buffer, clipped to it) to (word & keep) | set; set alone for 16-bit
  // formats. Queued like a draw when there are threads.
  // Leaves out the pixels a fill would not change (raster_known_fills.h).
  void fill(Surface& surface, const Surface* target, const Surface* depth, const raster::ClipRect& rect, uint32_t keep,
            uint32_t set);
  // Surface::markWritten once the caller's fills of the surface are done;
  // the rasterizer then knows that later changes of its stamp are not its own.
  void markWritten(Surface& surface);
  // Finishes the queued work and drops every cache (texture copies, texel
  // pairs, neutral maps, kept picture colours); later draws make again what
  // they need.
  void discardCaches();
  // Queues read's reader over the surface's rows after the work queued
  // before it when it is the render target, else reads now (see
  // Device::QueueRead).
  void read(QueuedRead& read, QueuedRead::Reader reader, const Surface& surface, bool isTarget, const Surface* depth);
  // Works on the queue until read is done.
  void finishRead(QueuedRead& read);
  // Applies to the draws that follow.
  void useTestSettings(const TestSettings& settings);

  struct Impl;  // raster_queue.h

 private:
  Impl* impl_;
};

namespace raster {

inline constexpr int kSubBits = 8;                  // vertex snap: 1/256 pixel
inline constexpr double kGuardBand = 524288.0;      // |x|, |y| limit in pixels
inline constexpr int kAttrShift = 24;               // plane scale of affine attributes
inline constexpr int kPerspShift = 30;              // plane scale of rhw-weighted planes
inline constexpr double kMaxTexCoord = 16777216.0;  // |u * width| limit in texels

// Whether a line's last pixel is drawn: the platform's documented default.
// The LASTPIXEL render state (default TRUE) switches it per draw.
inline bool drawLastPixel(uint32_t lastPixelState) { return lastPixelState != 0; }

// ---------------------------------------------------------------- 8-bit arithmetic

// x / 255 for 0 <= x < 65535 (checked exhaustively by the tests).
inline uint32_t div255(uint32_t x) { return (x + 1 + (x >> 8)) >> 8; }
// a * b on 0..1 in 8 bits, rounded: (a*b + 127) / 255.
inline uint32_t mul8(uint32_t a, uint32_t b) { return div255(a * b + 127); }
// src * fs + dst * fd, rounded and clamped to 255.
inline uint32_t blend8(uint32_t s, uint32_t fs, uint32_t d, uint32_t fd) {
  uint32_t x = s * fs + d * fd + 127;
  return x >= 65025 ? 255 : div255(x);
}
// Fog: f * c + (1 - f) * fog, f on 0..255.
inline uint32_t fog8(uint32_t c, uint32_t fogc, uint32_t f) { return div255(c * f + fogc * (255 - f) + 127); }

// ---------------------------------------------------------------- per-draw state

enum class TexFilter : uint8_t { Point, Linear };
enum class Combine : uint8_t { Diffuse, Texture, Modulate, Other };

// A compare function as a 3-bit mask over (less, equal, greater): the D3D
// compare value minus 1. Unknown values behave as ALWAYS.
inline uint32_t compareMask(uint32_t func) { return func >= 1 && func <= 8 ? func - 1 : 7; }
// new <op> ref passes.
inline bool comparePasses(uint32_t mask, uint32_t value, uint32_t ref) {
  const uint32_t idx = static_cast<uint32_t>(value >= ref) + static_cast<uint32_t>(value > ref);
  return (mask >> idx) & 1;
}

// How one stage-0 channel group (colour or alpha) combines its arguments,
// resolved from the op and its args. Other means an op/argument pair the
// fast walker does not specialise (MODULATE of one argument with itself).
struct StageGroup {
  Combine kind = Combine::Diffuse;
  // Only for kind Other: both args are texture (true) or diffuse (false).
  bool squareOfTexture = false;
};

// Texels of a texture that leave a picture layer's pixel as it was when all
// four texels under it are such: RGB 0 for an additive layer on an
// X8R8G8B8 target, alpha 0 for a SRCALPHA/INVSRCALPHA layer whose alpha comes
// from the texture. Kept as a summed-area table over cells of kCell x kCell
// texels, counting the cells that hold another texel, so the span functions
// can check any block's footprint at once. A footprint is widened to whole
// cells: the answer may miss a neutral footprint at a cell's edge, never
// call one neutral that is not, and the table is a quarter of the texture.
struct NeutralMap {
  enum class Kind : uint8_t { BlackRgb, ZeroAlpha };
  static constexpr int kCellShift = 1, kCell = 1 << kCellShift;
  int64_t stride = 0;                 // cells across + 1
  size_t size = 0;                    // entries of sums
  std::unique_ptr<uint32_t[]> sums;  // (cells across + 1) x (cells down + 1): others in [0, x) x [0, y)
  // Whether every texel of [x0, x1) x [y0, y1) is neutral (see above); the
  // rectangle lies inside the texture.
  bool none(int64_t x0, int64_t y0, int64_t x1, int64_t y1) const {
    x0 >>= kCellShift;
    y0 >>= kCellShift;
    x1 = (x1 + kCell - 1) >> kCellShift;
    y1 = (y1 + kCell - 1) >> kCellShift;
    const uint32_t* a = sums.get() + y0 * stride;
    const uint32_t* b = sums.get() + y1 * stride;
    return b[x1] - b[x0] - a[x1] + a[x0] == 0;
  }
};

// Everything a draw needs, derived once from the device state.
struct DrawSetup {
  // Target.
  Surface* target = nullptr;
  Format targetFormat = Format::Unknown;
  int targetWidth = 0, targetHeight = 0;

  // Depth: active when ZENABLE is on and a depth surface is bound.
  bool depth = false;
  bool depthWrite = false;
  Surface* depthSurface = nullptr;
  Format depthFormat = Format::Unknown;
  uint32_t depthMax = 0;  // 65535 or 2^24 - 1
  uint32_t depthMask = 0; // compareMask(ZFUNC)

  // Texture of stage 0 (level 0 only); null when none is bound.
  const Surface* texture = nullptr;
  int texWidth = 0, texHeight = 0;
  bool wrapU = true, wrapV = true;
  TexFilter minFilter = TexFilter::Point, magFilter = TexFilter::Point;
  // ARGB view for the fast walker: level 0 itself for 32-bit formats, or a
  // converted copy. Texels in rows of texPitch uint32s; OR texOrMask in.
  const uint32_t* texels = nullptr;
  int32_t texPitch = 0;
  uint32_t texOrMask = 0;
  // Texel pairs for the AVX2 perspective spans, when the draw has them
  // (raster_cache.h, TexelPairs): entry pairs[y * pairPitch + x] holds texels
  // (x, y) and (x, y + 1) with texOrMask in, byte by byte interleaved, and
  // the entry after it those of column x + 1, so a bilinear sample's four
  // texels are 16 bytes. Columns past the edges are wrapped or clamped as
  // the draw addresses them; x runs from -1 to texWidth - 1, y from -1 to
  // texHeight - 1.
  const uint64_t* pairs = nullptr;
  int32_t pairPitch = 0;  // entries a row

  // For the fused picture-layer span, when its state has neutral texels.
  const NeutralMap* neutral = nullptr;

  StageGroup colour, alpha;
  bool usesTexture = false;  // some group reads the texture (and one is bound)

  bool fog = false;
  uint32_t fogColour = 0;  // 0x00RRGGBB

  bool alphaTest = false;
  uint32_t alphaMask = 7, alphaRef = 0;

  bool blend = false;
  uint32_t srcBlend = kBlendOne, dstBlend = kBlendZero;

  uint32_t cull = kCullNone;
  bool lastPixel = true;
  bool hasSpecular = false;

  Simd simd = Simd::Sse2;  // the span functions that may be chosen
};

// The draw's state as the walkers use it (raster_state.cpp). For textures
// in formats other than 32-bit ARGB texels is left null: the caller finds
// their ARGB copy.
DrawSetup deriveState(const DrawCall& call, Simd simd);

// A rectangle of target pixels, half-open: x0 <= x < x1, y0 <= y < y1.
struct ClipRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// One vertex as read from the buffer.
struct Vertex {
  double x = 0, y = 0, z = 0, rhw = 1;
  uint32_t diffuse = 0xFFFFFFFF, specular = 0;
  double u = 0, v = 0;
};

Vertex readVertex(const uint8_t* p, uint32_t fvf);

// ---------------------------------------------------------------- triangle setup

enum PlaneIndex : int { kZ = 0, kA, kR, kG, kB, kF, kS, kT, kQ, kPlaneCount };

struct Plane {
  int64_t c = 0, dx = 0, dy = 0;  // value at the anchor and steps per pixel
};

struct Triangle {
  int ox = 0, oy = 0;             // anchor pixel of edges and planes
  int bx0 = 0, by0 = 0, bx1 = 0, by1 = 0;  // bounding box of candidate pixels, half-open, clipped
  Plane edge[3];                  // covered iff every edge value > 0
  Plane plane[kPlaneCount];
  bool persp = false;             // planes are weighted by rhw and divided by kQ
  bool gouraud = false;           // diffuse varies over the triangle
  uint32_t flatDiffuse = 0;       // the diffuse colour when !gouraud
  TexFilter filter = TexFilter::Point;
};

inline int64_t planeAt(const Plane& p, int ox, int oy, int x, int y) {
  return p.c + static_cast<int64_t>(x - ox) * p.dx + static_cast<int64_t>(y - oy) * p.dy;
}

// Sets up a triangle for the pixels of clip. False when nothing is drawn
// (culled, degenerate, outside the guard band or the clip).
bool setupTriangle(const DrawSetup& s, const Vertex* v[3], const ClipRect& clip, Triangle& t);

// floor(a / b) for b > 0.
inline int64_t floorDiv(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

// Per-pixel values from plane values (the one formula both walkers use).
// floor(a), saturated to +-2^62 (NaN gives 0).
inline int64_t floorToInt64(double a) {
  if (!(a > -0x1p62)) return a != a ? 0 : -(int64_t{1} << 62);
  if (a > 0x1p62) return int64_t{1} << 62;
  const auto t = static_cast<int64_t>(a);
  return static_cast<double>(t) > a ? t - 1 : t;
}
inline uint32_t affineChannel(int64_t v) {
  const int64_t c = (v + (int64_t{1} << (kAttrShift - 1))) >> kAttrShift;
  return static_cast<uint32_t>(c < 0 ? 0 : c > 255 ? 255 : c);
}
inline int64_t affineTexCoord(int64_t v) { return v >> (kAttrShift - 16); }
inline uint32_t affineDepth(int64_t v, uint32_t maxValue) {
  const int64_t c = (v + (int64_t{1} << (kAttrShift - 1))) >> kAttrShift;
  return static_cast<uint32_t>(c < 0 ? 0 : c > maxValue ? maxValue : c);
}
inline double perspRecip(int64_t q) { return 1.0 / static_cast<double>(q > 0 ? q : 1); }
inline uint32_t perspChannel(int64_t n, double r) {
  double a = static_cast<double>(n) * r;
  a = a < 0.0 ? 0.0 : a > 255.0 ? 255.0 : a;
  return static_cast<uint32_t>(a + 0.5);
}
inline int64_t perspTexCoord(int64_t n, double r) {
  // Clamped like the vertex coordinates, so index arithmetic cannot overflow.
  const double limit = kMaxTexCoord * 65536.0;
  return floorToInt64(std::clamp(static_cast<double>(n) * r * 65536.0, -limit, limit));
}

// ---------------------------------------------------------------- texture sampling

inline int wrapIndex(int64_t i, int n) {
  if (i >= 0 && i < n) return static_cast<int>(i);
  int64_t m = i % n;
  if (m < 0) m += n;
  return static_cast<int>(m);
}
inline int clampIndex(int64_t i, int n) { return static_cast<int>(i < 0 ? 0 : i >= n ? n - 1 : i); }

// Bilinear blend of four ARGB texels with 8-bit weights fx, fy (0..255):
// per channel (sum of c * w + 32768) >> 16 with the weights below (sum 65536).
inline uint32_t bilinear(uint32_t t00, uint32_t t10, uint32_t t01, uint32_t t11, uint32_t fx, uint32_t fy) {
  const uint32_t w00 = (256 - fx) * (256 - fy), w10 = fx * (256 - fy), w01 = (256 - fx) * fy, w11 = fx * fy;
  uint32_t out = 0;
  for (int sh = 0; sh < 32; sh += 8) {
    const uint32_t c = ((t00 >> sh & 0xFF) * w00 + (t10 >> sh & 0xFF) * w10 + (t01 >> sh & 0xFF) * w01 +
                        (t11 >> sh & 0xFF) * w11 + 32768) >> 16;
    out |= c << sh;
  }
  return out;
}

// ---------------------------------------------------------------- walkers

// Scratch rows of one walker (one per thread when drawing is split).
struct SpanScratch {
  std::vector<uint32_t> colour;
  std::vector<uint32_t> depth;
  std::vector<uint8_t> mask;
  std::vector<uint8_t> ones;  // a mask that passes every pixel
  std::vector<uint32_t> kept;  // a band's busy kept colours while it is shaded (keptTriangle)
  void reserve(int width) {
    const auto n = static_cast<size_t>(width) + 8;
    if (colour.size() < n) {
      colour.resize(n);
      depth.resize(n);
      mask.resize(n);
      ones.assign(n, 1);
    }
  }
};

// Reference walker: every pixel of the box tested and shaded one by one.
void referenceTriangle(const DrawSetup& s, const Triangle& t, const ClipRect& clip);
void referenceLine(const DrawSetup& s, const Vertex& a, const Vertex& b, const ClipRect& clip);
void referencePoint(const DrawSetup& s, const Vertex& v, const ClipRect& clip);

// Fast walker: per row, an optional depth pass (test, and write unless the
// alpha test must come first), the shading pass into scratch.colour, then
// the alpha test and the blend/store pass, each a function chosen per draw.
// A depth pass also gives the pixels from the first that passed to the last
// (first == end when none did), so only those are shaded.
struct PassedRange {
  int first = 0, end = 0;
};
// Adds the pixels set in bits, pixel i + k for bit k, to a range built up
// from the left.
inline void addPassed(PassedRange& r, int i, uint32_t bits) {
  if (!bits) return;
  if (r.first == r.end) r.first = i + std::countr_zero(bits);
  r.end = i + 32 - std::countl_zero(bits);
}
// a, then b for the pixels from offset on.
inline PassedRange joinPassed(PassedRange a, PassedRange b, int offset) {
  if (b.first == b.end) return a;
  if (a.first == a.end) a.first = b.first + offset;
  a.end = b.end + offset;
  return a;
}
using DepthSpanFn = PassedRange (*)(const DrawSetup&, const Triangle&, int y, int x0, int n, uint8_t* mask, uint32_t* z);
using ShadeSpanFn = void (*)(const DrawSetup&, const Triangle&, int y, int x0, int n, uint32_t* out);
using BlendSpanFn = void (*)(const DrawSetup&, int y, int x0, int n, const uint32_t* src, const uint8_t* mask);
using FusedSpanFn = void (*)(const DrawSetup&, const Triangle&, int y, int x0, int n);
struct FastPipeline {
  FusedSpanFn fused = nullptr;  // set: the whole pixel pipeline in one pass, nothing else used
  DepthSpanFn depth = nullptr;  // null: no depth buffering
  ShadeSpanFn shade = nullptr;
  BlendSpanFn blend = nullptr;
  bool deferDepthWrite = false;  // depth written after the alpha test
  bool usesPairs = false;        // shade reads DrawSetup::pairs where the draw has them
  // Picture layers (fused): the shaded colours alone, and their blend.
  ShadeSpanFn keepShade = nullptr;
  BlendSpanFn keptBlend = nullptr;
  // A kept colour c with (c & keptQuiet) == 0 leaves the target as it was
  // (the X byte of X8R8G8B8 aside, which reads as 255 whatever is stored):
  // runs of them are neither kept nor blended (keptTriangle).
  uint32_t keptQuiet = 0;
};
// The widest span functions this processor (and its operating system) runs.
Simd cpuSimd();
// False when the fast walker has no specialisation for this state.
bool prepareFast(const DrawSetup& s, bool persp, bool gouraud, TexFilter filter, FastPipeline& out);
void fastTriangle(const FastPipeline& p, const DrawSetup& s, const Triangle& t, const ClipRect& clip,
                  SpanScratch& scratch);
// The depth pass of fastTriangle alone, for rows whose colours a later draw
// covers. Precondition: p.depth is set and p.deferDepthWrite is not.
void depthTriangle(const FastPipeline& p, const DrawSetup& s, const Triangle& t, const ClipRect& clip,
                   SpanScratch& scratch);

// Kept shading of picture layers: the covered pixels of a triangle over a
// target of the given width, row after row, numbered from first. Each row
// starts on a whole chunk of kKeptChunk, so a chunk belongs to one row:
// starts[y - by0] is the number of row y's first pixel; returns the count
// (padding included).
constexpr uint32_t kKeptChunk = 16;
uint32_t spanStarts(const Triangle& t, int width, uint32_t first, std::vector<uint32_t>& starts);
// One triangle's kept rows (KeptColours, raster_cache.h), indexed by y - by0.
struct KeptRows {
  const uint32_t* starts = nullptr;
  // A byte per chunk, which shading sets: the chunks of a row are split
  // into segments, busy or quiet, and the first chunk of each holds its
  // length and kind. A quiet chunk's colours c all have (c & keptQuiet) == 0.
  uint8_t* segments = nullptr;
  uint32_t* offsets = nullptr;        // where each row's busy colours start in colours
  const uint32_t* colours = nullptr;  // the band's busy colours; null while it is shaded
  bool lost = false;                  // the band's colours were not kept: shade and blend anew
};
// Draws t within clip (rows of one band, full width) from kept colours.
// When shade is set it shades them first, sets the rows' segments and
// offsets and appends their busy colours to scratch.kept. Precondition:
// p.keepShade, p.keptBlend, p.keptQuiet and p.fused are set.
void keptTriangle(const FastPipeline& p, const DrawSetup& s, const Triangle& t, const ClipRect& clip,
                  const KeptRows& rows, bool shade, SpanScratch& scratch);

}  // namespace raster
}  // namespace gfx
