// Rasterizer of the software device: per-draw state, triangle setup and the
// primitive loop. The walkers are in raster_reference.cpp and raster_spans.cpp;
// the rules they share are described in raster_local.h.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <list>
#include <new>

#include "platform/device/pixel_format.h"
#include "platform/device/raster_local.h"
#include "platform/device/worker_pool.h"

namespace gfx {
namespace raster {

Vertex readVertex(const uint8_t* p, uint32_t code) {
  float f[4];
  std::memcpy(f, p, sizeof f);
  Vertex v;
  v.x = f[0];
  v.y = f[1];
  v.z = f[2];
  v.rhw = f[3];
  std::memcpy(&v.diffuse, p + 16, 4);
  uint32_t off = 20;
  if (code & fvf::kSpecular) {
    std::memcpy(&v.specular, p + off, 4);
    off += 4;
  }
  float uv[2];
  std::memcpy(uv, p + off, sizeof uv);
  v.u = uv[0];
  v.v = uv[1];
  return v;
}

namespace {

int64_t floorDiv(int64_t a, int64_t b) {  // b > 0
  const int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

int64_t snap(double c) { return floorToInt64(c * (1 << kSubBits) + 0.5); }

bool usable(double c) { return std::isfinite(c) && std::fabs(c) <= kGuardBand; }

int64_t toFixed(double v, double scale, double limit) {
  double f = v * scale;
  if (!(f == f)) f = 0;  // NaN
  f = std::clamp(f, -limit, limit);
  return floorToInt64(f + 0.5);
}

// Plane of an attribute with values a[0..2] at the snapped vertex positions.
struct PlaneBuilder {
  double x0, y0, d1x, d1y, d2x, d2y, area;
  int ox, oy;
  Plane make(double a0, double a1, double a2, double scale) const {
    const double dadx = ((a1 - a0) * d2y - (a2 - a0) * d1y) / area;
    const double dady = ((a2 - a0) * d1x - (a1 - a0) * d2x) / area;
    const double at = a0 + dadx * (ox - x0) + dady * (oy - y0);
    Plane p;
    p.c = toFixed(at, scale, 0x1p60);
    p.dx = toFixed(dadx, scale, 0x1p46);
    p.dy = toFixed(dady, scale, 0x1p46);
    return p;
  }
};

double channel(uint32_t c, int shift) { return static_cast<double>((c >> shift) & 0xFF); }

}  // namespace

bool setupTriangle(const DrawSetup& s, const Vertex* in[3], const ClipRect& clip, Triangle& t) {
  for (int i = 0; i < 3; ++i)
    if (!usable(in[i]->x) || !usable(in[i]->y)) return false;
  int64_t X[3], Y[3];
  for (int i = 0; i < 3; ++i) {
    X[i] = snap(in[i]->x);
    Y[i] = snap(in[i]->y);
  }
  const int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (Y[1] - Y[0]) * (X[2] - X[0]);
  if (area == 0) return false;
  // Positive area: clockwise on the screen (y down).
  if (s.cull == kCullCW && area > 0) return false;
  if (s.cull == kCullCCW && area < 0) return false;
  const Vertex* v[3] = {in[0], in[1], in[2]};
  if (area < 0) {
    std::swap(v[1], v[2]);
    std::swap(X[1], X[2]);
    std::swap(Y[1], Y[2]);
  }
  const int64_t one = int64_t{1} << kSubBits;
  const int64_t minX = std::min({X[0], X[1], X[2]}), maxX = std::max({X[0], X[1], X[2]});
  const int64_t minY = std::min({Y[0], Y[1], Y[2]}), maxY = std::max({Y[0], Y[1], Y[2]});
  t.bx0 = static_cast<int>(std::max<int64_t>(-floorDiv(-minX, one), clip.x0));
  t.by0 = static_cast<int>(std::max<int64_t>(-floorDiv(-minY, one), clip.y0));
  t.bx1 = static_cast<int>(std::min<int64_t>(floorDiv(maxX, one) + 1, clip.x1));
  t.by1 = static_cast<int>(std::min<int64_t>(floorDiv(maxY, one) + 1, clip.y1));
  if (t.bx0 >= t.bx1 || t.by0 >= t.by1) return false;
  t.ox = t.bx0;
  t.oy = t.by0;

  for (int e = 0; e < 3; ++e) {
    const int a = e, b = (e + 1) % 3;
    const int64_t ex = X[b] - X[a], ey = Y[b] - Y[a];
    // Top edge: horizontal with the triangle below it; left edge: going up.
    const bool topLeft = (ey == 0 && ex > 0) || ey < 0;
    Plane& p = t.edge[e];
    p.c = ex * (t.oy * one - Y[a]) - ey * (t.ox * one - X[a]) + (topLeft ? 1 : 0);
    p.dx = -ey * one;
    p.dy = ex * one;
  }

  PlaneBuilder pb;
  pb.x0 = static_cast<double>(X[0]) / one;
  pb.y0 = static_cast<double>(Y[0]) / one;
  pb.d1x = static_cast<double>(X[1] - X[0]) / one;
  pb.d1y = static_cast<double>(Y[1] - Y[0]) / one;
  pb.d2x = static_cast<double>(X[2] - X[0]) / one;
  pb.d2y = static_cast<double>(Y[2] - Y[0]) / one;
  pb.area = pb.d1x * pb.d2y - pb.d1y * pb.d2x;
  pb.ox = t.ox;
  pb.oy = t.oy;

  const double affineScale = static_cast<double>(int64_t{1} << kAttrShift);
  const double perspScale = static_cast<double>(int64_t{1} << kPerspShift);

  if (s.depth) {
    double z[3];
    for (int i = 0; i < 3; ++i) z[i] = std::clamp(std::isfinite(v[i]->z) ? v[i]->z : 0.0, -16.0, 16.0) * s.depthMax;
    t.plane[kZ] = pb.make(z[0], z[1], z[2], affineScale);
  }

  double w[3];
  for (int i = 0; i < 3; ++i) {
    const double r = v[i]->rhw;
    w[i] = (std::isfinite(r) && r > 0.0) ? r : 1.0;  // rhw 0 (or nonsense) counts as 1
  }
  t.persp = !(w[0] == w[1] && w[1] == w[2]);
  const double scale = t.persp ? perspScale : affineScale;
  if (t.persp) {
    const double m = std::max({w[0], w[1], w[2]});
    for (double& x : w) x /= m;
    t.plane[kQ] = pb.make(w[0], w[1], w[2], perspScale);
  } else {
    w[0] = w[1] = w[2] = 1.0;
  }
  auto attr = [&](int index, double a0, double a1, double a2) {
    t.plane[index] = pb.make(w[0] * a0, w[1] * a1, w[2] * a2, scale);
  };

  t.gouraud = !(v[0]->diffuse == v[1]->diffuse && v[1]->diffuse == v[2]->diffuse);
  t.flatDiffuse = v[0]->diffuse;
  if (t.gouraud) {
    const int shifts[4] = {24, 16, 8, 0};
    for (int k = 0; k < 4; ++k)
      attr(kA + k, channel(v[0]->diffuse, shifts[k]), channel(v[1]->diffuse, shifts[k]),
           channel(v[2]->diffuse, shifts[k]));
  }
  if (s.fog) attr(kF, channel(v[0]->specular, 24), channel(v[1]->specular, 24), channel(v[2]->specular, 24));
  if (s.usesTexture) {
    double su[3], tv[3];
    for (int i = 0; i < 3; ++i) {
      const double u = std::isfinite(v[i]->u) ? v[i]->u : 0.0, vv = std::isfinite(v[i]->v) ? v[i]->v : 0.0;
      su[i] = std::clamp(u * s.texWidth - 0.5, -kMaxTexCoord, kMaxTexCoord);
      tv[i] = std::clamp(vv * s.texHeight - 0.5, -kMaxTexCoord, kMaxTexCoord);
    }
    attr(kS, su[0], su[1], su[2]);
    attr(kT, tv[0], tv[1], tv[2]);
    // Minification or magnification, once per triangle from the affine
    // texel-per-pixel rate.
    if (s.minFilter == s.magFilter) {
      t.filter = s.magFilter;
    } else {
      const double dsdx = ((su[1] - su[0]) * pb.d2y - (su[2] - su[0]) * pb.d1y) / pb.area;
      const double dsdy = ((su[2] - su[0]) * pb.d1x - (su[1] - su[0]) * pb.d2x) / pb.area;
      const double dtdx = ((tv[1] - tv[0]) * pb.d2y - (tv[2] - tv[0]) * pb.d1y) / pb.area;
      const double dtdy = ((tv[2] - tv[0]) * pb.d1x - (tv[1] - tv[0]) * pb.d2x) / pb.area;
      const double rho = std::max(dsdx * dsdx + dtdx * dtdx, dsdy * dsdy + dtdy * dtdy);
      t.filter = rho > 1.0 ? s.minFilter : s.magFilter;
    }
  }
  return true;
}

namespace {

StageGroup resolveGroup(uint32_t op, uint32_t arg1, uint32_t arg2, bool isAlpha, bool hasTexture) {
  if (op < kTopDisable || op > kTopModulate) op = isAlpha ? kTopSelectArg1 : kTopModulate;
  auto isTex = [](uint32_t a) { return (a & 0xF) == kTaTexture; };
  StageGroup g;
  switch (op) {
    case kTopDisable:
      return g;  // diffuse passes
    case kTopSelectArg1:
      g.kind = isTex(arg1) ? Combine::Texture : Combine::Diffuse;
      break;
    case kTopSelectArg2:
      g.kind = isTex(arg2) ? Combine::Texture : Combine::Diffuse;
      break;
    default:
      if (isTex(arg1) != isTex(arg2)) {
        g.kind = Combine::Modulate;
      } else {
        g.kind = Combine::Other;
        g.squareOfTexture = isTex(arg1);
      }
      break;
  }
  // A stage that reads a texture while none is bound passes the diffuse colour.
  if (!hasTexture && (g.kind == Combine::Texture || g.kind == Combine::Modulate || g.squareOfTexture)) {
    g = StageGroup{};
  }
  return g;
}

TexFilter filterOf(uint32_t f) { return f == kFilterLinear || f > kFilterLinear ? TexFilter::Linear : TexFilter::Point; }

uint32_t blendFactorOr(uint32_t f, uint32_t fallback) { return f >= kBlendZero && f <= kBlendInvDestColor ? f : fallback; }

bool groupUsesTexture(const StageGroup& g) {
  return g.kind == Combine::Texture || g.kind == Combine::Modulate || (g.kind == Combine::Other && g.squareOfTexture);
}

}  // namespace
}  // namespace raster

using namespace raster;

// ARGB copies of textures whose format the fast walker cannot read directly,
// keyed by surface and content stamp; least recently used go first.
class TextureCache {
 public:
  std::function<void()> beforeChange;  // called before texels handed out may change or go

