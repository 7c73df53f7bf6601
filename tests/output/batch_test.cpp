/*
 * Runs a vertex batch against a software device, from creation through its three kinds of flush to
 * a lock that could not be renewed. Capacity has to be set before create, and release ends each
 * test. Between flushes the buffer stays locked, so vertices points straight into its memory.
 */
#include <gtest/gtest.h>

#include "output/vertex_batch.h"
#include "support/test_device.h"

namespace sp {
namespace {

using sp::testing::TestDevice;

TEST(VertexBatch, CreateLocksTheWholeBufferAndSelectsTheFormat) {
  TestDevice device;
  VertexBatch batch;
  EXPECT_EQ(batch.capacity, 0);
  EXPECT_FALSE(batch.create(device.get()));  // no capacity yet

  batch.capacity = 12000;
  ASSERT_TRUE(batch.create(device.get()));
  // Eight four-byte fields make 32 bytes per vertex, so 12000 vertices take 384000 bytes.
  EXPECT_EQ(batch.vertexBuffer->length(), 12000u * 32u);
  EXPECT_EQ(batch.vertexBuffer->fvf(), 0x1C4u);
  EXPECT_TRUE(batch.vertexBuffer->locked());
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(batch.vertices), batch.vertexBuffer->data());
  EXPECT_EQ(device->state().vertexShader, 0x1C4u);
  batch.release();
  EXPECT_EQ(batch.vertexBuffer, nullptr);
}

TEST(VertexBatch, FlushDrawsUnbindsAndLocksAgainWithoutResettingCount) {
  TestDevice device;
  VertexBatch batch;
  batch.capacity = 30;
  ASSERT_TRUE(batch.create(device.get()));

  EXPECT_TRUE(batch.flushTriangles(device.get()));  // count 0: nothing
  EXPECT_TRUE(batch.vertexBuffer->locked());

  for (auto flush : {&VertexBatch::flushTriangles, &VertexBatch::flushLines, &VertexBatch::flushPoints}) {
    batch.count = 3;
    for (int i = 0; i < 3; ++i) batch.vertices[i] = ScreenVertex{1.0f, 1.0f, 0.5f, 1.0f, 0, 0, 0.0f, 0.0f};
    EXPECT_TRUE((batch.*flush)(device.get()));
    // A flush leaves count alone, so whoever appends next must set it back to 0 first.
    EXPECT_EQ(batch.count, 3);
    EXPECT_TRUE(batch.vertexBuffer->locked());
    EXPECT_NE(batch.vertices, nullptr);
    EXPECT_EQ(device->state().stream, nullptr);
  }
  batch.release();
}

TEST(VertexBatch, AFailedRelockDropsAppendsUntilTheNextFlush) {
  TestDevice device;
  VertexBatch batch;
  batch.capacity = 30;
  ASSERT_TRUE(batch.create(device.get()));
  // As after a failed re-lock: the buffer is still locked elsewhere and the
  // batch holds no memory. Clips drop their vertices; a flush tries again.
  batch.vertices = nullptr;
  EXPECT_FALSE(batch.fits(3));
  EXPECT_FALSE(batch.flushTriangles(device.get()));
  EXPECT_EQ(batch.vertices, nullptr);
  // Ends the lock that create took. Until then a flush reports failure; afterwards it can lock
  // again and vertices gets a new pointer.
  batch.vertexBuffer->Unlock();
  EXPECT_TRUE(batch.flushTriangles(device.get()));
  EXPECT_NE(batch.vertices, nullptr);
  EXPECT_TRUE(batch.fits(3));
  batch.release();
}

}  // namespace
}  // namespace sp
