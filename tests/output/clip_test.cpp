/*
 * Sends triangles and lines with hand-worked cuts through a clip context and reads back what lands
 * in the vertex batch. The fixture holds the positions, colours and texture coordinates, and the
 * context only points at them, so set changes the triangle without binding anything again.
 * Vertices are appended at batch.count, which is why tests with several cases put it back to 0 in
 * between. When room runs low, the context flushes the batch itself.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "output/clip.h"
#include "support/test_device.h"

namespace sp {
namespace {

using sp::testing::TestDevice;

// The defaults are white and texture coordinate (0, 0), so a test about positions needs to list
// only x, y and depth.
struct Corner {
  double x, y, depth;
  double r = 1.0, g = 1.0, b = 1.0;
  double u = 0.0, v = 0.0;
};

// A context over a 100 x 80 viewport writing into a fresh batch.
class ClipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(device.get(), nullptr);
    batch.capacity = 64;
    ASSERT_TRUE(batch.create(device.get()));
    ctx.reset();
    ctx.viewportWidth = 100;
    ctx.viewportHeight = 80;
    ctx.baseColour = 0xFFFFFF;
    ctx.device = device.get();
    ctx.batch = &batch;
    // The context keeps addresses into the fixture's arrays, so these must outlive each clip call.
    // Tests compare the same addresses afterwards.
    for (int i = 0; i < 3; ++i) {
      ctx.corner[i] = &position[i];
      ctx.cornerColour[i] = &colour[i];
      ctx.cornerUv[i] = &uv[i];
    }
  }
  // GoogleTest runs TearDown even after a fatal failure in SetUp, so release may meet a batch
  // whose create failed.
  void TearDown() override { batch.release(); }

  void set(const Corner& a, const Corner& b, const Corner& c) {
    const Corner* in[3] = {&a, &b, &c};
    for (int i = 0; i < 3; ++i) {
      position[i] = {in[i]->x, in[i]->y, in[i]->depth};
      colour[i] = {in[i]->r, in[i]->g, in[i]->b};
      uv[i] = {in[i]->u, in[i]->v};
    }
  }
  // Copies the vertices out, because a later flush or append may overwrite the mapped memory.
  std::vector<ScreenVertex> out() const { return {batch.vertices, batch.vertices + batch.count}; }
  void expectPositions(const std::vector<std::array<double, 2>>& expected) const {
    ASSERT_EQ(batch.count, static_cast<int>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_NEAR(batch.vertices[i].x, expected[i][0], 1e-4) << "vertex " << i;
      EXPECT_NEAR(batch.vertices[i].y, expected[i][1], 1e-4) << "vertex " << i;
    }
  }

  TestDevice device{128, 128};
  VertexBatch batch;
  ClipContext ctx;
  ClipPosition position[3];
  ClipColour colour[3];
  ClipUv uv[3];
};

TEST_F(ClipTest, OutsideOneEdgeIsRejectedButOnTheEdgeIsInside) {
  set({101, 0, 1}, {150, 10, 1}, {120, 70, 1});
  // All three x values exceed the width of 100, so nothing is emitted. In the second triangle x is
  // exactly 100, which still counts as inside.
  ctx.clipColouredTriangle();
  ctx.clipTexturedTriangle();
  EXPECT_EQ(batch.count, 0);

  set({100, 0, 1}, {100, 80, 1}, {100, 40, 1});
  ctx.clipColouredTriangle();
  expectPositions({{100, 0}, {100, 80}, {100, 40}});
}

TEST_F(ClipTest, OneCornerOutsideGivesTwoPiecesWithPerspectiveAttributes) {
  // P left of x = 0; Q at depth 2. I1 on P->Q at t = 0.5, I2 on P->R at t = 0.5.
  set({-10, 50, 1, 0, 0, 0, 0, 0}, {10, 40, 2, 1, 1, 1, 1, 0}, {10, 60, 1, 1, 1, 1, 0, 1});
  ctx.clipTexturedTriangle();
  // The pieces are I1, Q, R and I1, I2, R. The second is wound the opposite way to the first, so
  // facing can't be judged from the clipped pieces.
  expectPositions({{0, 45}, {10, 40}, {10, 60}, {0, 45}, {0, 55}, {10, 60}});
  const auto v = out();
  // 1 / depth' = 1 + 0.5 (0.5 - 1) = 0.75.
  EXPECT_FLOAT_EQ(v[0].rhw, 0.75f);
  // The depth at the cut is 1 / 0.75 = 4/3, which gives z = 1 - 2 / (10/3) = 0.4.
  EXPECT_FLOAT_EQ(v[0].z, static_cast<float>(1.0 - 2.0 / (4.0 / 3.0 + 2.0)));
  // u' = depth' (0 + 0.5 (1 / 2 - 0)) = 1 / 3; colour linear: 0.5 -> 127.
  EXPECT_NEAR(v[0].u, 1.0 / 3.0, 1e-6);
  EXPECT_EQ(v[0].diffuse, 0x007F7F7Fu);
  // Vertex 4 is I2. Both ends of P->R have depth 1, so perspective changes nothing and v is the
  // plain midpoint of 0 and 1.
  EXPECT_NEAR(v[4].v, 0.5, 1e-6);
  EXPECT_FLOAT_EQ(v[4].rhw, 1.0f);
}

TEST_F(ClipTest, TwoCornersOutsideGiveOnePieceKeepingTheWinding) {
  set({-10, 10, 1}, {20, 40, 1}, {-10, 70, 1});
  // From (20, 40) to x = 0 is 20 of 30 pixels, so t = 2/3. That moves y by 20, to 60 towards
  // corner 2 and to 20 towards corner 0.
  ctx.clipColouredTriangle();
  // S = corner 1 (inside): I1 on S->corner 2, I2 on S->corner 0.
  expectPositions({{0, 20}, {20, 40}, {0, 60}});
  EXPECT_EQ(out()[0].rhw, 1.0f);
}

TEST_F(ClipTest, LeftEdgeFirstThenTopInTheRecursion) {
  set({-10, 10, 1}, {20, -50, 1}, {20, 40, 1});
  ctx.clipColouredTriangle();
  // The left edge cuts at (0, -10) and (0, 20) and leaves two pieces. The top edge then turns the
  // first into one triangle and the second into two, hence nine vertices. Cutting at the top first
  // would give other pieces in another order.
  expectPositions({{4, 0}, {20, 0}, {20, 40}, {0, 0}, {0, 20}, {20, 40}, {0, 0}, {4, 0}, {20, 40}});
}

TEST_F(ClipTest, EveryEdgeCutLeavesPiecesInsideAndPointersRestored) {
  // A triangle far larger than the viewport, crossing all four edges.
  set({-500, -300, 1}, {700, -200, 2}, {50, 900, 3});
  ctx.clipTexturedTriangle();
  ctx.clipColouredTriangle();
  ASSERT_GT(batch.count, 0);
  EXPECT_EQ(batch.count % 3, 0);
  for (const ScreenVertex& v : out()) {
    EXPECT_GE(v.x, 0.0f);
    EXPECT_LE(v.x, 100.0f);
    EXPECT_GE(v.y, 0.0f);
    EXPECT_LE(v.y, 80.0f);
  }
  // The same context goes on to the next triangle, so clipping must leave both the corner pointers
  // and the corner values as it found them.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ctx.corner[i], &position[i]);
    EXPECT_EQ(ctx.cornerColour[i], &colour[i]);
    EXPECT_EQ(ctx.cornerUv[i], &uv[i]);
  }
  EXPECT_EQ(position[0].x, -500.0);
  EXPECT_EQ(position[2].depth, 3.0);
}

TEST_F(ClipTest, FlushesBeforeAppendingOnlyWhenFewerThanFourAreFree) {
  set({1, 1, 1}, {50, 1, 1}, {1, 50, 1});
  // With a capacity of 64, count starts at 60. Four slots are free, so the triangle is appended
  // without a flush and count ends at 63.
  batch.count = batch.capacity - 4;
  ctx.clipColouredTriangle();
  EXPECT_EQ(batch.count, batch.capacity - 1);
  EXPECT_EQ(batch.vertices[batch.capacity - 4].x, 1.0f);

  // Now three slots are free. The triangle would just fit, but the limit is four, so the batch is
  // flushed first and the vertices start again at index 0.
  batch.count = batch.capacity - 3;
  ctx.clipColouredTriangle();
  EXPECT_EQ(batch.count, 3);
  EXPECT_EQ(batch.vertices[1].x, 50.0f);
  EXPECT_TRUE(batch.vertexBuffer->locked());
}

TEST_F(ClipTest, DepthMappingAndFogFactor) {
  struct Case {
    double depth;
    uint32_t specular;
  };
  // f = 255 - trunc(2.55 depth); below 0 the whole word is 0.
  const Case cases[] = {{2, 0xFA000000u}, {50, 0x80000000u}, {100, 0x00000000u}, {101, 0x00000000u}};
  ctx.fogDistance = 100;
  // With a fog distance of 100, depth 2 gives 255 - trunc(5.1) = 250, or 0xFA, in the top byte.
  // Depth 101 gives 255 - 257 = -2, so the whole word becomes 0.
  for (const Case& c : cases) {
    batch.count = 0;
    set({1, 1, c.depth}, {50, 1, c.depth}, {1, 50, c.depth});
    ctx.clipColouredTriangle();
    ASSERT_EQ(batch.count, 3);
    EXPECT_EQ(batch.vertices[0].specular, c.specular) << "depth " << c.depth;
    EXPECT_FLOAT_EQ(batch.vertices[0].z, static_cast<float>(1.0 - 2.0 / (c.depth + 2.0)));
  }
  batch.count = 0;
  set({1, 1, 2}, {50, 1, 2}, {1, 50, 2});
  ctx.fogDistance = 0;
  ctx.clipTexturedTriangle();
  // Without fog the depth mapping is unchanged: depth 2 gives z = 1 - 2/4 and rhw = 1/2.
  EXPECT_EQ(batch.vertices[0].z, 0.5f);
  EXPECT_EQ(batch.vertices[0].rhw, 0.5f);
}

TEST_F(ClipTest, ColourBitsTransparencyAndFogInAlpha) {
  struct Case {
    bool textured;
    uint32_t base;
    double r, g, b;
    int transparency;
    bool fogIntoAlpha;
    uint32_t diffuse;
  };
  // Fog at depth 50 over 100 gives f = 128.
  const Case cases[] = {
      {false, 0x804020, 1.0, 0.5, 1.0, -1, false, 0x00802020u},
      {false, 0xFFFFFF, 1.0, 1.0, 1.0, 0, false, 0xFFFFFFFFu},
      {false, 0xFFFFFF, 1.0, 1.0, 1.0, 255, false, 0x00FFFFFFu},
      {false, 0x000010, 0.0, 0.0, 32.0, -1, false, 0x00000200u},  // unclamped product spills over
      {true, 0x000000, 0.5, 0.25, 1.0, -1, false, 0x007F3FFFu},  // base colour ignored
      {true, 0x000000, 1.0, 1.0, 1.0, 76, false, 0xB3FFFFFFu},
      {true, 0x000000, 1.0, 1.0, 1.0, -1, true, 0x80FFFFFFu},
      {true, 0x000000, 1.0, 1.0, 1.0, 0, true, 0x7FFFFFFFu},  // 255 + 128 wraps
  };
  ctx.fogDistance = 100;
  for (const Case& c : cases) {
    batch.count = 0;
    ctx.baseColour = c.base;
    // A transparency of -1 means none is set and adds no alpha. Other values give alpha 255 -
    // transparency, so 76 becomes 179, or 0xB3.
    ctx.transparency = c.transparency;
    ctx.fogIntoAlpha = c.fogIntoAlpha;
    Corner k{1, 1, 50, c.r, c.g, c.b};
    set(k, {50, 1, 50, c.r, c.g, c.b}, {1, 50, 50, c.r, c.g, c.b});
    if (c.textured) {
      ctx.clipTexturedTriangle();
    } else {
      ctx.clipColouredTriangle();
    }
    ASSERT_EQ(batch.count, 3);
    // In the first case green is 0x40 x 0.5 = 0x20. In the fourth, blue is 16 x 32 = 512 = 0x200,
    // which reaches into the green byte.
    EXPECT_EQ(batch.vertices[2].diffuse, c.diffuse) << "case diffuse " << std::hex << c.diffuse;
  }
  ctx.reset();
  EXPECT_EQ(ctx.transparency, -1);
  EXPECT_FALSE(ctx.fogIntoAlpha);
}

TEST_F(ClipTest, BackFacing) {
  struct Case {
    Corner a, b, c;
    bool back;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {{0, 0, 1}, {10, 0, 1}, {0, 10, 1}, false},  // clockwise with y down
      {{0, 0, 1}, {0, 10, 1}, {10, 0, 1}, true},
      {{0, 0, 1}, {5, 5, 1}, {10, 10, 1}, true},  // degenerate
      {{nan, 0, 1}, {10, 0, 1}, {0, 10, 1}, true},
  };
  for (const Case& c : cases) {
    set(c.a, c.b, c.c);
    // Only a clockwise triangle with real area counts as front-facing. Zero area and NaN both
    // report back-facing.
    EXPECT_EQ(ctx.isBackFacing(), c.back);
  }
}

TEST_F(ClipTest, ShortLinesAreSkippedAndLongOnesClipped) {
  ctx.baseColour = 0xFF0000;
  set({10, 10, 1}, {10.5, 10.5, 1}, {10.5, 11, 1});
  // Corners 0 and 1 are about 0.71 pixels apart and give no line; corners 0 and 2, about 1.12
  // apart, do.
  ctx.drawLine(0, 1);
  EXPECT_EQ(batch.count, 0);
  ctx.drawLine(0, 2);
  EXPECT_EQ(batch.count, 2);

  batch.count = 0;
  // Clipped to x = 0 and y = height - 1 = 79; colour follows the moved end.
  set({-10, 40, 1, 0, 0, 0}, {90, 140, 1, 1, 0, 0}, {50, 50, 1});
  // The line has slope 1. Reaching x = 0 takes 10 of 100 pixels, so t = 0.1 and y = 50; reaching y
  // = 79 takes 39, so x = 29.
  ctx.drawLine(0, 1);
  ASSERT_EQ(batch.count, 2);
  EXPECT_FLOAT_EQ(batch.vertices[0].x, 0.0f);
  EXPECT_FLOAT_EQ(batch.vertices[0].y, 50.0f);
  EXPECT_EQ(batch.vertices[0].diffuse, 0x00190000u);  // trunc(255 x 0.1)
  EXPECT_FLOAT_EQ(batch.vertices[1].x, 29.0f);
  EXPECT_FLOAT_EQ(batch.vertices[1].y, 79.0f);
  EXPECT_EQ(batch.vertices[1].rhw, 1.0f);

  batch.count = 0;
  set({-10, 90, 1}, {50, 85, 1}, {0, 0, 1});
  ctx.drawLine(0, 1);  // both below the last row
  EXPECT_EQ(batch.count, 0);
}

TEST_F(ClipTest, LineBatchFlushesEvenForARejectedLine) {
  // Only two slots are left. The check for room comes before the clip, so the batch is emptied
  // although the line itself is then rejected.
  batch.count = batch.capacity - 2;
  set({-10, 90, 1}, {50, 85, 1}, {0, 0, 1});
  ctx.drawLine(0, 1);
  EXPECT_EQ(batch.count, 0);
  set({0, 0, 1}, {10, 0, 1}, {0, 10, 1});
  ctx.drawWireTriangle();
  ASSERT_EQ(batch.count, 6);
  // 0-1, 0-2, 1-2.
  EXPECT_EQ(batch.vertices[1].x, 10.0f);
  EXPECT_EQ(batch.vertices[3].y, 10.0f);
  EXPECT_EQ(batch.vertices[4].x, 10.0f);
}

TEST_F(ClipTest, HostileCoordinatesNeitherCrashNorEscape) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Whatever comes out is finite and inside the 100 x 80 viewport.
  auto expectInside = [&](const char* what) {
    ASSERT_LE(batch.count, batch.capacity) << what;
    // Takes the vertices and resets count before checking, so each case starts with an empty
    // batch. A failed ASSERT leaves only the lambda, and the later cases still run.
    const std::vector<ScreenVertex> written = out();
    batch.count = 0;
    for (const ScreenVertex& v : written) {
      EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.rhw) &&
                  std::isfinite(v.u) && std::isfinite(v.v))
          << what << ": " << v.x << "," << v.y << " z " << v.z << " rhw " << v.rhw;
      EXPECT_TRUE(v.x >= 0 && v.x <= 100 && v.y >= 0 && v.y <= 80) << what << ": " << v.x << "," << v.y;
    }
  };
  set({-inf, 10, 1}, {50, 10, 1}, {50, 60, 1});
  ctx.clipTexturedTriangle();
  expectInside("an infinite corner");
  set({nan, nan, nan}, {1e300, -1e300, 1e-300}, {50, 60, 0});
  ctx.clipTexturedTriangle();
  ctx.clipColouredTriangle();
  ctx.drawWireTriangle();
  expectInside("a NaN corner and a huge one");
  set({-1e300, 40, 1}, {1e300, 40, 1}, {50, 1e300, 1});
  ctx.clipTexturedTriangle();
  ctx.clipColouredTriangle();
  ctx.drawWireTriangle();
  expectInside("huge corners around the viewport");
  EXPECT_EQ(ctx.corner[0], &position[0]);
}

}  // namespace
}  // namespace sp