  const uint32_t* get(const Surface& s) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->surface == &s) {
        if (it->stamp != s.contentStamp()) {
          beforeChange();
          convert(s, it->texels);
          it->stamp = s.contentStamp();
        }
        entries_.splice(entries_.begin(), entries_, it);
        return entries_.front().texels.data();
      }
    }
    Entry e;
    e.surface = &s;
    e.stamp = s.contentStamp();
    convert(s, e.texels);
    entries_.push_front(std::move(e));
    size_t bytes = 0;
    for (auto it = entries_.begin(); it != entries_.end();) {
      bytes += it->texels.size() * 4;
      if (bytes > kBudget && it != entries_.begin()) {
        beforeChange();
        it = entries_.erase(it);
      } else {
        ++it;
      }
    }
    return entries_.front().texels.data();
  }

 private:
  static constexpr size_t kBudget = 256u << 20;
  struct Entry {
    const Surface* surface = nullptr;
    uint64_t stamp = 0;
    std::vector<uint32_t> texels;
  };
  static void convert(const Surface& s, std::vector<uint32_t>& out) {
    out.resize(static_cast<size_t>(s.width()) * s.height());
    for (uint32_t y = 0; y < s.height(); ++y)
      for (uint32_t x = 0; x < s.width(); ++x) out[static_cast<size_t>(y) * s.width() + x] = s.readArgb(x, y);
  }
  std::list<Entry> entries_;
};

