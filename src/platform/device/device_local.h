// Insides of the device that its own files (and the device tests) share and
// the rest of the player never sees: the draw queue's hold on surfaces and
// reads, and the settings that only tests change.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/device/device.h"

namespace gfx {

// Span function sets, narrowest first.
enum class Simd : uint8_t { Sse2, Avx2, Avx512 };

// Draws queued on surfaces and not yet done: a surface asks it to finish
// them before its pixels are read or written from outside the drawing.
class PendingWork {
 public:
  // Returns once the queued draws are done; nothing when called from a drawing thread.
  virtual void settle() = 0;

 protected:
  ~PendingWork() = default;
};

// What the queue reaches inside surfaces, reads and the device. The
// counters and marks that several threads touch are plain fields in
// device.h, reached only through the atomic references made here.
struct DeviceInternals {
  static_assert(std::atomic_ref<uint32_t>::required_alignment <= alignof(uint32_t));
  static_assert(std::atomic_ref<int>::required_alignment <= alignof(int));
  static_assert(std::atomic_ref<PendingWork*>::required_alignment <= alignof(PendingWork*));

  static std::atomic_ref<uint32_t> refs(RefCounted& r) { return std::atomic_ref<uint32_t>(r.refs_); }

  // The drawing threads' own access to a row: no wait for the queue they work on.
  static uint8_t* drawRow(const Surface& s, uint32_t y) {
    return const_cast<uint8_t*>(s.pixels_.data()) + static_cast<size_t>(y) * s.pitch_;
  }

  // Work that writes (or only reads) the surface's pixels and must be
  // settled first; null when none. Set and cleared by the drawing thread's
  // owner only.
  static void setPendingWrites(const Surface& s, PendingWork* w) { writesMark(s).store(w, std::memory_order_relaxed); }
  static void setPendingReads(const Surface& s, PendingWork* w) { readsMark(s).store(w, std::memory_order_relaxed); }
  static PendingWork* pendingWrites(const Surface& s) { return writesMark(s).load(std::memory_order_relaxed); }
  static PendingWork* pendingReads(const Surface& s) { return readsMark(s).load(std::memory_order_relaxed); }

  static QueuedRead::Reader& reader(QueuedRead& r) { return r.reader_; }
  static std::atomic_ref<int> bandsLeft(const QueuedRead& r) { return std::atomic_ref<int>(r.left_); }

  static Rasterizer& raster(Device& d) { return *d.raster_; }

 private:
  static std::atomic_ref<PendingWork*> writesMark(const Surface& s) {
    return std::atomic_ref<PendingWork*>(s.pendingWrites_);
  }
  static std::atomic_ref<PendingWork*> readsMark(const Surface& s) {
    return std::atomic_ref<PendingWork*>(s.pendingReads_);
  }
};

inline uint8_t* drawRow(const Surface& s, uint32_t y) { return DeviceInternals::drawRow(s, y); }

// Settings only tests change, to reach walkers the device would not choose.
struct TestSettings {
  bool referenceRaster = false;    // every triangle through the plain per-pixel walker, every clear in full (the oracle)
  Simd widestSimd = Simd::Avx512;  // the widest span functions taken, where the processor runs them
  uint64_t keptBytes = 0;          // budget of kept picture colours; 0: the device's own (raster_queue.h)
  bool texelPairs = true;          // false: the perspective spans gather, as for textures whose pairs do not fit
};

// The device's later draws follow settings.
void useTestSettings(Device& device, const TestSettings& settings);

}  // namespace gfx
