// Inside of the device: the rasterizer that turns pre-transformed primitives
// into pixels of the current render target. Device::DrawPrimitive validates
// its arguments and hands the vertices here; the draw is complete when draw()
// returns, so locks and copies never see half a frame.
#pragma once

#include <cstdint>

#include "platform/device/device.h"

namespace gfx {

struct DrawCall {
  const DeviceState* state = nullptr;
  Surface* target = nullptr;  // colour target, X8R8G8B8, A8R8G8B8 or R5G6B5
  Surface* depth = nullptr;   // D24S8 or D16; may be null
  PrimitiveType type = PrimitiveType::TriangleList;
  const uint8_t* vertices = nullptr;  // first vertex of the draw
  uint32_t stride = 0;                // bytes per vertex
  uint32_t fvf = 0;                   // fvf::kScreenVertex or fvf::kTextVertex
  uint32_t primitiveCount = 0;
};

class Rasterizer {
 public:
  explicit Rasterizer(const DeviceSettings& settings);
  ~Rasterizer();
  Rasterizer(const Rasterizer&) = delete;
  Rasterizer& operator=(const Rasterizer&) = delete;

  // Preconditions: the vertex range was checked against the buffer.
  void draw(const DrawCall& call);

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace gfx
