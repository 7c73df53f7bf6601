// What whole-surface clears left behind. After a clear of a whole surface
// the bits it set are the same in every word, and stay so outside the boxes
// of the draws and partial clears that followed. A later clear that would
// set those bits to the same value again only has to fill that dirty box:
// the progress frames while a show loads clear the whole target around one
// line of text and the whole depth buffer that nothing touched since, and
// without this a 3840 x 2160 load spent most of its time in those clears.
//
// Only the rasterizer's own writes are followed. Every other write (a lock,
// a copy, writeArgb) changes the surface's content stamp, and a surface
// whose stamp moved since the rasterizer last wrote it is cleared in full.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/device/raster_local.h"

namespace gfx::raster {

class KnownFills {
 public:
  // A fill is about to turn each word of rect in s into (word & keep) | set
  // (set alone for 16-bit formats). Narrows rect to the pixels it may
  // change; false when it changes none.
  bool trim(const Surface& s, ClipRect& rect, uint32_t keep, uint32_t set);
  // A draw may have changed rect of s.
  void drawn(const Surface& s, const ClipRect& rect);
  // The rasterizer's writes to s so far are marked (Surface::markWritten):
  // a later change of its stamp is someone else's.
  void written(const Surface& s);

 private:
  struct Known {
    const Surface* surface = nullptr;
    uint32_t mask = 0, value = 0;  // the bits known in every word outside dirty, and their value
    ClipRect dirty;                // empty when x0 == x1
    uint64_t stamp = 0;            // the surface's content stamp after the rasterizer's last write; 0 until then
  };
  static constexpr size_t kSurfaces = 8;

  Known* find(const Surface& s);

  std::vector<Known> known_;  // oldest first
};

}  // namespace gfx::raster