// Neutral maps of the textures picture layers draw, keyed like the cache
// above and by kind; built on first use and again when the texels change.
class NeutralCache {
 public:
  std::function<void()> beforeChange;  // called before maps handed out may change or go

  const NeutralMap* get(const Surface& surface, NeutralMap::Kind kind, const uint32_t* texels, int64_t pitch,
                        uint32_t orMask) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->surface == &surface && it->kind == kind) {
        if (it->stamp != surface.contentStamp()) {
          beforeChange();
          build(surface, kind, texels, pitch, orMask, it->map);
          it->stamp = surface.contentStamp();
        }
        entries_.splice(entries_.begin(), entries_, it);
        return &entries_.front().map;
      }
    }
    Entry& e = entries_.emplace_front();
    e.surface = &surface;
    e.kind = kind;
    e.stamp = surface.contentStamp();
    build(surface, kind, texels, pitch, orMask, e.map);
    size_t bytes = 0;
    for (auto it = entries_.begin(); it != entries_.end();) {
      bytes += it->map.size * 4;
      if (bytes > kBudget && it != entries_.begin()) {
        beforeChange();
        it = entries_.erase(it);
      } else {
        ++it;
      }
    }
    return &entries_.front().map;
  }

 private:
  static constexpr size_t kBudget = 64u << 20;
  struct Entry {
    const Surface* surface = nullptr;
    NeutralMap::Kind kind = NeutralMap::Kind::BlackRgb;
    uint64_t stamp = 0;
    NeutralMap map;
  };
  static void build(const Surface& surface, NeutralMap::Kind kind, const uint32_t* texels, int64_t pitch,
                    uint32_t orMask, NeutralMap& out) {
    constexpr int kShift = NeutralMap::kCellShift, kCell = NeutralMap::kCell;
    const int64_t w = surface.width(), h = surface.height();
    const int64_t cw = (w + kCell - 1) >> kShift, ch = (h + kCell - 1) >> kShift;
    out.stride = cw + 1;
    const auto size = static_cast<size_t>((cw + 1) * (ch + 1));
    if (out.size != size) {
      out.sums.reset(new uint32_t[size]);
      out.size = size;
    }
    std::fill_n(out.sums.get(), cw + 1, 0u);
    const uint32_t mask = kind == NeutralMap::Kind::BlackRgb ? 0x00FFFFFFu : 0xFF000000u;
    std::vector<uint32_t> cells(static_cast<size_t>(cw));
    for (int64_t cy = 0; cy < ch; ++cy) {
      std::fill(cells.begin(), cells.end(), 0u);
      for (int64_t y = cy << kShift; y < std::min(h, (cy + 1) << kShift); ++y) {
        const uint32_t* row = texels + y * pitch;
        for (int64_t x = 0; x < w; ++x) cells[static_cast<size_t>(x >> kShift)] |= row[x] & mask;
      }
      uint32_t* sums = out.sums.get() + (cy + 1) * out.stride;
      const uint32_t* above = sums - out.stride;
      uint32_t count = 0;
      sums[0] = 0;
      for (int64_t c = 0; c < cw; ++c) {
        count += ((cells[static_cast<size_t>(c)] | (orMask & mask)) != 0);
        sums[c + 1] = above[c + 1] + count;
      }
    }
  }
  std::list<Entry> entries_;
};

// Picture layers drawn again unchanged keep their shaded colours: the first
// draw shades into an entry and blends from it, later ones only blend. The
// key holds every number the shading reads (texels by their content stamp,
// sampling and stage state, colour, coverage and texture planes), so a kept
// colour is the one shading would give again. Least recently used go first.
class KeptPictures {
 public:
  // Called with an entry's queuedIn before the entry changes or goes.
  std::function<void(uint64_t)> beforeChange;

