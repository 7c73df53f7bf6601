// Layers and fades drawn on the software device, checked pixel by pixel
// against the blend rules (8-bit arithmetic; ±1 for the rounding of stores).
#include <gtest/gtest.h>

#include <cmath>

#include "support/test_device.h"
#include "pictures/fade_overlay.h"
#include "pictures/picture.h"

namespace sp {
namespace {

using sp::testing::TestDevice;

// The frame is small enough to check pixel by pixel, and its centre falls on the whole pixel
// position (32, 24).
constexpr uint32_t kWidth = 64, kHeight = 48;

int channel(uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }

// Compares red, green and blue and leaves out the alpha byte.
void expectNear(uint32_t got, uint32_t want, const char* what, uint32_t x, uint32_t y) {
  for (int s : {0, 8, 16}) {
    EXPECT_NEAR(channel(got, s), channel(want, s), 1)
        << what << " at " << x << "," << y << ": got " << std::hex << got << " want " << want;
  }
}

// Works out the expected colour per channel. Red 192 over 32 at alpha 90/255 gives 67.8 + 20.7,
// rounded to 88. The additive form keeps the whole destination and caps the sum at 255.
uint32_t blend(uint32_t src, uint32_t dst, double srcAlpha, bool additive) {
  uint32_t out = 0;
  for (int s : {0, 8, 16}) {
    const double v = channel(src, s) * srcAlpha + channel(dst, s) * (additive ? 1.0 : 1.0 - srcAlpha);
    out |= static_cast<uint32_t>(std::min(255.0, std::round(v))) << s;
  }
  return out;
}

class LayerPixels : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(device.get(), nullptr);
    batch.capacity = 12000;
    ASSERT_TRUE(batch.create(device.get()));
  }
  void TearDown() override { batch.release(); }

  FrameContext frame() { return {device.get(), &batch, nullptr, kWidth, kHeight}; }
  // A texture whose texels come from f(x, y) (ARGB).
  template <typename F>
  void makeTexture(uint32_t w, uint32_t h, gfx::Format format, F f) {
    ASSERT_EQ(device->CreateTexture(w, h, 1, 0, format, gfx::Pool::Managed, &picture.texture), gfx::kOk);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) picture.texture->top().writeArgb(x, y, f(x, y));
  }
  void clear(uint32_t colour) { device->Clear(0, nullptr, gfx::clear::kTarget | gfx::clear::kZBuffer, colour, 1.0f, 0); }
  // Masks out the top byte, so expected colours are written as plain RGB.
  uint32_t pixel(uint32_t x, uint32_t y) { return device->backBuffer().readArgb(x, y) & 0xFFFFFF; }

  TestDevice device{kWidth, kHeight};
  VertexBatch batch;
  Picture picture;
  FadeOverlay fade;
};

TEST_F(LayerPixels, BlendedLayerMultipliesTextureAndVertexAlpha) {
  const uint32_t background = 0x204060, texel = 0x80C08040;
  makeTexture(4, 4, gfx::Format::A8R8G8B8, [&](uint32_t, uint32_t) { return texel; });
  clear(background);
  picture.placeLayer(frame(), 0.5, 0.5, 1.0, 1.0);
  // Opacity 0.7 gives transparency trunc(76.5) = 76, and the vertices carry 255 - 76 = 179 as
  // alpha.
  picture.drawLayer(frame(), 0.7);
  // Vertex alpha 179; stage alpha = (128 x 179 + 127) / 255 = 90.
  const uint32_t want = blend(texel, background, 90.0 / 255.0, false);
  for (uint32_t y = 0; y < kHeight; y += 7)
    for (uint32_t x = 0; x < kWidth; x += 5) expectNear(pixel(x, y), want, "layer 0.7", x, y);
}

TEST_F(LayerPixels, FullOpacityUsesOnlyTheTextureAlpha) {
  makeTexture(4, 4, gfx::Format::X8R8G8B8, [](uint32_t, uint32_t) { return 0x00336699u; });
  clear(0xFFFFFF);
  picture.placeLayer(frame(), 0.5, 0.5, 1.0, 1.0);
  // The format has no alpha channel and counts as opaque, so the texel must replace the white
  // background completely.
  picture.drawLayer(frame(), 1.0);
  EXPECT_EQ(pixel(0, 0), 0x336699u);
  EXPECT_EQ(pixel(kWidth - 1, kHeight - 1), 0x336699u);
}

