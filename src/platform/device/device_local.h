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

// What the queue reaches inside surfaces, reads and the device.
struct DeviceInternals {
  // The drawing threads' own access to a row: no wait for the queue they work on.
  static uint8_t* drawRow(const Surface& s, uint32_t y) {
    return const_cast<uint8_t*>(s.pixels_.data()) + static_cast<size_t>(y) * s.pitch_;
  }

  // Work that writes (or only reads) the surface's pixels and must be
  // settled first; null when none. Set and cleared by the drawing thread's
  // owner only.
  static void setPendingWrites(const Surface& s, PendingWork* w) { s.pendingWrites_.store(w, std::memory_order_relaxed); }
  static void setPendingReads(const Surface& s, PendingWork* w) { s.pendingReads_.store(w, std::memory_order_relaxed); }
  static PendingWork* pendingWrites(const Surface& s) { return s.pendingWrites_.load(std::memory_order_relaxed); }
  static PendingWork* pendingReads(const Surface& s) { return s.pendingReads_.load(std::memory_order_relaxed); }

  static QueuedRead::Reader& reader(QueuedRead& r) { return r.reader_; }
  static std::atomic<int>& bandsLeft(QueuedRead& r) { return r.left_; }

  static Rasterizer& raster(Device& d) { return *d.raster_; }
};

inline uint8_t* drawRow(const Surface& s, uint32_t y) { return DeviceInternals::drawRow(s, y); }

// Settings only tests change, to reach walkers the device would not choose.
struct TestSettings {
  bool referenceRaster = false;    // every triangle through the plain per-pixel walker, every clear in full (the oracle)
  Simd widestSimd = Simd::Avx512;  // the widest span functions taken, where the processor runs them
};

// The device's later draws follow settings.
void useTestSettings(Device& device, const TestSettings& settings);

}  // namespace gfx
