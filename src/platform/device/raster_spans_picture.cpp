// Picture-layer spans: the table of fused spans, and the kept colours'
// rows (their starts, and the shade-then-blend walk that keeps and blends
// the busy runs alone).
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

namespace {

constexpr int kChunk = static_cast<int>(kKeptChunk);
constexpr uint8_t kBusy = 0x80, kLength = 0x7F;

// The segments of a row of n shaded colours: a chunk is busy when one of its
// colours is not quiet. Short quiet gaps are not blended through: each
// would be kept, and a round of film grain would no longer fit the budget.
void markSegments(const uint32_t* colours, int n, uint32_t quiet, uint8_t* flags) {
  const int chunks = (n + kChunk - 1) / kChunk;
  for (int k = 0; k < chunks; ++k) {
    uint32_t any = 0;
    for (int i = k * kChunk, e = std::min(n, i + kChunk); i < e; ++i) any |= colours[i];
    flags[k] = (any & quiet) != 0;
  }
  for (int k = 0; k < chunks;) {
    const uint8_t like = flags[k];
    int e = k + 1;
    while (e < chunks && e - k < kLength && flags[e] == like) ++e;
    flags[k] = static_cast<uint8_t>((like ? kBusy : 0) | (e - k));
    k = e;
  }
}

// Calls run(a, b) for each busy run [a, b) of the row's n pixels, in order.
template <typename Run>
void busyRuns(const uint8_t* flags, int n, Run&& run) {
  const int chunks = (n + kChunk - 1) / kChunk;
  for (int k = 0; k < chunks;) {
    if (!(flags[k] & kBusy)) {
      k += flags[k];
      continue;
    }
    int e = k;
    do e += flags[e] & kLength;
    while (e < chunks && (flags[e] & kBusy));
    run(k * kChunk, std::min(n, e * kChunk));
    k = e;
  }
}

}  // namespace

void keptTriangle(const FastPipeline& p, const DrawSetup& s, const Triangle& t, const ClipRect& clip,
                  const KeptRows& kept, bool shade, SpanScratch& scratch) {
  const int y0 = std::max(t.by0, clip.y0), y1 = std::min(t.by1, clip.y1);
  const int cx0 = std::max(t.bx0, clip.x0), cx1 = std::min(t.bx1, clip.x1);
  const uint8_t* ones = scratch.ones.data();
  RowSpans rows(t, y0, cx0, cx1);
  for (int y = y0; y < y1; ++y, rows.next()) {
    int x0, x1;
    if (!rows.span(x0, x1)) continue;
    const int n = x1 - x0;
    const auto row = static_cast<size_t>(y - t.by0);
    if (kept.lost) {
      p.fused(s, t, y, x0, n);
      continue;
    }
    uint8_t* flags = kept.segments + kept.starts[row] / kKeptChunk;
    if (shade) {
      // Shaded into the scratch row, which stays in the cache for the blend.
      uint32_t* colours = scratch.colour.data();
      p.keepShade(s, t, y, x0, n, colours);
      markSegments(colours, n, p.keptQuiet, flags);
      kept.offsets[row] = static_cast<uint32_t>(scratch.kept.size());
      busyRuns(flags, n, [&](int a, int b) {
        scratch.kept.insert(scratch.kept.end(), colours + a, colours + b);
        p.keptBlend(s, y, x0 + a, b - a, colours + a, ones);
      });
      continue;
    }
    const uint32_t* colours = kept.colours ? kept.colours + kept.offsets[row] : nullptr;
    busyRuns(flags, n, [&](int a, int b) {
      p.keptBlend(s, y, x0 + a, b - a, colours, ones);
      colours += b - a;
    });
  }
}

}  // namespace gfx::raster
