// The rasterizer's four caches (raster_cache.h): how each makes an entry.
#include "platform/device/raster_cache.h"

#include <algorithm>

namespace gfx::raster {
namespace {

void convert(const Surface& s, std::vector<uint32_t>& out) {
  // Width is widened before the multiply so the product is formed in size_t. The resize may move
  // the storage, which is why textureCopy() calls beforeChange before coming here for an entry
  // already handed out.
  out.resize(static_cast<size_t>(s.width()) * s.height());
  for (uint32_t y = 0; y < s.height(); ++y)
    for (uint32_t x = 0; x < s.width(); ++x) out[static_cast<size_t>(y) * s.width() + x] = s.readArgb(x, y);
}

// Summed-area table of the cells holding a texel that is not neutral.
void build(const Surface& surface, NeutralMap::Kind kind, const uint32_t* texels, int64_t pitch, uint32_t orMask,
           NeutralMap& out) {
  constexpr int kShift = NeutralMap::kCellShift, kCell = NeutralMap::kCell;
  const int64_t w = surface.width(), h = surface.height();
  const int64_t cw = (w + kCell - 1) >> kShift, ch = (h + kCell - 1) >> kShift;
  // One extra column, and one extra row, of zeros: the count over a rectangle of cells is then
  // four lookups, with no special case at the left or top edge.
  out.stride = cw + 1;
  const auto size = static_cast<size_t>((cw + 1) * (ch + 1));
  // Storage is reused when the size is unchanged. New storage starts uninitialised, so row 0,
  // column 0 and each sum must all be written below.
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
      // Bits that orMask forces on count in every cell: 0xFF000000 marks them all under the alpha
      // mask, but none under BlackRgb, whose mask drops it.
      count += ((cells[static_cast<size_t>(c)] | (orMask & mask)) != 0);
      // With 1, 1, 2 above and cells set, clear, set, count runs 1, 1, 2 and this row becomes 2,
      // 2, 4.
      sums[c + 1] = above[c + 1] + count;
    }
  }
}

// Texel (x, y)'s channels in the even bytes, those of (x, y + 1) in the odd.
uint64_t interleave(uint32_t top, uint32_t bottom) {
  // Spreads four bytes over eight: 0xAABBCCDD becomes 0x0000AABB0000CCDD, then 0x00AA00BB00CC00DD.
  // The parameter is 64 bits wide so that the shifts lose nothing.
  const auto spread = [](uint64_t v) {
    v = (v | v << 16) & 0x0000FFFF0000FFFFull;
    return (v | v << 8) & 0x00FF00FF00FF00FFull;
  };
  return spread(top) | spread(bottom) << 8;
}

void build(const Surface& surface, bool wrap, const uint32_t* texels, int64_t pitch, uint32_t orMask, TexelPairs& out) {
  const int64_t w = surface.width(), h = surface.height();
  // i runs only from -1 to n, so adding n once keeps the remainder non-negative. For n = 4, -1 and
  // 4 give 3 and 0 when wrapping, 0 and 3 when clamping.
  const auto edge = [wrap](int64_t i, int64_t n) { return wrap ? (i + n) % n : std::clamp<int64_t>(i, 0, n - 1); };
  out.pitch = w + 2;
  out.entries.resize(static_cast<size_t>(out.pitch * (h + 1)));
  // Filled strictly in order, from texel (-1, -1); origin() relies on this layout.
  uint64_t* e = out.entries.data();
  for (int64_t y = -1; y < h; ++y) {
    const uint32_t* top = texels + edge(y, h) * pitch;
    const uint32_t* bottom = texels + edge(y + 1, h) * pitch;
    for (int64_t x = -1; x <= w; ++x) {
      const int64_t c = edge(x, w);
      *e++ = interleave(top[c] | orMask, bottom[c] | orMask);
    }
  }
}

// Must agree with what build() allocates, as the budget sees only this figure. A 256 x 256 surface
// takes 258 * 257 * 8 = 530448 bytes.
size_t pairBytes(const Surface& s) { return (s.width() + size_t{2}) * (s.height() + size_t{1}) * 8; }

size_t neutralBytes(const Surface& s) {
  constexpr int kShift = NeutralMap::kCellShift, kCell = NeutralMap::kCell;
  const size_t cw = (s.width() + kCell - 1) >> kShift, ch = (s.height() + kCell - 1) >> kShift;
  return (cw + 1) * (ch + 1) * 4;
}

}  // namespace

