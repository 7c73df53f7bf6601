// The full-screen colour veil of fadeto / fadefrom.
#pragma once

#include <cstdint>

#include "output/frame_context.h"

namespace sp {

class FadeOverlay {
 public:
  virtual ~FadeOverlay() = default;

  // Covers frame's screen with colour (0x00RRGGBB) at opacity 0..1, alpha-
  // blended, through frame's device and triangle batch. Opacity exactly 0
  // changes nothing at all. Flushes the batch (count 0) and restores Z on and
  // blending off.
  void drawFade(const FrameContext& frame, uint32_t colour, double opacity) const;
};

}  // namespace sp
