// The full-screen colour veil of fadeto / fadefrom.
#pragma once

#include <cstdint>

#include "output/vertex_batch.h"
#include "platform/device/device.h"

namespace sp {

class FadeOverlay {
 public:
  virtual ~FadeOverlay() = default;

  // Covers the screen with colour (0x00RRGGBB) at opacity 0..1, alpha-
  // blended. Opacity exactly 0 changes nothing at all. Flushes the batch
  // (count 0) and restores Z on and blending off.
  void drawFade(uint32_t colour, double opacity);

  int screenWidth = 0;  // pixels
  int screenHeight = 0;
  VertexBatch* batch = nullptr;  // the show's first batch
  gfx::Device* device = nullptr;
};

}  // namespace sp
