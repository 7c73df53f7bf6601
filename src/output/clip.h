// Viewport clipping of screen-space triangles and lines, and their emission
// as ScreenVertex records into a VertexBatch.
//
// A ClipContext is filled on the caller's stack for one drawing job; the
// caller then points the corners at its own records and calls one clip
// operation per primitive. The context never owns what it points to, and
// every clip operation leaves the corner pointers exactly as it found them.
#pragma once

#include <cstdint>

#include "output/vertex_batch.h"
#include "platform/device/device.h"

namespace sp {

struct ClipPosition {
  double x;      // screen pixels
  double y;      // screen pixels, down
  double depth;  // view depth, > 0
};

struct ClipColour {
  double r, g, b;  // nominally 0..1; not clamped
};

struct ClipUv {
  double u, v;
};

struct ClipContext {
  ClipPosition* corner[3] = {};
  ClipColour* cornerColour[3] = {};
  ClipUv* cornerUv[3] = {};  // textured triangles only
  uint32_t baseColour = 0;   // 0x00RRGGBB; scales corner colours (coloured triangles, lines)
  int viewportWidth = 0;     // clip rectangle 0..width x 0..height, pixels
  int viewportHeight = 0;
  double fogDistance = 0.0;  // depth where the fog factor reaches 0; 0 = no fog factor
  bool fogIntoAlpha = false; // textured only: also add the fog factor to the diffuse alpha
  int transparency = -1;     // -1 none, else 0..255: alpha byte gets 255 - transparency
  gfx::Device* device = nullptr;
  VertexBatch* batch = nullptr;

  // fogIntoAlpha := false, transparency := -1. Other fields are the caller's.
  void reset();

  // True when corners 0, 1, 2 do not run clockwise on the screen (y down),
  // including degenerate and not-a-number cases.
  bool isBackFacing() const;

  // Clip corners 0, 1, 2 to the viewport and append the pieces as
  // untextured (rhw 1, colour = baseColour x corner colour) or textured
  // (rhw 1 / depth, colour = 255 x corner colour, u, v) triangles.
  // Flushes the batch first when fewer than 4 vertices are free.
  void clipColouredTriangle();
  void clipTexturedTriangle();

  // Clip the segment corner i -> corner j (i, j in 0..2) to the viewport
  // less one pixel and append it as two vertices; flush with flushLines.
  void drawLine(int i, int j);
  // drawLine(0, 1), drawLine(0, 2), drawLine(1, 2).
  void drawWireTriangle();
};

}  // namespace sp
