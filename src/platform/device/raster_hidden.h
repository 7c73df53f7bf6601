// Work a frame does not need: rows of queued draws that a later draw covers
// before anything reads them, and draws that change no pixel.
//
// A draw that leaves whole rows of the target with colours of its own (every
// pixel of the row covered, no depth or alpha test, and either no blend or
// source-alpha blending at alpha 255 throughout: an opaque picture layer, a
// fade at full opacity, letterbox bars) hides those rows of every job queued
// before it, back to the last read of the target. A hidden job leaves its
// colours out there: a fill of the target does nothing, a draw without depth
// writes nothing, and a draw that writes depth runs its depth pass alone, so
// the depth buffer stays exact for the draws after it. The first draw of kept
// picture colours shades them in full, as later draws blend from them.
//
// Hiding is decided when the later draw is queued, while earlier ones may be
// under way: a band a thread has already started is drawn in full. Either
// way the pixels are the same; the test of whole random frames holds both to
// the reference walker.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/device/raster_local.h"

namespace gfx::raster {

struct PreparedTriangle;

// Rows [y0, y1) of the target.
struct RowRange {
  int y0 = 0, y1 = 0;
};

// The rows of each band of a queued job that later draws hide. The caller's
// thread writes while drawing threads read: a band's range is one atomic
// word, and it only grows.
class HiddenRows {
 public:
  // Nothing hidden in a target of `bands` bands. Before the job is posted.
  void reset(int bands);
  // Hides rows (within band b) as well: the union where they touch what is
  // hidden already, else the longer of the two. Caller's thread only.
  void hide(int band, RowRange rows);
  bool any() const { return any_.load(std::memory_order_acquire); }
  // Band b's hidden rows; y0 == y1 when none.
  RowRange get(int band) const;

 private:
  std::unique_ptr<std::atomic<uint32_t>[]> bands_;
  int count_ = 0, capacity_ = 0;
  std::atomic<bool> any_{false};
};

// The rows the draw covers from edge to edge with colours that do not depend
// on what the target held, in order, merged; out is emptied first.
void opaqueRows(const DrawSetup& s, const std::vector<PreparedTriangle>& list, std::vector<RowRange>& out);

// Whether the draw leaves every pixel as it was: blended by source alpha at
// alpha 0 throughout (a layer or fade at opacity 0) into a 32-bit target,
// writing no depth.
bool changesNothing(const DrawSetup& s, const std::vector<PreparedTriangle>& list);

}  // namespace gfx::raster
