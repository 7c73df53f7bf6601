// The one vertex layout the player hands the device: pre-transformed screen
// positions with depth, reciprocal depth, two colours and one texture pair.
#pragma once

#include <cstdint>

#include "platform/device/device_types.h"

namespace sp {

// FVF 0x1C4: XYZRHW | DIFFUSE | SPECULAR | TEX1, 32 bytes.
struct ScreenVertex {
  float x;            // screen pixels, y down
  float y;
  float z;            // depth-buffer value 1 - 2 / (depth + 2), 0 near .. 1 far
  float rhw;          // 1 / view depth for textured triangles, 1.0 otherwise
  uint32_t diffuse;   // ARGB; alpha = opacity (plus the fog factor with fogIntoAlpha)
  uint32_t specular;  // only the alpha byte counts: fog factor, 255 = no fog, 0 = full fog
  float u;            // texture coordinates (textured triangles only)
  float v;
};
static_assert(sizeof(ScreenVertex) == 32, "ScreenVertex must match the 0x1C4 vertex format");

inline constexpr uint32_t kScreenVertexFvf = gfx::fvf::kScreenVertex;
static_assert(kScreenVertexFvf == 0x1C4);

}  // namespace sp
