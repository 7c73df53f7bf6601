// Hidden rows and draws that change nothing (raster_hidden.h).
#include "platform/device/raster_hidden.h"

#include <algorithm>

#include "platform/device/raster_queue.h"
#include "platform/device/raster_spans.h"

namespace gfx::raster {

namespace {

uint32_t pack(RowRange r) { return static_cast<uint32_t>(r.y0) << 16 | static_cast<uint32_t>(r.y1); }
RowRange unpack(uint32_t w) { return {static_cast<int>(w >> 16), static_cast<int>(w & 0xFFFF)}; }

// Draws of more triangles than this are not looked at: layers and fades are two.
constexpr size_t kMaxTriangles = 8;
// Nor textures of more texels, whose rows would take long to check.
constexpr int64_t kMaxTexels = int64_t{1} << 22;

// Whether each texel row of the draw's texture is opaque (alpha 255), worked
// out on first asking.
class OpaqueTexelRows {
 public:
  explicit OpaqueTexelRows(const DrawSetup& s) : s_(s), known_(static_cast<size_t>(s.texHeight), -1) {}
  bool operator()(int64_t row) {
    const int y = s_.wrapV ? wrapIndex(row, s_.texHeight) : clampIndex(row, s_.texHeight);
    int8_t& k = known_[static_cast<size_t>(y)];
    if (k < 0) {
      const uint32_t* texel = s_.texels + static_cast<int64_t>(y) * s_.texPitch;
      uint32_t all = 0xFF000000u;
      for (int x = 0; x < s_.texWidth; ++x) all &= texel[x] | s_.texOrMask;
      k = all == 0xFF000000u;
    }
    return k != 0;
  }

 private:
  const DrawSetup& s_;
  std::vector<int8_t> known_;
};

}  // namespace

void HiddenRows::reset(int bands) {
  if (bands > capacity_) {
    bands_.reset(new std::atomic<uint32_t>[static_cast<size_t>(bands)]);
    capacity_ = bands;
  }
  count_ = bands;
  for (int b = 0; b < bands; ++b) bands_[b].store(0, std::memory_order_relaxed);
  any_.store(false, std::memory_order_relaxed);
}

void HiddenRows::hide(int band, RowRange rows) {
  if (band < 0 || band >= count_ || rows.y0 >= rows.y1) return;
  RowRange now = unpack(bands_[band].load(std::memory_order_relaxed));
  if (now.y0 >= now.y1 || (rows.y0 <= now.y1 && rows.y1 >= now.y0)) {
    now = now.y0 >= now.y1 ? rows : RowRange{std::min(now.y0, rows.y0), std::max(now.y1, rows.y1)};
  } else if (rows.y1 - rows.y0 > now.y1 - now.y0) {
    now = rows;
  } else {
    return;
  }
  bands_[band].store(pack(now), std::memory_order_release);
  any_.store(true, std::memory_order_release);
}

RowRange HiddenRows::get(int band) const {
  if (band < 0 || band >= count_) return {};
  return unpack(bands_[band].load(std::memory_order_acquire));
}

void opaqueRows(const DrawSetup& s, const std::vector<PreparedTriangle>& list, std::vector<RowRange>& out) {
  out.clear();
  if (list.empty() || list.size() > kMaxTriangles || s.depth || s.alphaTest || s.targetHeight > 0xFFFF) return;
  const bool plain = !s.blend || (s.srcBlend == kBlendOne && s.dstBlend == kBlendZero);
  const bool byAlpha = s.blend && s.srcBlend == kBlendSrcAlpha && s.dstBlend == kBlendInvSrcAlpha;
  if (!plain && !byAlpha) return;
  const Combine alpha = s.alpha.kind;
  if (byAlpha && alpha == Combine::Other) return;
  const bool diffuseAlpha = byAlpha && (alpha == Combine::Diffuse || alpha == Combine::Modulate);
  const bool texelAlpha = byAlpha && (alpha == Combine::Texture || alpha == Combine::Modulate) &&
                          (s.texOrMask & 0xFF000000u) != 0xFF000000u;
  if (texelAlpha && (!s.texels || static_cast<int64_t>(s.texWidth) * s.texHeight > kMaxTexels)) return;

  int y0 = s.targetHeight, y1 = 0;
  std::vector<RowSpans> rows;
  rows.reserve(list.size());
  for (const PreparedTriangle& p : list) {
    const Triangle& t = p.t;
    if (diffuseAlpha) {
      // Alpha 255 at every pixel: a flat colour, or a plane that is 255 throughout.
      const Plane& a = t.plane[kA];
      const bool opaque = t.gouraud ? !t.persp && a.dx == 0 && a.dy == 0 && affineChannel(a.c) == 255
                                    : (t.flatDiffuse >> 24) == 255;
      if (!opaque) return;
    }
    // Texel rows are known per pixel row when the texture's v does not change along a row.
    if (texelAlpha && (t.persp || t.plane[kT].dx != 0)) return;
    y0 = std::min(y0, t.by0);
    y1 = std::max(y1, t.by1);
    rows.emplace_back(t, t.by0, 0, s.targetWidth);
  }

  OpaqueTexelRows texelRowOpaque(s);
  struct Span {
    int x0, x1;
  };
  Span spans[kMaxTriangles];
  for (int y = y0; y < y1; ++y) {
    int n = 0;
    bool opaque = true;
    for (size_t i = 0; i < list.size(); ++i) {
      const Triangle& t = list[i].t;
      if (y < t.by0 || y >= t.by1) continue;
      int x0 = 0, x1 = 0;
      const bool covers = rows[i].span(x0, x1);
      rows[i].next();
      if (!covers) continue;
      if (texelAlpha) {
        // Bilinear reads rows j and j + 1; point sampling one of them.
        const int64_t j = affineTexCoord(planeAt(t.plane[kT], t.ox, t.oy, x0, y)) >> 16;
        if (!texelRowOpaque(j) || !texelRowOpaque(j + 1)) opaque = false;
      }
      spans[n++] = {x0, x1};
    }
    for (int k = 1; k < n; ++k)  // a few spans: in order of their left ends
      for (int j = k; j > 0 && spans[j - 1].x0 > spans[j].x0; --j) std::swap(spans[j - 1], spans[j]);
    int reach = 0;
    for (int k = 0; k < n && spans[k].x0 <= reach; ++k) reach = std::max(reach, spans[k].x1);
    if (!opaque || reach < s.targetWidth) continue;
    if (!out.empty() && out.back().y1 == y) {
      out.back().y1 = y + 1;
    } else {
      out.push_back({y, y + 1});
    }
  }
}

bool changesNothing(const DrawSetup& s, const std::vector<PreparedTriangle>& list) {
  if (s.targetFormat != Format::X8R8G8B8 && s.targetFormat != Format::A8R8G8B8) return false;
  if (!s.blend || s.srcBlend != kBlendSrcAlpha || (s.dstBlend != kBlendInvSrcAlpha && s.dstBlend != kBlendOne))
    return false;
  if (s.depth && s.depthWrite) return false;
  if (s.alpha.kind != Combine::Diffuse && s.alpha.kind != Combine::Modulate) return false;
  for (const PreparedTriangle& p : list)
    if (p.t.gouraud || (p.t.flatDiffuse >> 24) != 0) return false;
  return true;
}

}  // namespace gfx::raster
