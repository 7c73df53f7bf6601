#include <gtest/gtest.h>

#include "pictures/picture.h"
#include "script/show.h"
#include "show_fixture.h"

namespace sp {
namespace {

class KeyMaps : public testing::ShowFixture {};

TEST_F(KeyMaps, ReadsGlyphRectangles) {
  const std::string text =
      "Width: 256\r\nHeight: 128\r\nGlyph: 128\r\n"
      "A 0 0 32\r\n"
      "  32 0 16\r\n"  // a line that starts with a space defines the space glyph
      "B 64 64 20\r\n"
      "A 128 0 30\r\n"  // listed twice: the later line wins
      "\xC8 10 20 30\n";
  writeFile("data/font.map", text);
  KeyMap k;
  ASSERT_TRUE(readKeyMapFile(k, "data\\font.map"));
  EXPECT_EQ(k.imageWidth, 256);
  EXPECT_EQ(k.imageHeight, 128);
  EXPECT_DOUBLE_EQ(k.lineHeight, 0.999);  // a glyph as high as the image
  EXPECT_DOUBLE_EQ(k.u['A'], 0.5);
  EXPECT_DOUBLE_EQ(k.glyphWidth['A'], 30.0 / 256);
  EXPECT_DOUBLE_EQ(k.u[' '], 32.0 / 256);
  EXPECT_DOUBLE_EQ(k.glyphWidth[' '], 16.0 / 256);
  EXPECT_DOUBLE_EQ(k.v['B'], 0.5);
  EXPECT_DOUBLE_EQ(k.glyphWidth[200], 30.0 / 256);
  EXPECT_DOUBLE_EQ(k.glyphWidth['C'], 0.0);  // not listed
  EXPECT_EQ(k.fileText, text);
}

TEST_F(KeyMaps, DamagedFilesFailWithTheirLine) {
  const struct {
    const char* text;
    const char* says;
  } cases[] = {
      {"w 256 h", "header"},
      {"w 0 h 128 g 8\nA 0 0 8\n", "width and height"},
      {"w 256 h 128 g 0\nA 0 0 8\n", "glyph height"},
      {"w 256 h 128 g 8\nA 0 0 8\nB 1 2\nC 1 2 3\n", "line 3"},
  };
  for (const auto& c : cases) {
    writeFile("data/bad.map", c.text);
    KeyMap k;
    const LoadResult r = readKeyMapFile(k, "data\\bad.map");
    EXPECT_FALSE(r) << c.text;
    EXPECT_NE(r.message().find(c.says), std::string::npos) << r.message();
  }
}

class DrawString : public testing::ShowFixture {
 protected:
  void SetUp() override {
    ShowFixture::SetUp();
    // Image 256 x 256, glyphs 32 high: k = 256 * size / (256 * 0.125) * 0.75.
    writeFile("data/font.map", "w 256 h 256 g 32\nA 0 0 21.3333333333\nB 32 0 32\n");
    writeBmp("data/font.bmp", 256, 256, [](int x, int) { return x < 32 ? 0xFF0000u : 0x00FF00u; });
    show_ = nullptr;
    Show& s = makeShow("loadpic fontpic data\\font.bmp\nloadkeymap font data\\font.map\nsetfont font fontpic\n", 640,
                       480);
    ASSERT_TRUE(s.initShow());
    font_ = s.keyMaps.findByName("font");
    ctx_.device->Clear(0, nullptr, gfx::clear::kTarget, 0, 1.0f, 0);
  }
  KeyMap* font_ = nullptr;
};

TEST_F(DrawString, GlyphWidthFollowsTheKeyMapAspect) {
  // size 0.1: k = 0.6, so B (0.125 of the image) is 0.075 of 640 = 48 pixels wide.
  font_->drawString(0.0, 0.0, 0.1, 1.0, "B");
  EXPECT_EQ(pixel(46, 10), 0x00FF00u);
  EXPECT_EQ(pixel(49, 10), 0u);
  EXPECT_EQ(pixel(10, 46), 0x00FF00u);
  EXPECT_EQ(pixel(10, 49), 0u);  // 0.1 of 480
  const auto& r = font_->picture->textureRect;
  EXPECT_DOUBLE_EQ(r.u0, 0.125);
  EXPECT_DOUBLE_EQ(r.u1, 0.25);
  EXPECT_DOUBLE_EQ(r.v1, 0.125);
  uint32_t filter = 0;
  ctx_.device->GetTextureStageState(0, gfx::StageState::MagFilter, &filter);
  EXPECT_EQ(filter, gfx::kFilterLinear);
}

TEST_F(DrawString, GlyphsLeftOfTheScreenAreSkipped) {
  // A is 0.05 wide: from -0.1 its right edge is -0.05, so it is not drawn.
  font_->drawString(-0.1, 0.0, 0.1, 1.0, "A");
  EXPECT_DOUBLE_EQ(font_->picture->textureRect.u1, 1.0);  // untouched
  // B then starts at -0.05 and reaches 0.025 of the width: 16 pixels.
  font_->drawString(-0.1, 0.0, 0.1, 1.0, "AB");
  EXPECT_EQ(pixel(14, 10), 0x00FF00u);
  EXPECT_EQ(pixel(17, 10), 0u);
}

TEST_F(DrawString, StopsPastTheRightEdgeAndOnUnlistedCharacters) {
  font_->drawString(1.01, 0.0, 0.1, 1.0, "B");
  EXPECT_DOUBLE_EQ(font_->picture->textureRect.u1, 1.0);  // nothing drawn
  font_->drawString(0.0, 0.0, 0.1, 1.0, "CB");           // C has width 0
  EXPECT_EQ(pixel(2, 10), 0x00FF00u);
}

}  // namespace
}  // namespace sp
