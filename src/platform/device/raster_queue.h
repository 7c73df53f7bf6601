// The draw queue: draws, clears and reads of one render target (and depth
// buffer) posted to the worker pool in order and walked a band of rows at a
// time, so that the caller goes on while threads draw. It runs on from frame
// to frame (the pool's ring) until something settles it, so a frame's scene
// work goes on while the threads finish the frame before. A band walks its jobs
// in queue order and a thread that finishes a band follows on with the next
// job's work on the same band (worker_pool.h), so every pixel sees the same
// operations in the same order as on one thread. A surface a queued job
// writes or reads points at the queue (PendingWork, device_local.h) and
// settles it before its pixels are reached from outside; a draw into
// another target, a line or point draw, or a cache about to change what
// queued jobs read flushes it first (kept colours wait only for the job
// that last used them).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/device/device_local.h"
#include "platform/device/raster_cache.h"
#include "platform/device/raster_hidden.h"
#include "platform/device/raster_known_fills.h"
#include "platform/device/raster_local.h"
#include "platform/device/worker_pool.h"

namespace gfx {
namespace raster {

// A triangle set up for drawing, with the walker chosen for it.
struct PreparedTriangle {
  Triangle t;
  const FastPipeline* pipe = nullptr;  // null: the reference walker
};

// One unit of queued work: a triangle-list draw set up and waiting to be
// walked, a fill or a read. Jobs are slots the queue reuses: reset() readies
// one for new work, keeping the memory of its lists.
struct DrawJob {
  enum class Kind : uint8_t { Draw, Fill, Read };
  Kind kind = Kind::Draw;
  DrawSetup s;  // a fill's or read's: the target's size only
  // Draw: the triangles, and how they are walked.
  std::vector<PreparedTriangle> list;
  FastPipeline pipes[8];  // per (persp, gouraud, filter); list points into them
  KeptColours* kept = nullptr;
  bool shade = false;  // first draw of kept colours: shade into them
  bool binned = false;                      // bins hold this draw's triangles per band
  std::vector<std::vector<uint32_t>> bins;  // per band: triangles that reach it
  bool threaded = false;  // a unit per band rather than one for all
  // Read: rows of readFrom handed to read's reader.
  QueuedRead* read = nullptr;
  const Surface* readFrom = nullptr;
  // Fill: words of fillRect in fill become (word & keep) | set.
  Surface* fill = nullptr;
  ClipRect fillRect;
  uint32_t keep = 0, set = 0;
  // Rows later draws cover (raster_hidden.h), when the job may leave them:
  // a fill of the target, or a draw other than the first of kept colours
  // that writes no depth or has a depth pass of its own (depthOnly).
  bool hideable = false;
  bool depthOnly = false;
  HiddenRows hidden;

  // Readies the slot for work of `k`: every choice back to its default,
  // nothing read, filled or kept. The triangle list, pipes and bins keep
  // their memory; a draw sets them up anew.
  void reset(Kind k) {
    kind = k;
    kept = nullptr;
    shade = binned = threaded = hideable = depthOnly = false;
    read = nullptr;
    readFrom = nullptr;
    fill = nullptr;
  }
};

// Rows [y0, y1) of rect: each word becomes (word & keep) | set (16-bit
// surfaces: set, low half).
void fillRows(Surface& surface, const ClipRect& rect, int y0, int y1, uint32_t keep, uint32_t set);

}  // namespace raster

struct Rasterizer::Impl final : PendingWork {
  // Cache budgets (bytes) and what each evicts first.
  static constexpr size_t kTextureCopyBytes = 256u << 20;
  static constexpr size_t kNeutralMapBytes = 64u << 20;
  // The built-in show's scenes take 3.5 MiB of texel pairs.
  static constexpr size_t kTexelPairBytes = 32u << 20;
  static constexpr raster::EvictFirst kEvictFirst = raster::EvictFirst::LeastRecent;
  // Kept picture colours take up to kKeptFixedBytes plus kKeptBytesPerPixel
  // for each pixel of the target: 132 MiB at 1920 x 1080, 215 MiB at
  // 3840 x 2160. With the rest of the player (textures, target and depth
  // buffer: about 115 MiB at 1080p, 155 MiB at 4K) a show then stays within
  // 256 MiB at 1080p and 384 MiB at 4K. The built-in show cycles through
  // about thirty full-screen layers: 230 MiB of colours at 1080p, but only
  // their busy runs are kept (raster_cache.h), about 105 MiB, which fit.
  // Where a round does not fit (4K), the least recent, the next one needed,
  // does not go first: the layers of the last frame or two stay (kKeptHot)
  // and of the others the most recently used goes, so the rest stay for
  // the next round.
  static constexpr uint64_t kKeptFixedBytes = 104u << 20;
  static constexpr uint64_t kKeptBytesPerPixel = 14;
  static constexpr raster::EvictFirst kKeptEvict = raster::EvictFirst::RecentBeyondHot;
  static constexpr size_t kKeptHot = 8;
  static uint64_t keptBudget(uint64_t targetPixels) { return kKeptFixedBytes + kKeptBytesPerPixel * targetPixels; }

