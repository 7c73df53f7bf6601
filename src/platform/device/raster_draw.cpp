// A triangle-list draw, stage by stage: derive the state (raster_state.cpp),
// prepare the work (set up the triangles, choose each one's walker, and the
// picture-layer shortcuts and band bins that apply), then queue it
// (raster_queue.h). Lines and points go straight to the reference walker
// once the queue is done.
#include <algorithm>
#include <new>

#include "platform/device/raster_queue.h"

namespace gfx {
namespace raster {
namespace {

// Whether a draw of this many candidate pixels covers a quarter of the
// target or more: the layers worth the picture-layer shortcuts.
bool largeLayer(const DrawSetup& s, uint64_t pixels) {
  return pixels * 4 >= static_cast<uint64_t>(s.targetWidth) * static_cast<uint64_t>(s.targetHeight);
}

// The key of a picture-layer draw (see KeptPictures).
void pictureKey(const DrawSetup& s, const FastPipeline& pipe, const std::vector<PreparedTriangle>& list,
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


// Reads the draw's vertices from its buffer.
struct VertexReader {
  const DrawCall& call;
  Vertex operator()(uint64_t i) const { return readVertex(call.vertices + i * call.stride, call.fvf); }
};

// Sets up the draw's triangles into job.list, each with the walker it takes
// (none but the reference one when reference is set), and finds the texel
// pairs those walkers read; returns the pixels of their bounding boxes.
uint64_t setUpTriangles(Rasterizer::Impl& m, DrawSetup& s, const DrawCall& call, const ClipRect& clip, bool reference,
                        DrawJob& job) {
  const VertexReader vertexAt{call};
  std::vector<PreparedTriangle>& list = job.list;
  list.clear();
  // Pipelines per (persp, gouraud, filter), made on first use.
  int8_t made[8] = {};
  uint64_t pixels = 0;
  for (uint32_t p = 0; p < call.primitiveCount; ++p) {
    const Vertex a = vertexAt(uint64_t{p} * 3), b = vertexAt(uint64_t{p} * 3 + 1), c = vertexAt(uint64_t{p} * 3 + 2);
    const Vertex* v[3] = {&a, &b, &c};
    PreparedTriangle& prepared = list.emplace_back();
    if (!setupTriangle(s, v, clip, prepared.t)) {
      list.pop_back();
      continue;
    }
    const Triangle& t = prepared.t;
    pixels += static_cast<uint64_t>(t.bx1 - t.bx0) * static_cast<uint64_t>(t.by1 - t.by0);
    if (reference) continue;
    const int key = (t.persp ? 4 : 0) | (t.gouraud ? 2 : 0) | (t.filter == TexFilter::Linear ? 1 : 0);
    if (!made[key]) {
      job.pipes[key] = FastPipeline{};
      made[key] = prepareFast(s, t.persp, t.gouraud, t.filter, job.pipes[key]) ? 1 : -1;
      if (made[key] > 0 && job.pipes[key].usesPairs && !s.pairs && m.texelPairs) {
        if (const TexelPairs* pairs = texelPairs(m.pairs, *s.texture, s.wrapU, s.texels, s.texPitch, s.texOrMask)) {
          s.pairs = pairs->origin();
          s.pairPitch = static_cast<int32_t>(pairs->pitch);
        }
      }
    }
    if (made[key] > 0) prepared.pipe = &job.pipes[key];
  }
  return pixels;
}

}  // namespace
}  // namespace raster

using namespace raster;

namespace {

// The kept colours for a picture-layer draw, shaded by it when new; null
// when the draw is not one (every triangle on the fused picture walker) or
// they do not fit.
KeptColours* keptPicture(Rasterizer::Impl& m, const DrawSetup& s, const std::vector<PreparedTriangle>& list,
                         uint64_t pixels, bool& shade) {
  shade = false;
  // Only one quad covering a quarter of the target or more: smaller
  // layers and lines of glyphs change too often to be worth keeping.
  if (list.empty() || list.size() > 2 || !largeLayer(s, pixels)) return nullptr;
  for (const PreparedTriangle& p : list)
    if (!p.pipe || !p.pipe->fused || !p.pipe->keepShade || p.pipe != list.front().pipe) return nullptr;
  pictureKey(s, *list.front().pipe, list, m.key);
  const uint64_t targetPixels = static_cast<uint64_t>(s.targetWidth) * static_cast<uint64_t>(s.targetHeight);
  const uint64_t budget = m.keptBytes ? m.keptBytes : Rasterizer::Impl::keptBudget(targetPixels);
  if (KeptPictures::Entry* found = keptColours(m.kept, m.key, budget)) {
    found->value.queuedIn = m.queueNumber;
    found->value.queuedAt = m.queued;
    return &found->value;
  }
  // New: counted as if every covered pixel were busy until it is shaded.
  KeptColours k;
  k.starts.resize(list.size());
  k.offsets.resize(list.size());
  uint32_t total = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    total += spanStarts(list[i].t, s.targetWidth, total, k.starts[i]);
    k.offsets[i].resize(k.starts[i].size());
  }
  k.pixels = total;
  k.segments.reset(new (std::nothrow) uint8_t[(total + kKeptChunk - 1) / kKeptChunk]);
  if (!k.segments) return nullptr;  // no memory: drawn as it comes
  const int rows = m.settings.threadRows;
  k.bands.resize(static_cast<size_t>((s.targetHeight + rows - 1) / rows));
  k.shaded = true;
  KeptPictures::Entry* entry =
      addKept(m.kept, m.key, std::move(k), [&m](const KeptColours& e) { return m.shadingDone(e); });
  if (!entry) return nullptr;
  // Evictions may have finished the queue: the shading goes into this one.
  entry->value.shadedIn = entry->value.queuedIn = m.queueNumber;
  entry->value.shadedAt = entry->value.queuedAt = m.queued;
  entry->bytes = keptBytes(entry->value, false);
  shade = true;
  ++m.layerShadings;
  return &entry->value;
}

// Whether later draws may hide rows of the job, and how (DrawJob::hideable).
void markHideable(DrawJob& job) {
  const DrawSetup& s = job.s;
  job.depthOnly = s.depth && s.depthWrite;
  job.hideable = !(job.kept && job.shade);
  if (job.depthOnly) {
    for (const PreparedTriangle& p : job.list)
      if (!p.pipe || p.pipe->fused || !p.pipe->depth || p.pipe->deferDepthWrite) job.hideable = false;
  }
}

// Chooses how the set-up job is walked: the picture-layer shortcuts that
// apply (neutral blocks skipped, kept colours), threads, and bins of
// triangles per band.
void prepareWalk(Rasterizer::Impl& m, DrawSetup& s, uint64_t pixels, DrawJob& job) {
  const std::vector<PreparedTriangle>& list = job.list;
  // Large picture layers skip the blocks whose texels change nothing
  // (small draws are mostly glyphs of a font whose texels change).
  if (s.usesTexture && s.blend && s.srcBlend == kBlendSrcAlpha && !m.referenceRaster && largeLayer(s, pixels)) {
    const bool additive = s.dstBlend == kBlendOne && s.targetFormat == Format::X8R8G8B8;
    const bool alphaFromTexture = s.dstBlend == kBlendInvSrcAlpha && s.texOrMask == 0 &&
                                  (s.alpha.kind == Combine::Texture || s.alpha.kind == Combine::Modulate);
    if (additive || alphaFromTexture) {
      s.neutral = neutralMap(m.neutral, *s.texture, additive ? NeutralMap::Kind::BlackRgb : NeutralMap::Kind::ZeroAlpha,
                             s.texels, s.texPitch, s.texOrMask);
    }
  }
  const int rows = m.settings.threadRows;
  job.threaded = m.pool && pixels >= m.settings.threadMinPixels && s.targetHeight > rows;
  job.kept = keptPicture(m, s, list, pixels, job.shade);
  if (!job.kept && job.threaded && list.size() >= 16) {
    // Many triangles: each band walks only those that reach it, in order.
    const auto bands = static_cast<size_t>((s.targetHeight + rows - 1) / rows);
    if (job.bins.size() < bands) job.bins.resize(bands);
    for (size_t b = 0; b < bands; ++b) job.bins[b].clear();
    job.binned = true;
    for (size_t i = 0; i < list.size(); ++i) {
      const Triangle& t = list[i].t;
      for (int b = t.by0 / rows; b <= (t.by1 - 1) / rows; ++b)
        job.bins[static_cast<size_t>(b)].push_back(static_cast<uint32_t>(i));
    }
  }
  job.s = s;
}

}  // namespace

void Rasterizer::draw(const DrawCall& call) {
  Impl& m = *impl_;
  DrawSetup s = deriveState(call, m.simd);
  if (s.usesTexture && !s.texels) s.texels = textureCopy(m.textures, *s.texture);
  // The queue's bands belong to one target and depth buffer.
  m.follow(s.target, call.depth);
  const ClipRect clip{0, 0, s.targetWidth, s.targetHeight};
  const VertexReader vertexAt{call};
  ClipRect changed;  // what the draw may change; empty when nothing

  switch (call.type) {
    case PrimitiveType::TriangleList: {
      // Set up first, then walk: rows are split into bands of threadRows
      // and the threads take bands in turn. Each pixel belongs to one
      // band, and a band walks the triangles in order, so every pixel sees
      // the same blends in the same order as on one thread; planes are
      // anchored on the whole target, so a band computes the same values.
      // With threads the walk is queued and this returns at once.
      DrawJob& job = m.nextJob();
      // The caches may finish the queue meanwhile; the job then moves to the front.
      const uint32_t slot = m.queued;
      job.reset(DrawJob::Kind::Draw);
      const uint64_t pixels = setUpTriangles(m, s, call, clip, m.referenceRaster, job);
      if (job.list.empty() || changesNothing(s, job.list)) break;
      changed = {s.targetWidth, s.targetHeight, 0, 0};
      for (const PreparedTriangle& p : job.list) {
        changed = {std::min(changed.x0, p.t.bx0), std::min(changed.y0, p.t.by0), std::max(changed.x1, p.t.bx1),
                   std::max(changed.y1, p.t.by1)};
      }
      prepareWalk(m, s, pixels, job);
      if (m.pool) {
        markHideable(job);
        opaqueRows(s, job.list, m.opaque);
        if (!m.opaque.empty()) m.hideQueued(m.opaque);
      }
      if (slot != m.queued) std::swap(m.slot(slot), m.slot(m.queued));
      m.queueTarget = s.target;
      m.queueDepth = call.depth;
      m.run(job);
      break;
    }
    case PrimitiveType::LineList:
      changed = clip;
      m.flush();
      for (uint32_t p = 0; p < call.primitiveCount; ++p)
        referenceLine(s, vertexAt(uint64_t{p} * 2), vertexAt(uint64_t{p} * 2 + 1), clip);
      break;
    case PrimitiveType::PointList:
      changed = clip;
      m.flush();
      for (uint32_t p = 0; p < call.primitiveCount; ++p) referencePoint(s, vertexAt(p), clip);
      break;
  }
  // What later clears have to fill again (raster_known_fills.h).
  m.fills.drawn(*s.target, changed);
  m.markWritten(*call.target);
  if (s.depth && s.depthWrite) {
    m.fills.drawn(*call.depth, changed);
    m.markWritten(*call.depth);
  }
}

}  // namespace gfx