  struct Entry {
    std::vector<int64_t> key;
    bool shaded = false;  // colours hold the draw's shading
    // At least as many as covered pixels; not zeroed, as shading writes them all.
    std::unique_ptr<uint32_t[]> colours;
    std::unique_ptr<uint8_t[]> segments;  // a byte per kKeptChunk colours (keptTriangle)
    size_t capacity = 0;
    std::vector<std::vector<uint32_t>> starts;  // per triangle
    uint64_t queuedIn = 0;                      // the last queue (by number) a draw of it went into
  };

  // The entry of key, made (not yet shaded) when there is none; null when
  // the colours of a draw of this many pixels would not fit the budget,
  // which is 32 targets of targetPixels, up to 288 MiB: a show that cycles
  // through more full-screen layers than fit shades each again on every
  // round, as the least recently used is always the next one needed.
  Entry* find(const std::vector<int64_t>& key, uint64_t pixels, uint64_t targetPixels) {
    const uint64_t budget = std::min<uint64_t>(kMaxBudget, targetPixels * 4 * 32);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->key == key) {
        entries_.splice(entries_.begin(), entries_, it);
        return &entries_.front();
      }
    }
    if (pixels * 4 > budget) return nullptr;
    // Make room; the largest colour buffer freed is reused, so a layer that
    // replaces one of its size needs no new memory.
    Entry reused;
    size_t bytes = pixels * 4;
    for (auto it = entries_.begin(); it != entries_.end();) {
      bytes += it->capacity * 4;
      if (bytes <= budget) {
        ++it;
        continue;
      }
      beforeChange(it->queuedIn);
      if (it->capacity > reused.capacity) {
        std::swap(reused.colours, it->colours);
        std::swap(reused.segments, it->segments);
        std::swap(reused.capacity, it->capacity);
      }
      it = entries_.erase(it);
    }
    Entry& e = entries_.emplace_front();
    e.key = key;
    e.colours = std::move(reused.colours);
    e.segments = std::move(reused.segments);
    e.capacity = reused.capacity;
    return &e;
  }

 private:
  static constexpr uint64_t kMaxBudget = 288u << 20;
  std::list<Entry> entries_;
};

// A triangle set up for drawing, with the walker chosen for it.
struct PreparedTriangle {
  Triangle t;
  const FastPipeline* pipe = nullptr;  // null: the reference walker
};

// Whether a draw of this many candidate pixels covers a quarter of the
// target or more: the layers worth the picture-layer shortcuts.
static bool largeLayer(const DrawSetup& s, uint64_t pixels) {
  return pixels * 4 >= static_cast<uint64_t>(s.targetWidth) * static_cast<uint64_t>(s.targetHeight);
}

// The key of a picture-layer draw (see KeptPictures).
static void pictureKey(const DrawSetup& s, const FastPipeline& pipe, const std::vector<PreparedTriangle>& list,
                       std::vector<int64_t>& key) {
  key.clear();
  const auto word = [&](auto v) { key.push_back(static_cast<int64_t>(v)); };
  word(reinterpret_cast<uintptr_t>(s.texture));
  word(s.texture->contentStamp());
  word(reinterpret_cast<uintptr_t>(s.texels));
  word(s.texPitch);
  word(s.texOrMask);
  word(s.texWidth);
  word(s.texHeight);
  word(s.wrapU);
  word(static_cast<int>(s.colour.kind));
  word(static_cast<int>(s.alpha.kind));
  word(reinterpret_cast<uintptr_t>(pipe.keepShade));
  word(pipe.keptQuiet);
  word(s.targetWidth);
  word(s.targetHeight);
  for (const PreparedTriangle& p : list) {
    const Triangle& t = p.t;
    for (int v : {t.ox, t.oy, t.bx0, t.by0, t.bx1, t.by1}) word(v);
    for (const Plane& e : t.edge) word(e.c), word(e.dx), word(e.dy);
    for (int i : {kS, kT}) word(t.plane[i].c), word(t.plane[i].dx), word(t.plane[i].dy);
    word(t.flatDiffuse);
    word(static_cast<int>(t.filter));
  }
}

static void drawTriangle(const DrawSetup& s, const PreparedTriangle& p, const ClipRect& clip, SpanScratch& scratch) {
  if (p.pipe) {
    fastTriangle(*p.pipe, s, p.t, clip, scratch);
  } else {
    referenceTriangle(s, p.t, clip);
  }
}

// Every triangle in order, each over the pixels of clip.
static void drawTriangles(const DrawSetup& s, const std::vector<PreparedTriangle>& list, const ClipRect& clip,
                   SpanScratch& scratch) {
  for (const PreparedTriangle& p : list) {
    if (p.t.by1 <= clip.y0 || p.t.by0 >= clip.y1) continue;
    drawTriangle(s, p, clip, scratch);
  }
}

// Rows [y0, y1) of rect: each word becomes (word & keep) | set (16-bit
// surfaces: set, low half).
static void fillRows(Surface& surface, const ClipRect& rect, int y0, int y1, uint32_t keep, uint32_t set) {
  const int bpp = bytesPerPixel(surface.format());
  const int width = rect.x1 - rect.x0;
  for (int y = y0; y < y1; ++y) {
    uint8_t* row = surface.drawRow(static_cast<uint32_t>(y)) + static_cast<size_t>(rect.x0) * static_cast<size_t>(bpp);
    if (bpp == 2) {
      std::fill_n(reinterpret_cast<uint16_t*>(row), width, static_cast<uint16_t>(set));
    } else if (keep == 0) {
      std::fill_n(reinterpret_cast<uint32_t*>(row), width, set);
    } else {
      // Locals, so the stores cannot alias them and the loop vectorises.
      const uint32_t kept = keep, bits = set;
      uint32_t* p = reinterpret_cast<uint32_t*>(row);
      for (int x = 0; x < width; ++x) p[x] = (p[x] & kept) | bits;
    }
  }
}

