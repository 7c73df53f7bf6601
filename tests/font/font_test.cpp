// The font layer: rounding of the size arithmetic, face lookup, metrics and
// white-on-black drawing.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/font/font.h"

namespace {

struct Ink {  // bounding box of non-black pixels; empty when right < left
  int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
  bool empty() const { return right < left; }
};

Ink inkOf(const font::Bitmap& b) {
  Ink ink;
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x)
      if (b.at(x, y) != 0) {
        ink.left = std::min(ink.left, x);
        ink.right = std::max(ink.right, x);
        ink.top = std::min(ink.top, y);
        ink.bottom = std::max(ink.bottom, y);
      }
  return ink;
}

std::unique_ptr<font::Font> arial(int em, bool bold = true) {
  std::unique_ptr<font::Font> f;
  const sp::LoadResult opened = font::Font::open({"Arial", em, bold, false}, f);
  EXPECT_TRUE(opened && f) << opened.message();
  return f;
}

TEST(MulDiv, RoundsHalfAwayFromZeroAndRefusesWhatDoesNotFit) {
  struct Case {
    int a, b, c, expected;
  };
  const Case cases[] = {
      {15, 96, 72, 20}, {25, 96, 72, 33}, {50, 48, 72, 33}, {41, 96, 72, 55},
      {1, 3, 2, 2},     {-1, 3, 2, -2},   {1, -3, 2, -2},   {7, 1, 0, -1},
      {INT_MAX, 4, 2, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(font::mulDiv(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
}

TEST(FontLookup, ArialResolvesToItsMetricTwinInTheAskedWeight) {
  auto bold = arial(20, true);
  auto regular = arial(20, false);
  ASSERT_TRUE(bold && regular);
  EXPECT_EQ(bold->familyName(), "Liberation Sans");
  EXPECT_EQ(regular->familyName(), "Liberation Sans");
  EXPECT_NE(bold->filePath().find("Bold"), std::string::npos) << bold->filePath();
  EXPECT_EQ(regular->filePath().find("Bold"), std::string::npos) << regular->filePath();
  // Arial's Windows ascent and descent (1854 and 434 of 2048 units) at 20
  // pixels: 18.1 and 4.2.
  EXPECT_EQ(bold->ascent(), 18);
  EXPECT_EQ(bold->descent(), 4);
  EXPECT_EQ(bold->height(), 22);
}

TEST(FontLookup, MissingFamilyOrUnusableSizeIsAFailureValue) {
  struct Case {
    const char* family;
    int em;
  };
  const Case cases[] = {{"No Such Family Showplayer", 20}, {"", 20}, {"Arial", 0}, {"Arial", -5}, {"Arial", 1 << 20}};
  for (const Case& c : cases) {
    std::unique_ptr<font::Font> f;
    const sp::LoadResult opened = font::Font::open({c.family, c.em, false, false}, f);
    EXPECT_FALSE(opened) << c.family << " " << c.em;
    EXPECT_FALSE(f);
    EXPECT_FALSE(opened.reason.empty());
  }
}

TEST(FontMetrics, MeasureGivesTheAdvanceAndTheLineHeight) {
  auto f = arial(20);
  ASSERT_TRUE(f);
  for (unsigned char ch : std::string(" 0.1HW~")) {
    const font::Extent e = f->measure(ch);
    EXPECT_GT(e.cx, 0) << ch;
    EXPECT_EQ(e.cy, f->height()) << ch;
  }
  // Digits share one advance, as in Arial.
  EXPECT_EQ(f->measure('0').cx, f->measure('1').cx);
  EXPECT_GT(f->measure('W').cx, f->measure('i').cx);
}

TEST(FontDrawing, GreyCoverageOnTheBaselineWithWholePixelAdvances) {
  auto f = arial(20);
  ASSERT_TRUE(f);
  const int cx = f->measure('H').cx;

  font::Bitmap one(64, 40);
  f->draw(one, 3, 5, "H");
  const Ink ink = inkOf(one);
  ASSERT_FALSE(ink.empty());
  // Top alignment: 'H' sits on the baseline at y + ascent and inside its cell.
  EXPECT_EQ(ink.bottom, 5 + f->ascent() - 1);
  EXPECT_GT(ink.top, 5);
  EXPECT_GE(ink.left, 3);
  EXPECT_LT(ink.right, 3 + cx);
  bool antialiased = false, solid = false;
  for (uint32_t p : one.pixels) {
    EXPECT_EQ(p >> 24, 0u);
    EXPECT_EQ(p & 0xFF, (p >> 8) & 0xFF);
    EXPECT_EQ(p & 0xFF, (p >> 16) & 0xFF);
    antialiased |= (p & 0xFF) > 0 && (p & 0xFF) < 255;
    solid |= (p & 0xFF) == 255;
  }
  EXPECT_TRUE(antialiased);
  EXPECT_TRUE(solid);

  // A second 'H' is the first moved by one advance.
  font::Bitmap two(64, 40);
  f->draw(two, 3, 5, "HH");
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 3 + cx; ++x) {
      ASSERT_EQ(two.at(x, y), one.at(x, y)) << x << "," << y;
      if (x >= 3) {
        ASSERT_EQ(two.at(x + cx, y), one.at(x, y)) << x << "," << y;
      }
    }
}

TEST(FontDrawing, OpaqueCellAndClippingAtTheEdges) {
  auto f = arial(20);
  ASSERT_TRUE(f);
  font::Bitmap b(30, 20);
  // Mid grey, so that a glyph lightening a pixel outside its cell shows.
  for (uint32_t& p : b.pixels) p = 0x808080;
  const int cx = f->measure('.').cx;
  f->draw(b, 2, 0, ".");
  // The cell is black but for the dot; outside it nothing changed.
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) {
      const bool inCell = x >= 2 && x < 2 + cx;
      if (!inCell) {
        EXPECT_EQ(b.at(x, y), 0x808080u) << x << "," << y;
      } else if (y < f->ascent() / 2) {
        EXPECT_EQ(b.at(x, y), 0u) << x << "," << y;
      }
    }
  // Text hanging over every edge draws its cell where it lies inside and
  // leaves every pixel outside the cell as it was.
  struct Draw {
    int x, y;
    const char* text;
    bool reachesInside;
  };
  for (const Draw& d : {Draw{-7, -9, "Wg|", true}, Draw{25, 12, "Wg|", true}, Draw{INT_MAX - 3, INT_MIN + 3, "W", false}}) {
    SCOPED_TRACE(d.text + std::string(" at ") + std::to_string(d.x) + "," + std::to_string(d.y));
    const std::vector<uint32_t> before = b.pixels;
    f->draw(b, d.x, d.y, d.text);
    int64_t width = 0;
    for (const char* c = d.text; *c; ++c) width += f->measure(static_cast<unsigned char>(*c)).cx;
    int changed = 0;
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 30; ++x) {
        const uint32_t p = b.at(x, y);
        const bool inCell = x >= int64_t{d.x} && x < d.x + width && y >= int64_t{d.y} && y < int64_t{d.y} + f->height();
        if (!inCell) {
          ASSERT_EQ(p, before[static_cast<size_t>(y * 30 + x)]) << x << "," << y;
        } else {
          ASSERT_TRUE((p & 0xFF) == ((p >> 8) & 0xFF) && (p & 0xFF) == ((p >> 16) & 0xFF) && (p >> 24) == 0)
              << "not a grey of the cell at " << x << "," << y << ": " << std::hex << p;
          changed += p != before[static_cast<size_t>(y * 30 + x)];
        }
      }
    EXPECT_EQ(changed > 0, d.reachesInside);
  }
}

}  // namespace
