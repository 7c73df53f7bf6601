// The colour conversion: the scalar path against the BT.709 formulas in
// floating point, and the AVX2 path against the scalar one byte for byte on
// random pictures of awkward sizes and strides.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/video/colour_convert.h"

namespace {

using video::ConvertPath;

// A picture and its three planes, with padding around every row so writes
// outside a plane's width show up.
struct Frame {
  uint32_t w, h;
  ptrdiff_t pitch;
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> y, cb, cr;
  ptrdiff_t yPitch, cPitch;

  Frame(uint32_t width, uint32_t height, ptrdiff_t extraBytes) : w(width), h(height), pitch(width * 4 + extraBytes) {
    pixels.assign(static_cast<size_t>(pitch) * h + 1, 0);
    yPitch = w + 7;
    cPitch = (w + 1) / 2 + 5;
    y.assign(static_cast<size_t>(yPitch) * h, 0xA5);
    cb.assign(static_cast<size_t>(cPitch) * ((h + 1) / 2), 0xA5);
    cr = cb;
  }
  // Rows start one byte in, so nothing is aligned.
  uint8_t* px(uint32_t x, uint32_t row) { return pixels.data() + 1 + row * pitch + 4 * x; }
  video::BgrxPicture in() const { return {pixels.data() + 1, pitch, w, h}; }
  video::Yuv420Planes out() { return {y.data(), cb.data(), cr.data(), yPitch, cPitch, cPitch}; }
  void convert(ConvertPath path) { video::convertToYuv420(in(), out(), 0, h, path); }
};

// BT.709, full-range RGB in, limited range out.
struct Exact {
  double y, cb, cr;
};
Exact exact(double r, double g, double b) {
  const double kr = 0.2126, kb = 0.0722, kg = 1 - kr - kb;
  const double l = kr * r + kg * g + kb * b;
  return {16 + 219 * l / 255, 128 + 224 * (b - l) / (2 * (1 - kb)) / 255, 128 + 224 * (r - l) / (2 * (1 - kr)) / 255};
}

// Each conversion path this processor can execute, named in the output;
// ConvertPath::Avx2 would quietly run the scalar code where AVX2 is missing.
class ColourConvertPaths : public testing::TestWithParam<ConvertPath> {
 protected:
  void SetUp() override {
    const bool avx2 = GetParam() == ConvertPath::Avx2;
    if (avx2 && !video::convertHasAvx2()) GTEST_SKIP() << "this processor cannot execute the AVX2 conversion";
    std::printf("[ path     ] %s\n", avx2 ? "AVX2" : "scalar");
  }
};

TEST_P(ColourConvertPaths, PrimariesAndGreysGiveTheTextbookValues) {
  struct Case {
    const char* name;
    uint8_t r, g, b;
    int y, cb, cr;
  };
  const Case cases[] = {
      {"black", 0, 0, 0, 16, 128, 128},       {"white", 255, 255, 255, 235, 128, 128},
      {"red", 255, 0, 0, 63, 102, 240},       {"green", 0, 255, 0, 173, 42, 26},
      {"blue", 0, 0, 255, 32, 240, 118},      {"grey", 128, 128, 128, 126, 128, 128},
  };
  const ConvertPath path = GetParam();
  for (const Case& c : cases) {
    Frame f(70, 4, 0);  // 64 pixels for the vector loop, 6 for the scalar rest
    for (uint32_t row = 0; row < f.h; ++row)
      for (uint32_t x = 0; x < f.w; ++x) {
        uint8_t* p = f.px(x, row);
        p[0] = c.b, p[1] = c.g, p[2] = c.r, p[3] = static_cast<uint8_t>(x * 37);  // X varies and must not count
      }
    f.convert(path);
    for (uint32_t x : {0u, 33u, 69u}) {
      EXPECT_NEAR(f.y[3 * f.yPitch + x], c.y, 1) << c.name << " x " << x;
      EXPECT_NEAR(f.cb[f.cPitch + x / 2], c.cb, 1) << c.name << " x " << x;
      EXPECT_NEAR(f.cr[f.cPitch + x / 2], c.cr, 1) << c.name << " x " << x;
    }
    // Black, white and greys are exact: no tint.
    if (c.r == c.g && c.g == c.b) {
      EXPECT_EQ(f.cb[0], 128) << c.name;
      EXPECT_EQ(f.cr[0], 128) << c.name;
    }
  }
}

// Every output is the formula rounded once (the fixed-point coefficients
// cost at most a few hundredths of a step); chroma is the 2 x 2 block's
// average, an odd edge repeating its last column or row.
TEST(ColourConvert, ScalarPathIsTheRoundedFormula) {
  std::mt19937 rng(7);
  Frame f(37, 9, 3);
  for (uint8_t& b : f.pixels) b = static_cast<uint8_t>(rng());
  f.convert(ConvertPath::Scalar);
  auto rgb = [&](uint32_t x, uint32_t row) {
    const uint8_t* p = f.px(std::min(x, f.w - 1), std::min(row, f.h - 1));
    return std::array<double, 3>{double(p[2]), double(p[1]), double(p[0])};
  };
  for (uint32_t row = 0; row < f.h; ++row)
    for (uint32_t x = 0; x < f.w; ++x) {
      const auto c = rgb(x, row);
      EXPECT_LE(std::fabs(f.y[row * f.yPitch + x] - exact(c[0], c[1], c[2]).y), 0.52) << x << "," << row;
    }
  for (uint32_t row = 0; row < f.h; row += 2)
    for (uint32_t x = 0; x < f.w; x += 2) {
      std::array<double, 3> sum{};
      for (auto [dx, dy] : {std::pair{0u, 0u}, {1u, 0u}, {0u, 1u}, {1u, 1u}})
        for (int k = 0; k < 3; ++k) sum[k] += rgb(x + dx, row + dy)[k] / 4;
      const Exact e = exact(sum[0], sum[1], sum[2]);
      EXPECT_LE(std::fabs(f.cb[row / 2 * f.cPitch + x / 2] - e.cb), 0.52) << x << "," << row;
      EXPECT_LE(std::fabs(f.cr[row / 2 * f.cPitch + x / 2] - e.cr), 0.52) << x << "," << row;
    }
}

TEST(ColourConvert, Avx2PathGivesTheScalarBytes) {
  if (!video::convertHasAvx2()) GTEST_SKIP() << "this processor cannot execute the AVX2 conversion";
  struct Case {
    uint32_t w, h;
    ptrdiff_t extra;  // bytes after each picture row
  };
  const Case cases[] = {{1, 1, 0},   {2, 2, 0},  {31, 3, 1},  {32, 2, 0},   {33, 5, 3},
                        {64, 7, 13}, {95, 4, 2}, {130, 9, 7}, {1920, 6, 0}, {257, 1, 5}};
  std::mt19937 rng(12);
  for (const Case& c : cases) {
    Frame scalar(c.w, c.h, c.extra), avx2(c.w, c.h, c.extra);
    // Random bytes, with stretches of the extremes where rounding and saturation bite.
    for (size_t i = 0; i < scalar.pixels.size(); ++i) {
      const uint32_t r = rng();
      scalar.pixels[i] = (r >> 8) % 8 == 0 ? 0 : (r >> 8) % 8 == 1 ? 255 : static_cast<uint8_t>(r);
    }
    avx2.pixels = scalar.pixels;
    scalar.convert(ConvertPath::Scalar);
    avx2.convert(ConvertPath::Avx2);
    EXPECT_EQ(avx2.y, scalar.y) << c.w << " x " << c.h;
    EXPECT_EQ(avx2.cb, scalar.cb) << c.w << " x " << c.h;
    EXPECT_EQ(avx2.cr, scalar.cr) << c.w << " x " << c.h;
  }
}

// Bands of even rows can be converted apart (by different threads) and
// together give the whole.
TEST_P(ColourConvertPaths, BandsMakeUpTheWholePicture) {
  std::mt19937 rng(3);
  Frame whole(67, 11, 1), banded(67, 11, 1);
  for (uint8_t& b : whole.pixels) b = static_cast<uint8_t>(rng());
  banded.pixels = whole.pixels;
  whole.convert(GetParam());
  video::convertToYuv420(banded.in(), banded.out(), 6, 100, GetParam());
  video::convertToYuv420(banded.in(), banded.out(), 0, 6, GetParam());
  EXPECT_EQ(banded.y, whole.y);
  EXPECT_EQ(banded.cb, whole.cb);
  EXPECT_EQ(banded.cr, whole.cr);
}

// A picture converted into its box after fillOutside gives the bytes of the
// same picture converted between black bars, and nothing past any plane's
// width is written.
TEST_P(ColourConvertPaths, InsetGivesTheBytesOfAPictureBetweenBlackBars) {
  struct Case {
    uint32_t w, h;
    video::Inset box;
  };
  const Case cases[] = {{80, 48, {8, 0, 64, 48}},     {64, 52, {0, 2, 64, 48}},   {70, 70, {2, 4, 40, 60}},
                        {66, 9, {0, 0, 66, 8}},       {1920, 6, {240, 2, 1440, 2}}, {40, 40, {0, 0, 40, 40}},
                        {39, 13, {32, 10, 6, 2}}};
  std::mt19937 rng(5);
  for (const Case& c : cases) {
    const video::Inset& b = c.box;
    ASSERT_TRUE(video::blockAligned(b, c.w, c.h));
    Frame framed(c.w, c.h, 4), picture(b.width, b.height, 4), inset(c.w, c.h, 4);
    for (uint32_t row = 0; row < b.height; ++row)
      for (uint32_t x = 0; x < b.width; ++x)
        for (int k = 0; k < 4; ++k)
          picture.px(x, row)[k] = framed.px(b.x + x, b.y + row)[k] = static_cast<uint8_t>(rng());
    framed.convert(GetParam());
    video::fillOutside(inset.out(), c.w, c.h, b);
    video::convertToYuv420(picture.in(), video::insetPlanes(inset.out(), b), 0, b.height, GetParam());
    EXPECT_EQ(inset.y, framed.y) << c.w << " x " << c.h;
    EXPECT_EQ(inset.cb, framed.cb) << c.w << " x " << c.h;
    EXPECT_EQ(inset.cr, framed.cr) << c.w << " x " << c.h;
  }
}

TEST(ColourConvert, OnlyWholeBlocksInsideThePictureAreInsets) {
  struct Case {
    video::Inset box;
    bool fits;
  };
  const Case cases[] = {{{0, 0, 64, 48}, true},  {{16, 0, 48, 48}, true},  {{1, 0, 62, 48}, false},
                        {{0, 1, 64, 46}, false}, {{0, 0, 63, 48}, false},  {{0, 0, 64, 47}, false},
                        {{2, 0, 64, 48}, false}, {{0, 2, 64, 48}, false},  {{0, 0, 0, 48}, false},
                        {{66, 0, 2, 2}, false},  {{0xFFFFFFFE, 0, 4, 4}, false}, {{0, 0xFFFFFFFE, 4, 4}, false}};
  for (const Case& c : cases)
    EXPECT_EQ(video::blockAligned(c.box, 64, 48), c.fits)
        << c.box.x << "," << c.box.y << " " << c.box.width << " x " << c.box.height;
}

INSTANTIATE_TEST_SUITE_P(Paths, ColourConvertPaths, testing::Values(ConvertPath::Scalar, ConvertPath::Avx2),
                         [](const auto& i) { return std::string(i.param == ConvertPath::Avx2 ? "Avx2" : "Scalar"); });

}  // namespace