// A triangle-list draw set up and waiting to be walked.
struct DrawJob {
  DrawSetup s;
  std::vector<PreparedTriangle> list;
  FastPipeline pipes[8];  // per (persp, gouraud, filter); list points into them
  KeptPictures::Entry* kept = nullptr;
  bool shade = false;  // first draw of kept colours: shade into them
  bool threaded = false;
  bool binned = false;                      // bins hold this draw's triangles per band
  std::vector<std::vector<uint32_t>> bins;  // per band: triangles that reach it
  // A read of the target's rows instead of triangles.
  QueuedRead* read = nullptr;
  const Surface* readFrom = nullptr;
  // A fill instead of triangles: words of the rectangle become (word & keep) | set.
  Surface* fill = nullptr;
  ClipRect fillRect;
  uint32_t keep = 0, set = 0;
};

struct Rasterizer::Impl final : PendingWork {
  DeviceSettings settings;
  TextureCache cache;
  NeutralCache neutral;
  KeptPictures kept;
  std::vector<int64_t> key;

  std::unique_ptr<WorkerPool> pool;  // null when drawing on the caller alone
  std::vector<SpanScratch> scratch;  // one per thread
  Simd simd = Simd::Sse2;

  // Draws posted to the pool and not yet finished, in order; jobs[queued]
  // is the next free one. All go to one target and depth buffer, whose
  // bands the pool keeps in order.
  std::vector<std::unique_ptr<DrawJob>> jobs;
  uint32_t queued = 0;
  const Surface* queueTarget = nullptr;
  const Surface* queueDepth = nullptr;
  std::vector<const Surface*> marked;  // surfaces whose pending pointers lead here

  ~Impl() { flush(); }

  void settle() override {
    if (!WorkerPool::inUnit()) flush();
  }

  uint64_t waitNanoseconds = 0;
  uint64_t queueNumber = 1;  // counts queues: one ends at every flush