TEST_F(LayerPixels, AdditiveLayerAddsAndSaturates) {
  makeTexture(4, 4, gfx::Format::A8R8G8B8, [](uint32_t, uint32_t) { return 0x004080C0u; });  // alpha 0 ignored
  clear(0x204060);
  picture.placeLayer(frame(), 0.5, 0.5, 1.0, 1.0);
  picture.drawAdditiveLayer(frame(), 1.0);
  // Red is 0x20 + 0x40 = 0x60 and green 0x40 + 0x80 = 0xC0. Blue would be 0x120 and stops at 0xFF.
  EXPECT_EQ(pixel(10, 10), 0x60C0FFu);
  clear(0x204060);
  // Drawing leaves the placed corners alone, so the layer is drawn again without another
  // placeLayer.
  picture.drawAdditiveLayer(frame(), 0.5);
  expectNear(pixel(30, 30), blend(0x4080C0, 0x204060, 128.0 / 255.0, true), "additive 0.5", 30, 30);
}

TEST_F(LayerPixels, QuarterTurnPutsTheTopLeftAtTheBottomLeft) {
  // Quadrants: top-left red, top-right green, bottom-right blue, bottom-left white.
  makeTexture(2, 2, gfx::Format::X8R8G8B8, [](uint32_t x, uint32_t y) {
    return y == 0 ? (x == 0 ? 0xFF0000u : 0x00FF00u) : (x == 0 ? 0xFFFFFFu : 0x0000FFu);
  });
  clear(0x000000);
  picture.placeLayer(frame(), 0.5, 0.5, 0.5, 0.5);
  // Placement gives x 16 to 48 and y 12 to 36; after the turn the layer covers x 20 to 44 and y 8
  // to 40. The four coloured probes sit two or three pixels inside those corners, away from the
  // borders between quadrants, and the two black ones lie outside.
  picture.rotateLayer(frame(), 0.5, 0.5, 90);
  picture.drawLayer(frame(), 1.0);
  // A square layer of 32 x 24 pixels turns into 24 x 32 about (32, 24).
  struct Probe {
    uint32_t x, y, colour;
  };
  const Probe probes[] = {{22, 10, 0x00FF00}, {41, 10, 0x0000FF}, {41, 37, 0xFFFFFF}, {22, 37, 0xFF0000},
                          {5, 24, 0x000000}, {32, 3, 0x000000}};
  for (const Probe& p : probes) EXPECT_EQ(pixel(p.x, p.y), p.colour) << p.x << "," << p.y;
}

TEST_F(LayerPixels, FadeHalvesTheFrame) {
  clear(0x8040C0);
  fade.drawFade(frame(), 0x000000, 0.5);
  // Opacity 0.5 gives transparency 127 and so alpha 128. Over black, red 0x80 falls to 128 x
  // 127/255, about 64.
  const uint32_t want = blend(0x000000, 0x8040C0, 128.0 / 255.0, false);
  for (uint32_t y = 0; y < kHeight; y += 5)
    for (uint32_t x = 0; x < kWidth; x += 3) expectNear(pixel(x, y), want, "fade", x, y);
  clear(0x8040C0);
  // Zero opacity must leave the frame exactly as it was, hence the exact comparison.
  fade.drawFade(frame(), 0xFFFFFF, 0.0);
  EXPECT_EQ(pixel(1, 1), 0x8040C0u);
}

TEST_F(LayerPixels, PictureRectAtTheOriginDrawsOnlyTheVisibleQuarter) {
  makeTexture(4, 4, gfx::Format::X8R8G8B8, [](uint32_t, uint32_t) { return 0x00FFAA55u; });
  clear(0x000000);
  // The centre is at (0, 0), so the picture spans x -32 to 32 and y -24 to 24. Only its
  // bottom-right quarter falls on the frame.
  picture.drawPictureRect(frame(), 0.0, 0.0, 1.0, 1.0, 1.0);
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      // The far edges are exclusive: column 31 and row 23 are drawn, column 32 and row 24 are not.
      const bool inside = x < kWidth / 2 && y < kHeight / 2;
      ASSERT_EQ(pixel(x, y), inside ? 0xFFAA55u : 0u) << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace sp
