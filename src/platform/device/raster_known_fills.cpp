// What whole-surface clears left behind (raster_known_fills.h).
#include "platform/device/raster_known_fills.h"

#include <algorithm>

#include "platform/device/pixel_format.h"

namespace gfx::raster {
namespace {

bool empty(const ClipRect& r) { return r.x0 >= r.x1 || r.y0 >= r.y1; }

ClipRect unite(const ClipRect& a, const ClipRect& b) {
  if (empty(a)) return b;
  if (empty(b)) return a;
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

}  // namespace

KnownFills::Known* KnownFills::find(const Surface& s) {
  for (Known& k : known_)
    if (k.surface == &s) return &k;
  return nullptr;
}

bool KnownFills::trim(const Surface& s, ClipRect& rect, uint32_t keep, uint32_t set) {
  if (empty(rect)) return false;
  const bool wide = bytesPerPixel(s.format()) == 4;
  const uint32_t writes = wide ? ~keep : 0xFFFFu;
  set &= writes;
  Known* k = find(s);
  // Written from outside since: nothing is known.
  if (k && k->stamp != s.contentStamp()) k->mask = 0, k->dirty = {};
  const bool whole = rect.x0 == 0 && rect.y0 == 0 && rect.x1 == static_cast<int>(s.width()) &&
                     rect.y1 == static_cast<int>(s.height());
  if (!whole) {
    if (k) k->dirty = unite(k->dirty, rect);
    return true;
  }
  // Outside the dirty box the fill would write what is there.
  const bool again = k && (writes & ~k->mask) == 0 && (k->value & writes) == set;
  if (again) rect = k->dirty;
  if (!k) {
    if (known_.size() == kSurfaces) known_.erase(known_.begin());
    k = &known_.emplace_back();
    k->surface = &s;
  }
  // Where the fill writes, only the bits it writes are known afterwards.
  if (!again || !empty(rect)) {
    k->mask = writes;
    k->value = set;
  }
  k->dirty = {};
  k->stamp = 0;
  return !empty(rect);
}

void KnownFills::drawn(const Surface& s, const ClipRect& rect) {
  if (Known* k = find(s)) k->dirty = unite(k->dirty, rect);
}

void KnownFills::written(const Surface& s) {
  if (Known* k = find(s)) k->stamp = s.contentStamp();
}

}  // namespace gfx::raster
