/*
 * Checks the status text and its drawing over the show's picture. overlayText makes the text from
 * an OverlayStatus; an Overlay, once created for a device, draws text on a dark band in the back
 * buffer, and restore puts the covered pixels back after the frame was presented. Drawing must
 * leave the device's states as it found them.
 */
#include "shell/overlay.h"

#include <gtest/gtest.h>

#include "support/test_device.h"
#include "platform/device/device.h"

namespace sp {
namespace {

TEST(OverlayText, SaysWhereTheShowIs) {
  OverlayStatus s;
  // At 20 ticks a second 1234.9 / 20 = 61.745. The tick itself is cut to 1234, while 59.6 frames
  // per second are rounded to 60.
  s.tick = 1234.9;  // 61.745 s
  s.sceneName = "t1b";
  s.sceneFrame = 345.25;
  s.framesPerSecond = 59.6;
  EXPECT_EQ(overlayText(s), "tick 1234  1:01.74  t1b 345.2  60 fps");

  // With loopSet alone the bounds appear marked "off". The message goes on a line of its own.
  s.loopSet = true;
  s.loopStart = 100;
  s.loopEnd = 200;
  s.speed = 0.25;
  s.paused = true;
  s.message = "show.txt, line 3: data\\t1.lws: file not found";
  EXPECT_EQ(overlayText(s),
            "tick 1234  1:01.74  t1b 345.2  60 fps  loop 100-200 off  0.25x  paused\n"
            "show.txt, line 3: data\\t1.lws: file not found");

  OverlayStatus start;
  EXPECT_EQ(overlayText(start), "tick 0  0:00.00  no scene  0 fps");
}

// A headless device whose back buffer holds one grey; the overlay is drawn
// over it, then put back.
class OverlayDrawing : public ::testing::Test {
 protected:
  static constexpr uint32_t kWidth = 320, kHeight = 240;
  static constexpr uint32_t kGrey = 0xFF808080;

  // Gives each test one known colour to compare with, and a vertex format that drawing has to put
  // back.
  void SetUp() override {
    device_->Clear(0, nullptr, gfx::clear::kTarget | gfx::clear::kZBuffer, kGrey, 1.0f, 0);
    device_->SetVertexShader(gfx::fvf::kScreenVertex);
  }
  uint32_t pixel(uint32_t x, uint32_t y) { return device_->backBuffer().readArgb(x, y); }
  bool allGrey() {
    for (uint32_t y = 0; y < kHeight; ++y)
      for (uint32_t x = 0; x < kWidth; ++x)
        if (pixel(x, y) != kGrey) return false;
    return true;
  }

  sp::testing::TestDevice device_{kWidth, kHeight};
};

TEST_F(OverlayDrawing, DrawsTextOnADarkBandAndPutsThePictureBack) {
  Overlay overlay;
  ASSERT_TRUE(overlay.create(*device_.get(), kHeight));
  // A copy, taken before drawing, to hold against the device's states afterwards.
  const gfx::DeviceState before = device_->state();

  overlay.draw(*device_.get(), "tick 10\nsecond line");
  int bright = 0, dark = 0;
  uint32_t bandRows = 0;
  for (uint32_t y = 0; y < kHeight; ++y) {
    // The band spans the full width, so the last column gives its height: the first row still grey
    // ends it.
    if (pixel(kWidth - 1, y) == kGrey) break;
    ++bandRows;
  }
  for (uint32_t y = 0; y < bandRows; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      // Only the lowest byte is compared, which is enough because picture, band and text are told
      // apart by brightness.
      bright += (pixel(x, y) & 0xFF) > 0x80;  // text, brighter than the picture was
      dark += pixel(x, y) == 0xFF202020;
    }
  }
  EXPECT_GT(bandRows, 16u);  // two lines of a 6-point font
  EXPECT_LT(bandRows, 60u);
  EXPECT_GT(bright, 40);
  // More than half of the band stays plain, so the text neither fills it nor blurs it.
  EXPECT_GT(dark, static_cast<int>(kWidth * bandRows / 2));
  for (uint32_t y = bandRows; y < kHeight; ++y) ASSERT_EQ(pixel(5, y), kGrey) << y;
  EXPECT_EQ(device_->state().render, before.render);
  EXPECT_EQ(device_->state().stage, before.stage);
  EXPECT_EQ(device_->state().vertexShader, before.vertexShader);

  // The order used in play: the frame goes out with the overlay on it, then the back buffer gets
  // its picture back.
  device_->Present(nullptr, nullptr, nullptr, nullptr);
  overlay.restore(*device_.get());
  EXPECT_TRUE(allGrey());
}

TEST_F(OverlayDrawing, HiddenItDrawsNothing) {
  Overlay overlay;
  ASSERT_TRUE(overlay.create(*device_.get(), kHeight));
  overlay.visible = false;
  overlay.draw(*device_.get(), "tick 10");
  EXPECT_TRUE(allGrey());
  // A restore after a hidden draw has no saved pixels of this frame to put back and must leave the
  // picture alone.
  overlay.restore(*device_.get());
  EXPECT_TRUE(allGrey());
}

}  // namespace
}  // namespace sp
