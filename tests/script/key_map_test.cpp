#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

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

// Nothing in a key map's content fails the load: it reads as the format
// reads it, and what reads as 0 is told in one warning naming its line.
TEST_F(KeyMaps, ContentNeverFailsTheLoad) {
  const struct {
    const char* name;
    const char* text;
    unsigned char glyph;
    double u, width;  // of `glyph`, in pixels
    const char* warning;  // part of the one warning, or null for none
  } cases[] = {
      {"a blank line at the end", "w 256 h 128 g 8\r\nA 0 0 32\r\n\r\n", '\r', 0, 0, "line 3"},
      {"a line of blanks defines the space glyph", "w 256 h 128 g 8\nA 0 0 32\n  32 0 16\n   \n", ' ', 0, 0,
       "line 4"},
      {"missing numbers read as 0", "w 256 h 128 g 8\nB 1 2\nC 1 2 3\n", 'B', 1, 0, "line 2"},
      {"numbers read their leading part", "w 256.9 h 128 g 8\nB 12x 2 3\n", 'B', 12, 3, nullptr},
      {"the last line without a line end", "w 256 h 128 g 8\nB 4 2 3", 'B', 4, 3, nullptr},
      {"image width 0", "w 0 h 128 g 8\nA 5 0 8\n", 'A', 0, 0, "reads as 0"},
      {"image height 0", "w 256 h 0 g 8\nA 5 0 8\n", 'A', 0, 0, "reads as 0"},
      {"a header of three words", "w 256 h", 'A', 0, 0, "reads as 0"},
  };
  for (const auto& c : cases) {
    writeFile("data/odd.map", c.text);
    KeyMap k;
    std::vector<std::string> warnings;
    ASSERT_TRUE(readKeyMapFile(k, "data\\odd.map", &warnings)) << c.name;
    EXPECT_DOUBLE_EQ(k.u[c.glyph] * 256, c.u) << c.name;
    EXPECT_DOUBLE_EQ(k.glyphWidth[c.glyph] * 256, c.width) << c.name;
    for (double w : k.glyphWidth) EXPECT_TRUE(std::isfinite(w)) << c.name;
    EXPECT_EQ(k.fileText, c.text) << c.name;
    if (!c.warning) {
      EXPECT_TRUE(warnings.empty()) << c.name << ": " << warnings.front();
      continue;
    }
    ASSERT_EQ(warnings.size(), 1u) << c.name;
    EXPECT_NE(warnings[0].find("odd.map"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find(c.warning), std::string::npos) << c.name << ": " << warnings[0];
  }
}

class DrawString : public testing::ShowFixture {
 protected:
  void SetUp() override {
    ShowFixture::SetUp();
    // Image 256 x 256, glyphs 32 high: k = 256 * size / (256 * 0.125) * 0.75.
    // It ends as hand-made key maps often do: a line of blanks, then a blank
    // line. The first redefines the space glyph, the second's CR is a glyph.
    writeFile("data/font.map", "w 256 h 256 g 32\r\nA 0 0 21.3333333333\r\nB 32 0 32\r\n \r\n\r\n");
    writeBmp("data/font.bmp", 256, 256, [](int x, int) { return x < 32 ? 0xFF0000u : 0x00FF00u; });
    show_ = nullptr;
    Show& s = makeShow("loadpic fontpic data\\font.bmp\nloadkeymap font data\\font.map\nsetfont font fontpic\n", 640,
                       480);
    ASSERT_TRUE(init(s));
    font_ = s.keyMaps.findByName("font");
    ctx_.device->Clear(0, nullptr, gfx::clear::kTarget, 0, 1.0f, 0);
  }
  KeyMap* font_ = nullptr;
};

TEST_F(DrawString, GlyphWidthFollowsTheKeyMapAspect) {
  // size 0.1: k = 0.6, so B (0.125 of the image) is 0.075 of 640 = 48 pixels wide.
  font_->drawString(frame_, 0.0, 0.0, 0.1, 1.0, "B");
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
  font_->drawString(frame_, -0.1, 0.0, 0.1, 1.0, "A");
  EXPECT_DOUBLE_EQ(font_->picture->textureRect.u1, 1.0);  // untouched
  // B then starts at -0.05 and reaches 0.025 of the width: 16 pixels.
  font_->drawString(frame_, -0.1, 0.0, 0.1, 1.0, "AB");
  EXPECT_EQ(pixel(14, 10), 0x00FF00u);
  EXPECT_EQ(pixel(17, 10), 0u);
}

TEST_F(DrawString, GlyphsFromBlankLinesHaveNoWidth) {
  ASSERT_EQ(show_->warnings.size(), 1u);
  EXPECT_NE(show_->warnings[0].find("font.map, line 4"), std::string::npos) << show_->warnings[0];
  font_->drawString(frame_, 0.0, 0.0, 0.1, 1.0, "B \rB");  // each B is 48 pixels wide
  EXPECT_EQ(pixel(94, 10), 0x00FF00u);
  EXPECT_EQ(pixel(97, 10), 0u);
}

TEST_F(DrawString, NothingIsDrawnWithoutAGlyphHeight) {
  writeFile("data/flat.map", "w 256 h 256 g 0\nB 32 0 32\n");
  KeyMap flat;
  std::vector<std::string> warnings;
  ASSERT_TRUE(readKeyMapFile(flat, "data\\flat.map", &warnings));
  EXPECT_EQ(warnings.size(), 1u);
  flat.picture = font_->picture;
  flat.drawString(frame_, 0.0, 0.0, 0.1, 1.0, "B");
  EXPECT_EQ(pixel(10, 10), 0u);
  uint32_t filter = 0;
  ctx_.device->GetTextureStageState(0, gfx::StageState::MagFilter, &filter);
  EXPECT_EQ(filter, gfx::kFilterLinear);
}

TEST_F(DrawString, StopsPastTheRightEdgeAndOnUnlistedCharacters) {
  font_->drawString(frame_, 1.01, 0.0, 0.1, 1.0, "B");
  EXPECT_DOUBLE_EQ(font_->picture->textureRect.u1, 1.0);  // nothing drawn
  font_->drawString(frame_, 0.0, 0.0, 0.1, 1.0, "CB");           // C has width 0
  EXPECT_EQ(pixel(2, 10), 0x00FF00u);
}

}  // namespace
}  // namespace sp
