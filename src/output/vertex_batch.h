// A vertex buffer that stays locked between draws. Clip operations write
// vertices straight into `vertices[count...]`; a flush draws everything
// appended with one DrawPrimitive and locks the buffer again. A flush never
// resets `count`: its caller sets it to 0 right after.
#pragma once

#include <cstdint>

#include "output/screen_vertex.h"
#include "platform/device/device.h"

namespace sp {

class VertexBatch {
 public:
  VertexBatch() = default;
  VertexBatch(const VertexBatch&) = delete;
  VertexBatch& operator=(const VertexBatch&) = delete;
  // Releases nothing; the buffer goes only through release().
  virtual ~VertexBatch() = default;

  // Creates a buffer of `capacity` vertices (usage 0, FVF 0x1C4, default
  // pool), locks it whole into `vertices` and selects FVF 0x1C4 on the
  // device. False when creation or the lock fails (then `vertices` is null).
  bool create(gfx::Device* device);

  // Draw the `count` appended vertices as a triangle list (count / 3),
  // point list (count) or line list (count / 2), then lock again. With
  // count 0 nothing is called and the result is true. False only when the
  // re-lock fails; `vertices` is then null and appends are dropped until a
  // later flush or create locks the buffer again.
  bool flushTriangles(gfx::Device* device);
  bool flushPoints(gfx::Device* device);
  bool flushLines(gfx::Device* device);

  // Unlocks and releases the buffer if it exists (device teardown).
  void release();

  // True when `n` more vertices can be written at `count` without a flush.
  bool fits(int n) const { return vertices != nullptr && count >= 0 && count + n <= capacity; }

  gfx::VertexBuffer* vertexBuffer = nullptr;  // owned reference
  int capacity = 0;                           // vertices; 12000 for the show's two batches
  int count = 0;                              // vertices appended since the last flush
  ScreenVertex* vertices = nullptr;           // locked memory of vertexBuffer, or null

 private:
  bool flush(gfx::Device* device, gfx::PrimitiveType type, uint32_t primitives);
  bool relock();
};

}  // namespace sp
