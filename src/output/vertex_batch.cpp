/*
 * Cycles one vertex buffer between being written while locked and drawn while unlocked. create
 * locks it first; after that a flush with vertices to draw unlocks, draws and locks again, so
 * writers can go on through vertices. That pointer is also the state flag: null makes the next
 * flush try only to lock.
 */
#include "output/vertex_batch.h"

namespace sp {

namespace {
constexpr uint32_t kStride = sizeof(ScreenVertex);
}  // namespace

bool VertexBatch::create(gfx::Device* device) {
  release();
  // Multiplied in 64 bits so that a large capacity cannot wrap; 12000 vertices give 384000 bytes.
  if (!device || capacity <= 0 || static_cast<uint64_t>(capacity) * kStride > 0xFFFFFFFFull) return false;
  if (gfx::failed(device->CreateVertexBuffer(static_cast<uint32_t>(capacity) * kStride, 0, kScreenVertexFvf,
                                             gfx::Pool::Default, &vertexBuffer))) {
    vertexBuffer = nullptr;
    return false;
  }
  if (!relock()) return false;
  device->SetVertexShader(kScreenVertexFvf);
  return true;
}

bool VertexBatch::relock() {
  vertices = nullptr;
  if (!vertexBuffer) return false;
  uint8_t* data = nullptr;
  if (gfx::failed(vertexBuffer->Lock(0, 0, &data, 0)) || !data) return false;
  vertices = reinterpret_cast<ScreenVertex*>(data);
  return true;
}

bool VertexBatch::flush(gfx::Device* device, gfx::PrimitiveType type, uint32_t primitives) {
  // A batch whose last re-lock failed holds nothing drawable (appends were
  // dropped); only try to get its memory back.
  if (!vertices) return relock();
  if (count <= 0) return true;
  if (device) {
    device->SetStreamSource(0, vertexBuffer, kStride);
    // Drawing needs the buffer unlocked, so vertices is stale from here until relock replaces it.
    vertexBuffer->Unlock();
    device->DrawPrimitive(type, 0, primitives);
    device->SetStreamSource(0, nullptr, kStride);
  } else {
    vertexBuffer->Unlock();
  }
  return relock();
}

bool VertexBatch::flushTriangles(gfx::Device* device) {
  // Vertices that fill no whole triangle are not drawn: count 7 gives 2 triangles.
  return flush(device, gfx::PrimitiveType::TriangleList, static_cast<uint32_t>(count > 0 ? count / 3 : 0));
}

bool VertexBatch::flushPoints(gfx::Device* device) {
  return flush(device, gfx::PrimitiveType::PointList, static_cast<uint32_t>(count > 0 ? count : 0));
}

bool VertexBatch::flushLines(gfx::Device* device) {
  return flush(device, gfx::PrimitiveType::LineList, static_cast<uint32_t>(count > 0 ? count / 2 : 0));
}

void VertexBatch::release() {
  if (!vertexBuffer) return;
  // After a failed relock the buffer exists but is not locked.
  if (vertexBuffer->locked()) vertexBuffer->Unlock();
  vertexBuffer->Release();
  vertexBuffer = nullptr;
  vertices = nullptr;
}

}  // namespace sp