  // Finishes every queued draw and forgets the surfaces' pending marks.
  void flush() {
    if (pool && pool->busy()) {
      const auto start = std::chrono::steady_clock::now();
      pool->finish();
      waitNanoseconds += static_cast<uint64_t>(
          std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
    }
    queued = 0;
    ++queueNumber;
    for (const Surface* m : marked) {
      m->setPendingWrites(nullptr);
      m->setPendingReads(nullptr);
    }
    marked.clear();
  }

  void mark(const Surface* surface, bool write) {
    if (!surface->pendingWrites() && !surface->pendingReads()) marked.push_back(surface);
    if (write) {
      surface->setPendingWrites(this);
    } else {
      surface->setPendingReads(this);
    }
  }

  // The kept colours for a picture-layer draw, or null when the draw is not
  // one (every triangle on the fused picture walker) or they do not fit.
  KeptPictures::Entry* keptPicture(const DrawSetup& s, const std::vector<PreparedTriangle>& list, uint64_t pixels) {
    // Only one quad covering a quarter of the target or more: smaller
    // layers and lines of glyphs change too often to be worth keeping.
    if (list.empty() || list.size() > 2 || !largeLayer(s, pixels)) return nullptr;
    for (const PreparedTriangle& p : list)
      if (!p.pipe || !p.pipe->fused || !p.pipe->keepShade || p.pipe != list.front().pipe) return nullptr;
    pictureKey(s, *list.front().pipe, list, key);
    return kept.find(key, pixels, static_cast<uint64_t>(s.targetWidth) * static_cast<uint64_t>(s.targetHeight));
  }

  // Walks the job's triangles over one band (or the whole target).
  void walkBand(const DrawJob& job, const ClipRect& band, int bandIndex, SpanScratch& spans) const {
    if (job.read) {
      const Surface& t = *job.readFrom;
      job.read->reader_(t.drawRow(0), t.pitch(), static_cast<uint32_t>(band.y0), static_cast<uint32_t>(band.y1));
      job.read->left_.fetch_sub(1, std::memory_order_acq_rel);
      return;
    }
    if (job.fill) {
      fillRows(*job.fill, job.fillRect, std::max(band.y0, job.fillRect.y0), std::min(band.y1, job.fillRect.y1), job.keep,
               job.set);
      return;
    }
    const DrawSetup& s = job.s;
    spans.reserve(s.targetWidth);
    if (job.kept) {
      for (size_t i = 0; i < job.list.size(); ++i) {
        const PreparedTriangle& p = job.list[i];
        if (p.t.by1 <= band.y0 || p.t.by0 >= band.y1) continue;
        keptTriangle(*p.pipe, s, p.t, band, job.kept->starts[i].data(), job.kept->colours.get(), job.kept->segments.get(),
                     job.shade, spans);
      }
    } else if (job.binned && bandIndex >= 0) {
      for (uint32_t i : job.bins[static_cast<size_t>(bandIndex)]) drawTriangle(job.s, job.list[i], band, spans);
    } else {
      drawTriangles(s, job.list, band, spans);
    }
  }

  // Draws the job now on this thread, or posts it to the pool.
  void run(DrawJob& job) {
    const DrawSetup& s = job.s;
    if (!pool) {
      walkBand(job, ClipRect{0, 0, s.targetWidth, s.targetHeight}, -1, scratch[0]);
      return;
    }
    int y0 = s.targetHeight, y1 = 0;
    for (const PreparedTriangle& p : job.list) {
      y0 = std::min(y0, p.t.by0);
      y1 = std::max(y1, p.t.by1);
    }
    post(job, y0, y1);
    mark(s.target, true);
    if (s.depth) mark(s.depthSurface, true);
    if (s.usesTexture) mark(s.texture, false);
  }

  // Queues the job over the bands its rows reach: a unit per band when
  // threaded, else one unit for them all.
  void post(DrawJob& job, int y0, int y1) {
    const DrawSetup& s = job.s;
    const int rows = settings.threadRows;
    const int bands = (s.targetHeight + rows - 1) / rows;
    const int first = std::max(y0, 0) / rows, last = (std::min(y1, s.targetHeight) + rows - 1) / rows;
    if (job.threaded) {
      pool->post(
          [this, &job, rows](int band, int thread) {
            const DrawSetup& js = job.s;
            walkBand(job, ClipRect{0, band * rows, js.targetWidth, std::min((band + 1) * rows, js.targetHeight)}, band,
                     scratch[static_cast<size_t>(thread)]);
          },
          first, last, true, bands);
    } else {
      const ClipRect range{0, first * rows, s.targetWidth, std::min(last * rows, s.targetHeight)};
      pool->post([this, &job, range](int, int thread) { walkBand(job, range, -1, scratch[static_cast<size_t>(thread)]); },
                 first, last, false, bands);
    }
    ++queued;
  }
};

Rasterizer::Rasterizer(const DeviceSettings& settings) : impl_(new Impl) {
  impl_->settings = settings;
  const int threads = std::clamp(settings.threads, 1, 64);
  if (threads > 1) impl_->pool = std::make_unique<WorkerPool>(threads);
  impl_->scratch.resize(static_cast<size_t>(threads));
  impl_->settings.threadRows = std::max(settings.threadRows, 1);
  impl_->simd = settings.baselineSimd ? Simd::Sse2 : cpuSimd();
  if (settings.avx2Only && impl_->simd == Simd::Avx512) impl_->simd = Simd::Avx2;
  impl_->jobs.resize(WorkerPool::kCapacity);
  for (auto& j : impl_->jobs) j = std::make_unique<DrawJob>();
  Impl* impl = impl_;
  const auto flush = [impl] { impl->flush(); };
  impl_->cache.beforeChange = flush;
  impl_->neutral.beforeChange = flush;
  impl_->kept.beforeChange = [impl](uint64_t queuedIn) {
    if (queuedIn == impl->queueNumber) impl->flush();
  };
}
Rasterizer::~Rasterizer() { delete impl_; }

uint64_t Rasterizer::waitNanoseconds() const { return impl_->waitNanoseconds; }
void Rasterizer::resetWaitNanoseconds() { impl_->waitNanoseconds = 0; }

void Rasterizer::fill(Surface& surface, const Surface* target, const Surface* depth, const ClipRect& rect, uint32_t keep,
                      uint32_t set) {
  // Smaller fills are one unit of work rather than one per band.
  constexpr uint64_t kMinBytes = 256u << 10;
  Impl& m = *impl_;
  if (rect.x1 <= rect.x0 || rect.y1 <= rect.y0) return;
  if (!m.pool || !target || rect.y1 > static_cast<int>(target->height())) {
    m.flush();
    fillRows(surface, rect, rect.y0, rect.y1, keep, set);
    return;
  }
  if (m.queued != 0 && (target != m.queueTarget || depth != m.queueDepth)) m.flush();
  if (m.queued == WorkerPool::kCapacity) m.flush();
  DrawJob& job = *m.jobs[m.queued];
  job.read = nullptr;
  job.fill = &surface;
  job.fillRect = rect;
  job.keep = keep;
  job.set = set;
  job.kept = nullptr;
  job.binned = false;
  job.s = DrawSetup{};
  job.s.targetWidth = static_cast<int>(target->width());
  job.s.targetHeight = static_cast<int>(target->height());
  const uint64_t bytes = static_cast<uint64_t>(rect.x1 - rect.x0) * static_cast<uint64_t>(rect.y1 - rect.y0) *
                         static_cast<uint64_t>(bytesPerPixel(surface.format()));
  job.threaded = bytes >= kMinBytes;
  m.queueTarget = target;
  m.queueDepth = depth;
  m.post(job, rect.y0, rect.y1);
  m.mark(&surface, true);
}

void Rasterizer::read(QueuedRead& read, QueuedRead::Reader reader, const Surface& surface, bool isTarget,
                      const Surface* depth) {
  Impl& m = *impl_;
  read.reader_ = std::move(reader);
  const int height = static_cast<int>(surface.height());
  if (!m.pool || !isTarget || height == 0) {
    m.flush();
    read.left_.store(1, std::memory_order_relaxed);
    DrawJob job;
    job.read = &read;
    job.readFrom = &surface;
    m.walkBand(job, ClipRect{0, 0, static_cast<int>(surface.width()), height}, -1, m.scratch[0]);
    return;
  }
  if (m.queued != 0 && (&surface != m.queueTarget || depth != m.queueDepth)) m.flush();
  if (m.queued == WorkerPool::kCapacity) m.flush();
  DrawJob& job = *m.jobs[m.queued];
  job.read = &read;
  job.fill = nullptr;
  job.kept = nullptr;
  job.binned = false;
  job.readFrom = &surface;
  job.s = DrawSetup{};
  job.s.targetWidth = static_cast<int>(surface.width());
  job.s.targetHeight = height;
  // Odd bands would split the row pairs of a 4:2:0 picture: one unit then.
  const int rows = m.settings.threadRows;
  job.threaded = rows % 2 == 0;
  read.left_.store(job.threaded ? (height + rows - 1) / rows : 1, std::memory_order_relaxed);
  m.queueTarget = &surface;
  m.queueDepth = depth;
  m.post(job, 0, height);
  m.mark(&surface, false);
}

void Rasterizer::finishRead(QueuedRead& read) {
  Impl& m = *impl_;
  if (read.done()) return;
  const auto start = std::chrono::steady_clock::now();
  m.pool->finishUntil([&read] { return read.done(); });
  m.waitNanoseconds += static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
}

void Rasterizer::draw(const DrawCall& call) {
  const DeviceState& st = *call.state;
  DrawSetup s;
  s.target = call.target;
  s.targetFormat = call.target->format();
  s.targetWidth = static_cast<int>(call.target->width());
  s.targetHeight = static_cast<int>(call.target->height());

  s.depth = st.get(RenderState::ZEnable) != kZbFalse && call.depth != nullptr;
  if (s.depth) {
    s.depthSurface = call.depth;
    s.depthFormat = call.depth->format();
    s.depthMax = s.depthFormat == Format::D16 ? 0xFFFFu : 0xFFFFFFu;
    s.depthWrite = st.get(RenderState::ZWriteEnable) != 0;
    s.depthMask = compareMask(st.get(RenderState::ZFunc));
  }

  const Texture* tex = st.texture[0];
  const bool hasTexture = tex != nullptr;
  s.colour = resolveGroup(st.get(0, StageState::ColorOp), st.get(0, StageState::ColorArg1),
                          st.get(0, StageState::ColorArg2), false, hasTexture);
  s.alpha = resolveGroup(st.get(0, StageState::AlphaOp), st.get(0, StageState::AlphaArg1),
                         st.get(0, StageState::AlphaArg2), true, hasTexture);
  if (st.get(0, StageState::ColorOp) == kTopDisable) s.alpha = StageGroup{};  // stage 0 off: diffuse alone
  s.usesTexture = hasTexture && (groupUsesTexture(s.colour) || groupUsesTexture(s.alpha));
  if (s.usesTexture) {
    const Surface& top = tex->top();
    s.texture = &top;
    s.texWidth = static_cast<int>(top.width());
    s.texHeight = static_cast<int>(top.height());
    s.wrapU = st.get(0, StageState::AddressU) != kAddressClamp;
    s.wrapV = st.get(0, StageState::AddressV) != kAddressClamp;
    s.minFilter = filterOf(st.get(0, StageState::MinFilter));
    s.magFilter = filterOf(st.get(0, StageState::MagFilter));
    if (top.format() == Format::A8R8G8B8 || top.format() == Format::X8R8G8B8) {
      s.texels = reinterpret_cast<const uint32_t*>(top.data());
      s.texPitch = top.pitch() / 4;
      s.texOrMask = top.format() == Format::X8R8G8B8 ? 0xFF000000u : 0u;
    } else {
      s.texels = impl_->cache.get(top);
      s.texPitch = s.texWidth;
    }
  }

  s.fog = st.get(RenderState::FogEnable) != 0;
  s.fogColour = st.get(RenderState::FogColor) & 0xFFFFFF;
  s.alphaTest = st.get(RenderState::AlphaTestEnable) != 0;
  s.alphaMask = compareMask(st.get(RenderState::AlphaFunc));
  s.alphaRef = st.get(RenderState::AlphaRef) & 0xFF;
  s.blend = st.get(RenderState::AlphaBlendEnable) != 0;
  s.srcBlend = blendFactorOr(st.get(RenderState::SrcBlend), kBlendOne);
  s.dstBlend = blendFactorOr(st.get(RenderState::DestBlend), kBlendZero);
  const uint32_t cull = st.get(RenderState::CullMode);
  s.cull = (cull == kCullCW || cull == kCullCCW) ? cull : kCullNone;
  s.lastPixel = drawLastPixel(st.get(RenderState::LastPixel));
  s.hasSpecular = (call.fvf & fvf::kSpecular) != 0;
  s.simd = impl_->simd;

  const ClipRect clip{0, 0, s.targetWidth, s.targetHeight};
  const uint8_t* base = call.vertices;
  auto vertexAt = [&](uint64_t i) { return readVertex(base + i * call.stride, call.fvf); };
  Impl& m = *impl_;
  // The queue's bands belong to one target and depth buffer.
  if (m.queued != 0 && (s.target != m.queueTarget || call.depth != m.queueDepth)) m.flush();

  switch (call.type) {
    case PrimitiveType::TriangleList: {
      // Set up first, then walk: rows are split into bands of threadRows
      // and the threads take bands in turn. Each pixel belongs to one
      // band, and a band walks the triangles in order, so every pixel sees
      // the same blends in the same order as on one thread; planes are
      // anchored on the whole target, so a band computes the same values.
      // With threads the walk is queued and this returns at once.
      if (m.queued == WorkerPool::kCapacity) m.flush();
      // The caches below may finish the queue; the job then moves to the front.
      const uint32_t slot = m.queued;
      DrawJob& job = *m.jobs[slot];
      std::vector<PreparedTriangle>& list = job.list;
      list.clear();
      job.kept = nullptr;
      job.shade = false;
      job.binned = false;
      job.fill = nullptr;
      job.read = nullptr;
      // Pipelines per (persp, gouraud, filter), made on first use.
      int8_t made[8] = {};
      uint64_t pixels = 0;
      for (uint32_t p = 0; p < call.primitiveCount; ++p) {
        const Vertex a = vertexAt(uint64_t{p} * 3), b = vertexAt(uint64_t{p} * 3 + 1),
                     c = vertexAt(uint64_t{p} * 3 + 2);
        const Vertex* v[3] = {&a, &b, &c};
        PreparedTriangle& prepared = list.emplace_back();
        if (!setupTriangle(s, v, clip, prepared.t)) {
          list.pop_back();
          continue;
        }
        const Triangle& t = prepared.t;
        pixels += static_cast<uint64_t>(t.bx1 - t.bx0) * static_cast<uint64_t>(t.by1 - t.by0);
        if (m.settings.referenceRaster) continue;
        const int key = (t.persp ? 4 : 0) | (t.gouraud ? 2 : 0) | (t.filter == TexFilter::Linear ? 1 : 0);
        if (!made[key]) {
          job.pipes[key] = FastPipeline{};
          made[key] = prepareFast(s, t.persp, t.gouraud, t.filter, job.pipes[key]) ? 1 : -1;
        }
        if (made[key] > 0) prepared.pipe = &job.pipes[key];
      }
      if (list.empty()) break;
      // Large picture layers skip the blocks whose texels change nothing
      // (small draws are mostly glyphs of a font whose texels change).
      if (s.usesTexture && s.blend && s.srcBlend == kBlendSrcAlpha && !m.settings.referenceRaster &&
          largeLayer(s, pixels)) {
        const bool additive = s.dstBlend == kBlendOne && s.targetFormat == Format::X8R8G8B8;
        const bool alphaFromTexture = s.dstBlend == kBlendInvSrcAlpha && s.texOrMask == 0 &&
                                      (s.alpha.kind == Combine::Texture || s.alpha.kind == Combine::Modulate);
        if (additive || alphaFromTexture) {
          s.neutral = m.neutral.get(*s.texture, additive ? NeutralMap::Kind::BlackRgb : NeutralMap::Kind::ZeroAlpha,
                                    s.texels, s.texPitch, s.texOrMask);
        }
      }
      const int rows = m.settings.threadRows;
      job.threaded = m.pool && pixels >= m.settings.threadMinPixels && s.targetHeight > rows;
      KeptPictures::Entry* e = m.keptPicture(s, list, pixels);
      if (e && !e->shaded) {
        e->starts.resize(list.size());
        uint32_t total = 0;
        for (size_t i = 0; i < list.size(); ++i) total += spanStarts(list[i].t, s.targetWidth, total, e->starts[i]);
        if (e->capacity < total) {
          e->colours.reset(new (std::nothrow) uint32_t[total]);
          e->segments.reset(new (std::nothrow) uint8_t[(total + kKeptChunk - 1) / kKeptChunk]);
          e->capacity = e->colours && e->segments ? total : 0;
          if (!e->capacity) {
            e->colours.reset();
            e->segments.reset();
          }
        }
        e->shaded = e->colours != nullptr;
        job.shade = e->shaded;
        if (!e->shaded) e = nullptr;  // no memory: drawn as it comes
      }
      job.kept = e;
      if (e) e->queuedIn = m.queueNumber;
      if (!e && job.threaded && list.size() >= 16) {
        // Many triangles: each band walks only those that reach it, in order.
        const auto bands = static_cast<size_t>((s.targetHeight + rows - 1) / rows);
        if (job.bins.size() < bands) job.bins.resize(bands);
        for (size_t b = 0; b < bands; ++b) job.bins[b].clear();
        job.binned = true;
        for (size_t i = 0; i < list.size(); ++i) {
          const Triangle& t = list[i].t;
          for (int b = t.by0 / rows; b <= (t.by1 - 1) / rows; ++b) job.bins[static_cast<size_t>(b)].push_back(static_cast<uint32_t>(i));
        }
      }
      job.s = s;
      if (slot != m.queued) std::swap(m.jobs[slot], m.jobs[m.queued]);
      m.queueTarget = s.target;
      m.queueDepth = call.depth;
      m.run(job);
      break;
    }
    case PrimitiveType::LineList:
      m.flush();
      for (uint32_t p = 0; p < call.primitiveCount; ++p)
        referenceLine(s, vertexAt(uint64_t{p} * 2), vertexAt(uint64_t{p} * 2 + 1), clip);
      break;
    case PrimitiveType::PointList:
      m.flush();
      for (uint32_t p = 0; p < call.primitiveCount; ++p) referencePoint(s, vertexAt(p), clip);
      break;
  }
  call.target->markWritten();
  if (s.depth && s.depthWrite) call.depth->markWritten();
}

}  // namespace gfx