const uint32_t* textureCopy(TextureCopies& cache, const Surface& s) {
  if (TextureCopies::Entry* e = cache.find(&s)) {
    // The order matters: queued draws finish with the old texels before they are overwritten, and
    // the stamp is updated once the new ones are in place.
    if (e->value.stamp != s.contentStamp()) {
      cache.beforeChange(e->value);
      convert(s, e->value.texels);
      e->value.stamp = s.contentStamp();
    }
    return e->value.texels.data();
  }
  TextureCopies::Entry& e = cache.add(&s, static_cast<size_t>(s.width()) * s.height() * 4);
  e.value.stamp = s.contentStamp();
  convert(s, e.value.texels);
  return e.value.texels.data();
}

const TexelPairs* texelPairs(TexelPairCache& cache, const Surface& surface, bool wrap, const uint32_t* texels,
                             int64_t pitch, uint32_t orMask) {
  // wrap is part of the key, so a surface drawn both ways has two entries. orMask is not: a hit
  // with an unchanged stamp returns pairs holding the orMask they were built with.
  if (TexelPairCache::Entry* e = cache.find({&surface, wrap})) {
    if (e->value.stamp != surface.contentStamp()) {
      cache.beforeChange(e->value);
      build(surface, wrap, texels, pitch, orMask, e->value);
      e->value.stamp = surface.contentStamp();
    }
    return &e->value;
  }
  // Tested before add(), which would otherwise evict every other entry and still keep this one.
  if (pairBytes(surface) > cache.budget()) return nullptr;
  TexelPairCache::Entry& e = cache.add({&surface, wrap}, pairBytes(surface));
  e.value.stamp = surface.contentStamp();
  build(surface, wrap, texels, pitch, orMask, e.value);
  return &e.value;
}

const NeutralMap* neutralMap(NeutralMaps& cache, const Surface& surface, NeutralMap::Kind kind, const uint32_t* texels,
                             int64_t pitch, uint32_t orMask) {
  if (NeutralMaps::Entry* e = cache.find({&surface, kind})) {
    if (e->value.stamp != surface.contentStamp()) {
      cache.beforeChange(e->value);
      build(surface, kind, texels, pitch, orMask, e->value.map);
      e->value.stamp = surface.contentStamp();
    }
    return &e->value.map;
  }
  // No budget test here, unlike texelPairs(): a map too large for the budget is still kept, so the
  // result is never null.
  NeutralMaps::Entry& e = cache.add({&surface, kind}, neutralBytes(surface));
  e.value.stamp = surface.contentStamp();
  build(surface, kind, texels, pitch, orMask, e.value.map);
  return &e.value.map;
}

size_t keptBytes(const KeptColours& k, bool shadingDone) {
  size_t bytes = static_cast<size_t>((k.pixels + kKeptChunk - 1) / kKeptChunk);
  for (size_t i = 0; i < k.starts.size(); ++i) bytes += (k.starts[i].size() + k.offsets[i].size()) * 4;
  // Returns before the bands are touched, since the drawing threads may still be writing their
  // counts. For 1000 pixels the colours count 4000 bytes until then; with bands of 100 and 50
  // colours they count 600 afterwards.
  if (k.shaded && !shadingDone) return bytes + static_cast<size_t>(k.pixels * 4);
  for (const KeptColours::Band& b : k.bands) bytes += static_cast<size_t>(b.count) * 4;
  return bytes;
}

KeptPictures::Entry* keptColours(KeptPictures& cache, const std::vector<int64_t>& key, uint64_t budget) {
  cache.setBudget(static_cast<size_t>(budget));
  return cache.find(key);
}

KeptPictures::Entry* addKept(KeptPictures& cache, const std::vector<int64_t>& key, KeptColours value,
                             const KeptShadingDone& done) {
  const size_t bytes = keptBytes(value, false);
  if (bytes > cache.budget()) return nullptr;
  // add() evicts by these stored figures, so they are refreshed first: an entry whose shading has
  // finished may have shrunk, sparing others from eviction.
  cache.forEach([&done](KeptPictures::Entry& e) { e.bytes = keptBytes(e.value, done(e.value)); });
  KeptPictures::Entry& e = cache.add(key, bytes);
  e.value = std::move(value);
  return &e;
}

}  // namespace gfx::raster