  explicit Impl(const DeviceSettings& s);
  ~Impl() { flush(); }

  DeviceSettings settings;
  raster::TextureCopies textures{kTextureCopyBytes, kEvictFirst};
  raster::NeutralMaps neutral{kNeutralMapBytes, kEvictFirst};
  raster::TexelPairCache pairs{kTexelPairBytes, kEvictFirst};
  raster::KeptPictures kept{kKeptFixedBytes, kKeptEvict, kKeptHot};
  raster::KnownFills fills;
  // Surface::markWritten, noted in fills.
  void markWritten(Surface& s) {
    s.markWritten();
    fills.written(s);
  }
  std::vector<int64_t> key;  // the kept-picture key being built
  std::vector<raster::RowRange> opaque;  // the rows a draw being queued covers

  std::unique_ptr<WorkerPool> pool;          // null when drawing on the caller alone
  std::vector<raster::SpanScratch> scratch;  // one per thread
  Simd simd = Simd::Sse2;
  bool referenceRaster = false;  // TestSettings
  uint64_t keptBytes = 0;        // TestSettings: the kept colours' budget, 0 for keptBudget()
  bool texelPairs = true;        // TestSettings

  // Jobs posted to the pool and not yet finished, in order: the job at
  // position p (the pool's) is slot(p), and slot(queued) is the next free
  // one once the pool has room. All go to one target and depth buffer,
  // whose bands the pool keeps in order.
  std::vector<std::unique_ptr<raster::DrawJob>> jobs;
  uint32_t queued = 0;  // jobs posted since the last flush
  std::unique_ptr<raster::DrawJob>& slot(uint32_t position) { return jobs[position % WorkerPool::kCapacity]; }
  // Positions below this are done; their slots may be taken again.
  uint32_t oldestQueued() const { return pool ? pool->oldest() : queued; }
  const Surface* queueTarget = nullptr;
  const Surface* queueDepth = nullptr;
  std::vector<const Surface*> marked;  // surfaces whose pending pointers lead here

  uint64_t waitNanoseconds = 0;
  uint64_t layerShadings = 0;
  uint64_t queueNumber = 1;  // counts queues: one ends at every flush

  void settle() override {
    if (!WorkerPool::inUnit()) flush();
  }
  // Finishes every queued job and forgets the surfaces' pending marks.
  void flush();
  // Flushes unless the queue is empty or holds work on target and depth.
  void follow(const Surface* target, const Surface* depth) {
    if (queued != 0 && (target != queueTarget || depth != queueDepth)) flush();
  }
  // The next free job: with the ring full, once its oldest job is done.
  raster::DrawJob& nextJob();
  // Returns once the job at position of this queue is done, drawing meanwhile.
  void finishJob(uint32_t position);
  // Whether k's shading draw is done (KeptShadingDone).
  bool shadingDone(const raster::KeptColours& k) const;
  // Points the surface's pending writes (or reads) at this queue.
  void mark(const Surface* surface, bool write);
  // Walks the job over one band (or the whole target), leaving out the rows
  // later draws hide.
  void walkBand(const raster::DrawJob& job, const raster::ClipRect& band, int bandIndex,
                raster::SpanScratch& spans) const;
  // walkBand over rows of the band, none of them hidden.
  void walkRows(const raster::DrawJob& job, const raster::ClipRect& rows, int bandIndex,
                raster::SpanScratch& spans) const;
  // walkRows for a draw from kept colours.
  void walkKept(const raster::DrawJob& job, const raster::ClipRect& rows, raster::SpanScratch& spans) const;
  // Hides these rows of every queued job since the last read.
  void hideQueued(const std::vector<raster::RowRange>& rows);
  // Draws the job now on this thread, or posts it to the pool.
  void run(raster::DrawJob& job);
  // Queues the job over the bands its rows reach: a unit per band when
  // threaded, else one unit for them all.
  void post(raster::DrawJob& job, int y0, int y1);
};

}  // namespace gfx
