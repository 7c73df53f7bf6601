// Where a picture of one shape goes inside an area of another: the largest
// size of that shape that fits, in whole pixels, centred.
#pragma once

#include <cstdint>

namespace sp {

// A rectangle of pixels inside an area; x, y from its top-left corner.
struct Placement {
  uint32_t x = 0, y = 0;
  uint32_t width = 0, height = 0;
  friend bool operator==(const Placement&, const Placement&) = default;
};

// The largest shapeW : shapeH rectangle inside areaW x areaH, its sides
// rounded down to whole pixels (at least 1 x 1), centred with an odd pixel
// left over going to the right or bottom bar. All sizes at least 1.
constexpr Placement fitShape(uint32_t shapeW, uint32_t shapeH, uint32_t areaW, uint32_t areaH) {
  Placement p;
  // Compare areaW / areaH with shapeW / shapeH in 64-bit integers, exactly.
  if (uint64_t{areaW} * shapeH >= uint64_t{areaH} * shapeW) {
    p.height = areaH;
    p.width = static_cast<uint32_t>(uint64_t{areaH} * shapeW / shapeH);
  } else {
    p.width = areaW;
    p.height = static_cast<uint32_t>(uint64_t{areaW} * shapeH / shapeW);
  }
  if (p.width == 0) p.width = 1;
  if (p.height == 0) p.height = 1;
  p.x = (areaW - p.width) / 2;
  p.y = (areaH - p.height) / 2;
  return p;
}

static_assert(fitShape(4, 3, 1280, 720) == Placement{160, 0, 960, 720});
static_assert(fitShape(4, 3, 1280, 1024) == Placement{0, 32, 1280, 960});
static_assert(fitShape(4, 3, 1366, 768) == Placement{171, 0, 1024, 768});

}  // namespace sp
