// The draw queue (raster_queue.h): jobs posted to the worker pool band by
// band, fills and reads queued like draws, and the flush that ends a queue.
#include "platform/device/raster_queue.h"

#include <algorithm>
#include <chrono>
#include <new>

#include "platform/device/pixel_format.h"

namespace gfx {
namespace raster {
namespace {

// A triangle prepared with a pipe takes the fast path, which needs the calling thread's scratch;
// one without falls back to the reference rasteriser, which needs none.
void drawTriangle(const DrawSetup& s, const PreparedTriangle& p, const ClipRect& clip, SpanScratch& scratch) {
  if (p.pipe) {
    fastTriangle(*p.pipe, s, p.t, clip, scratch);
  } else {
    referenceTriangle(s, p.t, clip);
  }
}

// Every triangle in order, each over the pixels of clip.
void drawTriangles(const DrawSetup& s, const std::vector<PreparedTriangle>& list, const ClipRect& clip,
                   SpanScratch& scratch) {
  for (const PreparedTriangle& p : list) {
    // by0 is the first row and by1 the one past the last, so a triangle on rows 0 to 16 is skipped
    // for a clip that starts at row 16.
    if (p.t.by1 <= clip.y0 || p.t.by0 >= clip.y1) continue;
    drawTriangle(s, p, clip, scratch);
  }
}

uint64_t nanosecondsSince(std::chrono::steady_clock::time_point start) {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
}

}  // namespace

// Fills rows y0 up to y1, not rect's own rows, so that bands can share one rect. For 4-byte
// pixels, keep masks the bits that survive and set is ORed in: keep 0xFF000000 with set 0x00123456
// turns 0xAB999999 into 0xAB123456. A 2-byte format ignores keep and is overwritten whole.
void fillRows(Surface& surface, const ClipRect& rect, int y0, int y1, uint32_t keep, uint32_t set) {
  const int bpp = bytesPerPixel(surface.format());
  const int width = rect.x1 - rect.x0;
  for (int y = y0; y < y1; ++y) {
    uint8_t* row = drawRow(surface, static_cast<uint32_t>(y)) + static_cast<size_t>(rect.x0) * static_cast<size_t>(bpp);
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

}  // namespace raster

using namespace raster;

Rasterizer::Impl::Impl(const DeviceSettings& s) : settings(s) {
  const int threads = std::clamp(s.threads, 1, 64);
  if (threads > 1) pool = std::make_unique<WorkerPool>(threads);
  // One scratch per thread, indexed by the thread number the pool passes to a task; without a
  // pool, drawing uses entry 0.
  scratch.resize(static_cast<size_t>(threads));
  // At least 1, because the band arithmetic divides by it.
  settings.threadRows = std::max(s.threadRows, 1);
  simd = cpuSimd();
  jobs.resize(WorkerPool::kCapacity);
  for (auto& j : jobs) j = std::make_unique<DrawJob>();
  // Queued jobs may still refer to cache entries, so the queue is drained before an entry changes.
  // Kept colours record their job's position, so only that job has to be waited for, and only if
  // it belongs to the current queue.
  textures.beforeChange = [this](TextureCopy&) { flush(); };
  neutral.beforeChange = [this](NeutralEntry&) { flush(); };
  pairs.beforeChange = [this](TexelPairs&) { flush(); };
  kept.beforeChange = [this](KeptColours& k) {
    if (k.queuedIn == queueNumber) finishJob(k.queuedAt);
  };
}

// Hands out the slot for the next position without claiming it: post() advances queued. The slot
// may hold an earlier job, so callers reset it before filling it in. This call can flush, which
// drops the surface marks, so marks are set only after it.
DrawJob& Rasterizer::Impl::nextJob() {
  // Positions stay far from wrapping the pool's counts.
  if (queued >= (1u << 29)) flush();
  // Positions map onto a fixed set of slots. Once the oldest unfinished job is a full capacity
  // behind, its slot is the one about to be reused, so wait until it is free.
  if (pool && queued - pool->oldest() >= WorkerPool::kCapacity) {
    const auto start = std::chrono::steady_clock::now();
    pool->makeRoom();
    waitNanoseconds += nanosecondsSince(start);
  }
  return *slot(queued);
}

bool Rasterizer::Impl::shadingDone(const raster::KeptColours& k) const {
  // flush() waits for the queued jobs before it raises queueNumber, so a shading from an earlier
  // number has finished.
  if (k.shadedIn != queueNumber) return true;
  // Without threads a draw is done when it returns.
  return !pool || (k.shadedAt < queued && pool->taskDone(k.shadedAt));
}

// Waits for a single job and leaves later ones running. Without a pool, or for a position not
// posted yet, there is no task to wait for and the whole queue is flushed instead.
void Rasterizer::Impl::finishJob(uint32_t position) {
  if (!pool || position >= queued) {
    flush();
    return;
  }
  if (pool->taskDone(position)) return;
  const auto start = std::chrono::steady_clock::now();
  pool->finishUntil([this, position] { return pool->taskDone(position); });
  waitNanoseconds += nanosecondsSince(start);
}

void Rasterizer::Impl::flush() {
  if (pool && pool->busy()) {
    const auto start = std::chrono::steady_clock::now();
    pool->finish();
    waitNanoseconds += nanosecondsSince(start);
  }
  queued = 0;
  // Positions restart at 0, so the new number is what tells an old recorded position from a new
  // one with the same value.
  ++queueNumber;
  // The marked surfaces are written to here, so each must still exist when the queue is flushed.
  for (const Surface* m : marked) {
    DeviceInternals::setPendingWrites(*m, nullptr);
    DeviceInternals::setPendingReads(*m, nullptr);
  }
  marked.clear();
}

void Rasterizer::Impl::mark(const Surface* surface, bool write) {
  // Tested before either pointer is set, so a surface that is both read and written in one queue
  // is listed once.
  if (!DeviceInternals::pendingWrites(*surface) && !DeviceInternals::pendingReads(*surface)) marked.push_back(surface);
  if (write) {
    DeviceInternals::setPendingWrites(*surface, this);
  } else {
    DeviceInternals::setPendingReads(*surface, this);
  }
}

// Walks a job's rows, leaving out colour work on rows that hideQueued() has hidden. With 16-row
// bands and rows 20 to 28 hidden, band 1 is walked normally over 16 to 20 and 28 to 32, and rows
// 20 to 28 get at most a depth pass.
void Rasterizer::Impl::walkBand(const DrawJob& job, const ClipRect& band, int bandIndex, SpanScratch& spans) const {
  if (!job.hideable || !job.hidden.any()) {
    walkRows(job, band, bandIndex, spans);
    return;
  }
  // Band by band (an unsplit job covers several): the rows above and below
  // the hidden ones as usual, the hidden ones by their depth pass alone.
  const int rows = settings.threadRows;
  for (int b = band.y0 / rows; b * rows < band.y1; ++b) {
    const int y0 = std::max(band.y0, b * rows), y1 = std::min(band.y1, (b + 1) * rows);
    // Copied once per band, so the parts above, below and inside the hidden rows are cut from the
    // same range.
    const RowRange h = job.hidden.get(b);
    // Clamping makes an empty range harmless: 0 to 0 in band 16 to 32 becomes 16 to 16, so the
    // part below covers the whole band.
    const int h0 = std::clamp(h.y0, y0, y1), h1 = std::clamp(h.y1, h0, y1);
    if (y0 < h0) walkRows(job, ClipRect{band.x0, y0, band.x1, h0}, bandIndex, spans);
    if (h1 < y1) walkRows(job, ClipRect{band.x0, h1, band.x1, y1}, bandIndex, spans);
    // A job without depthOnly has nothing left to do on its hidden rows.
    if (!job.depthOnly || h0 == h1) continue;
    spans.reserve(job.s.targetWidth);
    const ClipRect hidden{band.x0, h0, band.x1, h1};
    for (const PreparedTriangle& p : job.list) {
      if (p.t.by1 <= h0 || p.t.by0 >= h1) continue;
      // The pipe is used unchecked: each triangle of a depthOnly job must have one.
      depthTriangle(*p.pipe, job.s, p.t, hidden, spans);
    }
  }
}

void Rasterizer::Impl::walkRows(const DrawJob& job, const ClipRect& band, int bandIndex, SpanScratch& spans) const {
  if (job.kind == DrawJob::Kind::Read) {
    const Surface& t = *job.readFrom;
    DeviceInternals::reader(*job.read)(drawRow(t, 0), t.pitch(), static_cast<uint32_t>(band.y0),
                                       static_cast<uint32_t>(band.y1));
    // Counted down after the reader returns, with release ordering, so a thread that sees the
    // count reach zero also sees what the reader wrote. read() counts one per band, or one for an
    // unsplit job, so a band must come through here once.
    DeviceInternals::bandsLeft(*job.read).fetch_sub(1, std::memory_order_acq_rel);
    return;
  }
  if (job.kind == DrawJob::Kind::Fill) {
    // A band clear of the rectangle gives y0 at or past y1, and fillRows then writes nothing.
    fillRows(*job.fill, job.fillRect, std::max(band.y0, job.fillRect.y0), std::min(band.y1, job.fillRect.y1), job.keep,
             job.set);
    return;
  }
  const DrawSetup& s = job.s;
  spans.reserve(s.targetWidth);
  if (job.kept) {
    // Bins hold indices into job.list for one band. An unsplit job comes with band index -1 and
    // tests the full list instead.
    walkKept(job, band, spans);
  } else if (job.binned && bandIndex >= 0) {
    for (uint32_t i : job.bins[static_cast<size_t>(bandIndex)]) drawTriangle(job.s, job.list[i], band, spans);
  } else {
    drawTriangles(s, job.list, band, spans);
  }
}

// Either shades triangles and stores their colours per band, or draws from colours stored earlier.
// Shading replaces a band's colours outright, so a band walked in two parts would keep just the
// second.
void Rasterizer::Impl::walkKept(const DrawJob& job, const ClipRect& rows, SpanScratch& spans) const {
  KeptColours& k = *job.kept;
  const int bandRows = settings.threadRows;
  // Band by band: a band's colours are kept in one piece, which the thread
  // that shades the band makes (a shading job is walked in whole bands).
  for (int b = rows.y0 / bandRows; b * bandRows < rows.y1; ++b) {
    const ClipRect part{rows.x0, std::max(rows.y0, b * bandRows), rows.x1, std::min(rows.y1, (b + 1) * bandRows)};
    KeptColours::Band& band = k.bands[static_cast<size_t>(b)];
    spans.kept.clear();
    for (size_t i = 0; i < job.list.size(); ++i) {
      const PreparedTriangle& p = job.list[i];
      if (p.t.by1 <= part.y0 || p.t.by0 >= part.y1) continue;
      const KeptRows keptRows{k.starts[i].data(), k.segments.get(), k.offsets[i].data(), band.colours.get(), band.lost};
      keptTriangle(*p.pipe, job.s, p.t, part, keptRows, job.shade, spans);
    }
    if (!job.shade) continue;
    const size_t count = spans.kept.size();
    // A failed allocation must not throw on a worker; it is recorded as lost, and later draws pass
    // that flag to keptTriangle. A band with no colours allocates nothing and is not lost.
    if (count) band.colours.reset(new (std::nothrow) uint32_t[count]);
    band.lost = count && !band.colours;
    if (band.lost) continue;
    std::copy(spans.kept.begin(), spans.kept.end(), band.colours.get());
    band.count = static_cast<uint32_t>(count);
  }
}

// Without a pool the job is drawn before this returns and queued does not move, so the slot is
// free again at once. Otherwise it is posted over the rows its triangles span, and its surfaces
// are marked as in use by the queue.
void Rasterizer::Impl::run(DrawJob& job) {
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

// Goes from the newest job back to the oldest still queued, and stops at a read, since that read
// and the jobs before it need their rows drawn.
void Rasterizer::Impl::hideQueued(const std::vector<RowRange>& ranges) {
  const int rows = settings.threadRows;
  for (uint32_t k = queued; k-- > oldestQueued();) {
    DrawJob& job = *slot(k);
    if (job.kind == DrawJob::Kind::Read) return;  // it reads the rows as they are
    if (!job.hideable) continue;
    // Hidden rows are stored per band, so ranges are cut at band edges: with 16-row bands, 10 to
    // 40 becomes 10 to 16, 16 to 32 and 32 to 40.
    for (const RowRange& r : ranges)
      for (int b = r.y0 / rows; b * rows < r.y1; ++b)
        job.hidden.hide(b, RowRange{std::max(r.y0, b * rows), std::min(r.y1, (b + 1) * rows)});
  }
}

void Rasterizer::Impl::post(DrawJob& job, int y0, int y1) {
  const DrawSetup& s = job.s;
  const int rows = settings.threadRows;
  const int bands = (s.targetHeight + rows - 1) / rows;
  // Rounds outwards to whole bands, with last exclusive. For height 100 and 16-row bands there are
  // 7 bands, and rows 20 to 50 give first 1 and last 4.
  const int first = std::max(y0, 0) / rows, last = (std::min(y1, s.targetHeight) + rows - 1) / rows;
  // Must precede the post, as workers may start on the job immediately.
  if (job.hideable) job.hidden.reset(bands);
  if (job.threaded) {
    // The task holds a reference to the job, which therefore has to stay untouched in its slot
    // until its bands are done.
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

Rasterizer::Rasterizer(const DeviceSettings& settings) : impl_(new Impl(settings)) {}
Rasterizer::~Rasterizer() { delete impl_; }

void Rasterizer::useTestSettings(const TestSettings& settings) {
  impl_->referenceRaster = settings.referenceRaster;
  impl_->keptBytes = settings.keptBytes;
  // Capped by what the CPU supports. It starts from cpuSimd() again, so a later call can widen
  // what an earlier one narrowed.
  impl_->simd = std::min(cpuSimd(), settings.widestSimd);
  impl_->texelPairs = settings.texelPairs;
}

void useTestSettings(Device& device, const TestSettings& settings) {
  DeviceInternals::raster(device).useTestSettings(settings);
}

// Time the calling thread spent waiting for workers: for a free slot, a job, a read or a flush.
uint64_t Rasterizer::waitNanoseconds() const { return impl_->waitNanoseconds; }
void Rasterizer::resetWaitNanoseconds() { impl_->waitNanoseconds = 0; }
uint64_t Rasterizer::layerShadings() const { return impl_->layerShadings; }
void Rasterizer::resetLayerShadings() { impl_->layerShadings = 0; }

void Rasterizer::markWritten(Surface& surface) { impl_->markWritten(surface); }

void Rasterizer::discardCaches() {
  // Queued jobs may still point into the caches, so they finish before anything is cleared.
  impl_->flush();
  impl_->textures.clear();
  impl_->neutral.clear();
  impl_->pairs.clear();
  impl_->kept.clear();
}

void Rasterizer::fill(Surface& surface, const Surface* target, const Surface* depth, const ClipRect& whole,
                      uint32_t keep, uint32_t set) {
  // Smaller fills are one unit of work rather than one per band.
  constexpr uint64_t kMinBytes = 256u << 10;
  Impl& m = *impl_;
  ClipRect rect = whole;
  // The reference fills everything: it is the oracle the shortcuts are held to.
  if (!m.referenceRaster && !m.fills.trim(surface, rect, keep, set)) return;
  // Bands are counted over the target's height, so a fill reaching below it has rows no band would
  // cover. It is done directly, after the queue, to keep the order of writes.
  if (!m.pool || !target || rect.y1 > static_cast<int>(target->height())) {
    m.flush();
    fillRows(surface, rect, rect.y0, rect.y1, keep, set);
    return;
  }
  m.follow(target, depth);
  DrawJob& job = m.nextJob();
  job.reset(DrawJob::Kind::Fill);
  job.fill = &surface;
  // Hiding concerns the target's rows, so a fill of another surface, such as depth, is left whole.
  job.hideable = &surface == target;
  job.fillRect = rect;
  job.keep = keep;
  job.set = set;
  job.s = DrawSetup{};
  // Sized by the target rather than the filled surface, so the fill's bands line up with those of
  // the draws around it.
  job.s.targetWidth = static_cast<int>(target->width());
  job.s.targetHeight = static_cast<int>(target->height());
  const uint64_t bytes = static_cast<uint64_t>(rect.x1 - rect.x0) * static_cast<uint64_t>(rect.y1 - rect.y0) *
                         static_cast<uint64_t>(bytesPerPixel(surface.format()));
  // A 256 by 256 fill of 4-byte pixels is exactly 262144 bytes and is just large enough to split.
  job.threaded = bytes >= kMinBytes;
  m.queueTarget = target;
  m.queueDepth = depth;
  m.post(job, rect.y0, rect.y1);
  m.mark(&surface, true);
}

// Queues a read behind the draws already posted. The job keeps pointers to read and surface, so
// both must outlive it.
void Rasterizer::read(QueuedRead& read, QueuedRead::Reader reader, const Surface& surface, bool isTarget,
                      const Surface* depth) {
  Impl& m = *impl_;
  DeviceInternals::reader(read) = std::move(reader);
  const std::atomic_ref<int> left = DeviceInternals::bandsLeft(read);
  const int height = static_cast<int>(surface.height());
  // Here the reader runs on the calling thread before this returns. An empty surface also comes
  // this way: it has no bands to post, yet its reader still gets one call, for rows 0 to 0.
  if (!m.pool || !isTarget || height == 0) {
    m.flush();
    left.store(1, std::memory_order_relaxed);
    DrawJob job;
    job.reset(DrawJob::Kind::Read);
    job.read = &read;
    job.readFrom = &surface;
    m.walkBand(job, ClipRect{0, 0, static_cast<int>(surface.width()), height}, -1, m.scratch[0]);
    return;
  }
  m.follow(&surface, depth);
  DrawJob& job = m.nextJob();
  job.reset(DrawJob::Kind::Read);
  job.read = &read;
  job.readFrom = &surface;
  job.s = DrawSetup{};
  job.s.targetWidth = static_cast<int>(surface.width());
  job.s.targetHeight = height;
  // Odd bands would split the row pairs of a 4:2:0 picture: one unit then.
  const int rows = m.settings.threadRows;
  job.threaded = rows % 2 == 0;
  // Set before posting, because workers may count down at once. Height 1080 with 64-row bands
  // gives 17; an odd band height gives 1.
  left.store(job.threaded ? (height + rows - 1) / rows : 1, std::memory_order_relaxed);
  m.queueTarget = &surface;
  m.queueDepth = depth;
  m.post(job, 0, height);
  m.mark(&surface, false);
}

// Waits for this read alone; jobs queued after it may still be running. A read made without a pool
// was completed inside read(), so it returns early and the pool is not touched.
void Rasterizer::finishRead(QueuedRead& read) {
  Impl& m = *impl_;
  if (read.done()) return;
  const auto start = std::chrono::steady_clock::now();
  m.pool->finishUntil([&read] { return read.done(); });
  m.waitNanoseconds += nanosecondsSince(start);
}

}  // namespace gfx
