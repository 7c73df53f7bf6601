// Picture-layer spans: the table of fused spans, and the kept colours'
// rows (their starts, and the shade-then-blend walk that skips quiet runs).
#include <algorithm>

#include "platform/device/raster_spans_picture.h"

namespace gfx::raster {

#if SP_RASTER_SSE2
const std::array<FusedSpanFn, PictureIndex::kSize> kPicture =
    spanTable<FusedSpanFn, PictureIndex::kSize>([]<size_t I>() {
      constexpr PictureIndex k = PictureIndex::decode(I);
      return &pictureSpan<k.target, k.additive, k.alpha, k.wrap>;
    });
#endif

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

}  // namespace gfx::raster
