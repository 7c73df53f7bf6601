/*
 * Checks the corners, vertices and device state that layers, picture rectangles and fades produce,
 * without looking at pixels. A draw call fills the shared batch and flushes it, and the tests then
 * read the vertices still lying in the buffer memory. Layers go through placeLayer, then
 * optionally rotateLayer, then a draw. The draw calls are also expected to put back the device
 * defaults.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "support/test_device.h"
#include "pictures/fade_overlay.h"
#include "pictures/picture.h"

namespace sp {
namespace {

using gfx::RenderState;
using gfx::StageState;
using sp::testing::TestDevice;

// A 640 x 480 frame with the show's batch; pictures get a 4 x 4 texture.
class Layers : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(device.get(), nullptr);
    batch.capacity = 12000;
    ASSERT_TRUE(batch.create(device.get()));
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, gfx::Format::A8R8G8B8, gfx::Pool::Managed, &picture.texture),
              gfx::kOk);
  }
  void TearDown() override { batch.release(); }

  FrameContext frame() { return {device.get(), &batch, nullptr, 640, 480}; }
  // The vertices of the last flush are still in the buffer memory.
  const ScreenVertex& drawn(int i) const { return batch.vertices[i]; }

  // Later drawing relies on these defaults, so a draw has to undo its blend, depth and texture
  // stage settings and unbind its texture. A count of 0 shows that it also emptied the batch.
  void expectDefaultsRestored() const {
    const gfx::DeviceState& s = device->state();
    EXPECT_EQ(s.get(RenderState::ZEnable), gfx::kZbTrue);
    EXPECT_EQ(s.get(RenderState::ZWriteEnable), 1u);
    EXPECT_EQ(s.get(RenderState::AlphaBlendEnable), 0u);
    EXPECT_EQ(s.get(0, StageState::AlphaArg1), gfx::kTaDiffuse);
    EXPECT_EQ(s.get(0, StageState::AlphaOp), gfx::kTopSelectArg1);
    EXPECT_EQ(s.get(0, StageState::AddressU), gfx::kAddressWrap);
    EXPECT_EQ(s.get(0, StageState::AddressV), gfx::kAddressWrap);
    EXPECT_EQ(s.texture[0], nullptr);
    EXPECT_EQ(batch.count, 0);
  }

  TestDevice device{640, 480};
  VertexBatch batch;
  Picture picture;
  FadeOverlay fade;
};

TEST_F(Layers, PlaceLayerCoversTheScreen) {
  picture.placeLayer(frame(), 0.5, 0.5, 1.0, 1.0);
  // Corners run clockwise from the top left. The first two arguments of placeLayer are the centre
  // and the last two the size, as fractions of the frame.
  const double want[4][2] = {{0, 0}, {640, 0}, {640, 480}, {0, 480}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(picture.corners[i].x, want[i][0]);
    EXPECT_EQ(picture.corners[i].y, want[i][1]);
  }
  // The centre is (160, 360) and the size 320 x 120, so x runs from 0 to 320 and y from 300 to
  // 420.
  picture.placeLayer(frame(), 0.25, 0.75, 0.5, 0.25);
  EXPECT_EQ(picture.corners[0].x, 0.0);
  EXPECT_EQ(picture.corners[0].y, 300.0);
  EXPECT_EQ(picture.corners[2].x, 320.0);
  EXPECT_EQ(picture.corners[2].y, 420.0);
}

TEST_F(Layers, RotationsTurnCounterClockwiseAndAddUp) {
  picture.placeLayer(frame(), 0.5, 0.5, 1.0, 1.0);
  picture.rotateLayer(frame(), 0.5, 0.5, 90);
  // The turn is about (320, 240) in pixels. The top left lies at offset (-320, -240), which
  // becomes (-240, 320) and lands on (80, 560).
  const double want[4][2] = {{80, 560}, {80, -80}, {560, -80}, {560, 560}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(picture.corners[i].x, want[i][0], 1e-9);
    EXPECT_NEAR(picture.corners[i].y, want[i][1], 1e-9);
  }
  // Rotation works on the corners as they stand, so 90 and 270 degrees add up to a full turn.
  picture.rotateLayer(frame(), 0.5, 0.5, 270);
  EXPECT_NEAR(picture.corners[0].x, 0.0, 1e-9);
  EXPECT_NEAR(picture.corners[0].y, 0.0, 1e-9);
}

TEST_F(Layers, OpacityReachesTheVertexAlpha) {
  struct Case {
    bool additive;
    double opacity;
    uint32_t diffuse;
  };
  const Case cases[] = {
      {false, 0.7, 0xB3FFFFFFu},  // transparency trunc(76.5) = 76
      {false, 1.0, 0x00FFFFFFu},  // only the texture alpha counts
      {true, 1.0, 0xFFFFFFFFu},   // transparency 0
      {true, 0.5, 0x80FFFFFFu},
  };
  for (const Case& c : cases) {
    picture.placeLayer(frame(), 0.5, 0.5, 0.5, 0.5);
    if (c.additive) {
      picture.drawAdditiveLayer(frame(), c.opacity);
    } else {
      picture.drawLayer(frame(), c.opacity);
    }
    // Triangles (TL, TR, BR) and (TL, BL, BR), unclipped.
    EXPECT_EQ(drawn(0).diffuse, c.diffuse);
    EXPECT_EQ(drawn(5).diffuse, c.diffuse);
    // A half-size layer covers x 160 to 480 and y 120 to 360. Index 1 is the top right corner and
    // index 4 the bottom left.
    EXPECT_EQ(drawn(1).x, 480.0f);
    EXPECT_EQ(drawn(1).u, 1.0f);
    EXPECT_EQ(drawn(4).y, 360.0f);
    EXPECT_EQ(drawn(4).v, 1.0f);
    EXPECT_EQ(drawn(4).u, 0.0f);
    // The layer lies at depth 1000, hence rhw = 1/1000 and z = 1 - 2/1002.
    EXPECT_FLOAT_EQ(drawn(0).rhw, 0.001f);
    EXPECT_FLOAT_EQ(drawn(0).z, static_cast<float>(1.0 - 2.0 / 1002.0));
    expectDefaultsRestored();
  }
}

TEST_F(Layers, TextureRectMapsOntoTheQuad) {
  // The order is left, top, right, bottom: index 0 takes the first pair and index 2, the bottom
  // right, the second.
  picture.textureRect = {0.25, 0.5, 0.75, 1.0};
  picture.placeLayer(frame(), 0.5, 0.5, 0.5, 0.5);
  picture.drawLayer(frame(), 1.0);
  EXPECT_EQ(drawn(0).u, 0.25f);
  EXPECT_EQ(drawn(0).v, 0.5f);
  EXPECT_EQ(drawn(2).u, 0.75f);
  EXPECT_EQ(drawn(2).v, 1.0f);
}

TEST_F(Layers, PictureRectAtTheOriginKeepsOnlyTheVisibleQuarter) {
  picture.placeLayer(frame(), 0.5, 0.5, 1.0, 1.0);
  const auto corners = picture.corners;
  // A zeroed first vertex has rhw 0, so the loop stops at once if nothing is drawn and the check
  // on seen fails.
  batch.vertices[0] = ScreenVertex{};
  picture.drawPictureRect(frame(), 0.0, 0.0, 1.0, 1.0, 1.0);
  // Every emitted corner lies in the quarter (0..320, 0..240), u and v in 0.5..1.
  int seen = 0;
  for (int i = 0; i < 12 && (drawn(i).rhw != 0.0f); ++i, ++seen) {
    EXPECT_GE(drawn(i).x, 0.0f);
    EXPECT_LE(drawn(i).x, 320.0f);
    EXPECT_GE(drawn(i).y, 0.0f);
    EXPECT_LE(drawn(i).y, 240.0f);
    // The picture starts at x = -320, so u = (x + 320) / 640, which is 0.5 at the left screen
    // edge.
    EXPECT_NEAR(drawn(i).u, 0.5 + drawn(i).x / 640.0, 1e-6);
    EXPECT_NEAR(drawn(i).v, 0.5 + drawn(i).y / 480.0, 1e-6);
  }
  EXPECT_GE(seen, 6);
  for (int i = 0; i < 4; ++i) {
    // drawPictureRect uses its own rectangle and must leave the layer's placement alone.
    EXPECT_EQ(picture.corners[i].x, corners[i].x);
    EXPECT_EQ(picture.corners[i].y, corners[i].y);
  }
  expectDefaultsRestored();
}

TEST_F(Layers, FadeVeilAndZeroOpacity) {
  fade.drawFade(frame(), 0x000000, 0.5);
  EXPECT_EQ(drawn(0).diffuse, 0x80000000u);  // transparency 127
  EXPECT_EQ(drawn(3).x, 0.0f);
  EXPECT_EQ(drawn(4).y, 480.0f);  // (0, 0), (0, H), (W, H)
  EXPECT_EQ(drawn(5).x, 640.0f);
  EXPECT_EQ(drawn(0).rhw, 1.0f);
  expectDefaultsRestored();

  fade.drawFade(frame(), 0x336699, 1.0);
  EXPECT_EQ(drawn(2).diffuse, 0xFF336699u);

  // These values differ from the defaults, so even a fade that drew and then restored the defaults
  // would show up in the comparison below.
  device->SetRenderState(RenderState::ZEnable, gfx::kZbFalse);
  device->SetRenderState(RenderState::AlphaBlendEnable, 1);
  const gfx::DeviceState before = device->state();
  // A marker in the vertex memory reveals whether the fade wrote any vertex.
  batch.vertices[0].diffuse = 0x12345678u;
  fade.drawFade(frame(), 0xFFFFFF, 0.0);
  EXPECT_EQ(device->state().render, before.render);
  EXPECT_EQ(batch.vertices[0].diffuse, 0x12345678u);
}

}  // namespace
}  // namespace sp
