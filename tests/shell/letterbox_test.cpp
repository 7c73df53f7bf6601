/*
 * Checks where a 4:3 picture lands in an output of another shape, and the frame made from it. The
 * constructor settles the placement from the output's size and the stretch flag; frame then
 * surrounds the back buffer with black, or returns the back buffer itself when there are no bars.
 * The tests release the surfaces they create, but not the frame.
 */
#include "shell/letterbox.h"

#include <gtest/gtest.h>

namespace sp {
namespace {

TEST(Letterbox, ShowIsTheLargestFourByThreeInsideCentredOddPixelRightOrBelow) {
  // At 1365 x 768 the show is 768 * 4 / 3 = 1024 wide; of the 341 spare columns 170 go left and
  // 171 right. At 1 x 100 the height would round down to 0 but is kept at 1.
  const struct {
    uint32_t w, h;
    Placement place;
  } cases[] = {
      {1280, 720, {160, 0, 960, 720}},  {640, 480, {0, 0, 640, 480}},  {1280, 1024, {0, 32, 1280, 960}},
      {1365, 768, {170, 0, 1024, 768}}, {1000, 751, {0, 0, 1000, 750}}, {1001, 1000, {0, 125, 1001, 750}},
      {1, 1, {0, 0, 1, 1}},             {1, 100, {0, 49, 1, 1}},
  };
  for (const auto& c : cases) {
    const Letterbox box(c.w, c.h, false);
    EXPECT_EQ(box.placement(), c.place) << c.w << " x " << c.h;
    EXPECT_EQ(box.showWidth(), c.place.width);
    EXPECT_EQ(box.showHeight(), c.place.height);
  }
  const Letterbox stretched(1280, 720, true);
  EXPECT_EQ(stretched.placement(), (Placement{0, 0, 1280, 720}));
  EXPECT_TRUE(stretched.fillsOutput());
}

TEST(Letterbox, FramePutsTheBackBufferBetweenBlackBars) {
  for (const gfx::Format format : {gfx::Format::X8R8G8B8, gfx::Format::R5G6B5}) {
    Letterbox box(9, 3, false);  // 4 x 3 at x 2, bars of 2 and 3 columns
    gfx::Surface* back = gfx::Surface::create(4, 3, format, gfx::usage::kRenderTarget, gfx::Pool::Default);
    ASSERT_NE(back, nullptr);
    // The second round draws other colours through the same box, so a frame left over from the
    // first would show. Red and blue move in steps of 8, which the 5 bits of R5G6B5 can still tell
    // apart.
    for (int round = 0; round < 2; ++round) {
      for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 4; ++x) back->writeArgb(x, y, 0xFF000000u | (x * 0x40u + round * 8) << 16 | y << 3);
      const gfx::Surface* frame = box.frame(*back);
      ASSERT_NE(frame, nullptr);
      ASSERT_EQ(frame->width(), 9u);
      ASSERT_EQ(frame->height(), 3u);
      for (uint32_t y = 0; y < 3; ++y) {
        for (uint32_t x = 0; x < 9; ++x) {
          // Output columns 2 to 5 show back buffer columns 0 to 3; the others are opaque black.
          const uint32_t want = x >= 2 && x < 6 ? back->readArgb(x - 2, y) : 0xFF000000u;
          EXPECT_EQ(frame->readArgb(x, y), want) << x << "," << y << " round " << round;
        }
      }
    }
    back->Release();
  }
}

TEST(Letterbox, AFullBackBufferIsItsOwnFrame) {
  Letterbox box(8, 6, false);
  gfx::Surface* back = gfx::Surface::create(8, 6, gfx::Format::X8R8G8B8, gfx::usage::kRenderTarget, gfx::Pool::Default);
  ASSERT_NE(back, nullptr);
  // Compares addresses, not pixels: 8 x 6 is already 4:3, so no copy is made.
  EXPECT_EQ(box.frame(*back), back);
  back->Release();
}

}  // namespace
}  // namespace sp
