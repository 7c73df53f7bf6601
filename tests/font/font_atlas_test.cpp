// The font texture: size choice, glyph layout, texel values, and text drawn on
// the software device, checked pixel by pixel against the glyph texture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pictures/font_atlas.h"
#include "platform/device/device.h"
#include "platform/font/font.h"

namespace {

using sp::FontAtlas;

constexpr uint32_t kWidth = 640, kHeight = 480;

class Rig {
 public:
  explicit Rig(uint32_t maxTextureWidth = 4096) {
    gfx::DeviceSettings settings;
    settings.caps.maxTextureWidth = maxTextureWidth;
    settings.caps.maxTextureHeight = maxTextureWidth;
    graphics_ = gfx::Graphics::Create(gfx::kSdkVersion, settings);
    gfx::PresentParameters pp;
    pp.backBufferWidth = kWidth;
    pp.backBufferHeight = kHeight;
    pp.backBufferFormat = gfx::Format::X8R8G8B8;
    pp.windowed = false;
    pp.enableAutoDepthStencil = true;
    pp.autoDepthStencilFormat = gfx::Format::D24S8;
    EXPECT_EQ(graphics_->CreateDevice(0, nullptr, kWidth, kHeight, pp, &device_), gfx::kOk);
    device_->Clear(0, nullptr, gfx::clear::kTarget | gfx::clear::kZBuffer, 0, 1.0f, 0);
  }
  ~Rig() {
    device_->Release();
    graphics_->Release();
  }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  gfx::Device& d() { return *device_; }
  sp::FrameContext frame() {
    sp::FrameContext f;
    f.device = device_;
    return f;
  }
  uint32_t pixel(int x, int y) { return device_->backBuffer().readArgb(x, y) & 0xFFFFFF; }

 private:
  gfx::Graphics* graphics_ = nullptr;
  gfx::Device* device_ = nullptr;
};

uint16_t texel(const gfx::Texture& t, int x, int y) {
  uint16_t v = 0;
  std::memcpy(&v, t.top().row(static_cast<uint32_t>(y)) + x * 2, 2);
  return v;
}

struct Cell {  // a glyph's place in the texture, in texels
  int x, y, cx, cy;
};

Cell cellOf(const FontAtlas& a, char ch) {
  const auto& g = a.glyphCoords[static_cast<size_t>(ch - FontAtlas::kFirstChar)];
  const auto w = static_cast<float>(a.textureWidth), h = static_cast<float>(a.textureHeight);
  const int x = static_cast<int>(g[0] * w), y = static_cast<int>(g[1] * h);
  return {x, y, static_cast<int>(g[2] * w) - x, static_cast<int>(g[3] * h) - y};
}

// Builds the atlas the way the show does.
void build(FontAtlas& a, gfx::Device& d) {
  ASSERT_EQ(a.createFontTexture(&d), gfx::kOk);
  ASSERT_EQ(a.createDeviceObjects(), gfx::kOk);
}

// Checks that the glyph ch is on screen with its cell's top-left at pixel
// (px, py), each texel covering scale × scale pixels: a pixel is lit exactly
// where its texel has alpha, at the brightness that alpha gives over black.
void expectGlyphAt(Rig& rig, const FontAtlas& a, char ch, int px, int py, int scale = 1,
                   uint32_t colourAlpha = 255) {
  const Cell c = cellOf(a, ch);
  int lit = 0;
  for (int y = 0; y < c.cy * scale; ++y)
    for (int x = 0; x < c.cx * scale; ++x) {
      const uint32_t alpha = (texel(*a.texture, c.x + x / scale, c.y + y / scale) >> 12) * 17u * colourAlpha / 255u;
      const uint32_t p = rig.pixel(px + x, py + y);
      const int level = static_cast<int>(p & 0xFF);
      if (alpha < 8) {
        ASSERT_EQ(p, 0u) << "'" << ch << "' at " << x << "," << y;
      } else {
        ASSERT_LE(std::abs(level - static_cast<int>(alpha)), 2) << "'" << ch << "' at " << x << "," << y;
        ASSERT_EQ(p, level * 0x010101u);
        ++lit;
      }
    }
  EXPECT_GT(lit, 0) << "'" << ch << "' drew nothing";
}

int countLit(Rig& rig) {
  int n = 0;
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) n += rig.pixel(static_cast<int>(x), static_cast<int>(y)) != 0;
  return n;
}

TEST(FontAtlasTexture, SizeFollowsTheFontHeight) {
  struct Case {
    int height, size;
  };
  const Case cases[] = {{15, 256}, {20, 256}, {21, 512}, {25, 512}, {40, 512}, {41, 1024}};
  Rig rig;
  for (const Case& c : cases) {
    FontAtlas a("Arial", c.height, FontAtlas::kBold);
    ASSERT_EQ(a.createFontTexture(&rig.d()), gfx::kOk) << c.height;
    EXPECT_EQ(a.textureWidth, c.size) << c.height;
    EXPECT_EQ(a.textureHeight, c.size) << c.height;
    EXPECT_EQ(a.textScale, 1.0f);
    ASSERT_TRUE(a.texture);
    gfx::SurfaceDesc desc;
    ASSERT_EQ(a.texture->GetLevelDesc(0, &desc), gfx::kOk);
    EXPECT_EQ(desc.width, static_cast<uint32_t>(c.size));
    EXPECT_EQ(desc.format, gfx::Format::A4R4G4B4);
    EXPECT_EQ(a.texture->GetLevelCount(), 1u);
    EXPECT_EQ(a.texture->pool(), gfx::Pool::Managed);
  }
}

TEST(FontAtlasTexture, GlyphsAreLaidOutInRowsOneTexelApart) {
  Rig rig;
  FontAtlas a("Arial", 20, FontAtlas::kBold);  // 27 pixels in a 256 texture: several rows
  ASSERT_EQ(a.createFontTexture(&rig.d()), gfx::kOk);
  std::unique_ptr<font::Font> f;
  ASSERT_TRUE(font::Font::open({"Arial", 27, true, false}, f));

  int x = 0, y = 0, rows = 1;
  for (int ch = FontAtlas::kFirstChar; ch <= FontAtlas::kLastChar; ++ch) {
    const font::Extent e = f->measure(static_cast<unsigned char>(ch));
    if (x + e.cx + 1 > a.textureWidth) {
      x = 0;
      y += e.cy + 1;
      ++rows;
    }
    const Cell c = cellOf(a, static_cast<char>(ch));
    EXPECT_EQ(c.x, x) << static_cast<char>(ch);
    EXPECT_EQ(c.y, y) << static_cast<char>(ch);
    EXPECT_EQ(c.cx, e.cx) << static_cast<char>(ch);
    EXPECT_EQ(c.cy, f->height()) << static_cast<char>(ch);
    EXPECT_LE(c.x + c.cx, a.textureWidth) << static_cast<char>(ch);
    x += e.cx + 1;
  }
  EXPECT_GT(rows, 2);
  EXPECT_EQ(cellOf(a, ' ').x, 0);
  EXPECT_EQ(cellOf(a, ' ').y, 0);
}

TEST(FontAtlasTexture, TexelsAreWhiteWithTheCoverageAsFourBitAlpha) {
  Rig rig;
  FontAtlas a("Arial", 15, FontAtlas::kBold);
  ASSERT_EQ(a.createFontTexture(&rig.d()), gfx::kOk);
  // The same glyphs drawn by the font layer into a bitmap of the texture's size.
  std::unique_ptr<font::Font> f;
  ASSERT_TRUE(font::Font::open({"Arial", 20, true, false}, f));
  font::Bitmap expected(a.textureWidth, a.textureHeight);
  for (int ch = FontAtlas::kFirstChar; ch <= FontAtlas::kLastChar; ++ch) {
    const Cell c = cellOf(a, static_cast<char>(ch));
    const char s = static_cast<char>(ch);
    f->draw(expected, c.x, c.y, std::string_view(&s, 1));
  }
  int partial = 0, full = 0;
  for (int y = 0; y < a.textureHeight; ++y)
    for (int x = 0; x < a.textureWidth; ++x) {
      const uint32_t alpha = (expected.at(x, y) & 0xFF) >> 4;
      const uint16_t t = texel(*a.texture, x, y);
      ASSERT_EQ(t, alpha ? static_cast<uint16_t>(alpha << 12 | 0x0FFF) : 0) << x << "," << y;
      partial += alpha > 0 && alpha < 15;
      full += alpha == 15;
    }
  EXPECT_GT(partial, 0);
  EXPECT_GT(full, 0);
}

TEST(FontAtlasTexture, SmallDeviceTextureHalvesTheFontButNotTheText) {
  Rig rig(512);
  FontAtlas a("Arial", 50, FontAtlas::kBold);
  build(a, rig.d());
  EXPECT_EQ(a.textureWidth, 512);
  EXPECT_EQ(a.textureHeight, 512);
  EXPECT_EQ(a.textScale, 0.5f);
  // Rasterised at 96 × 0.5 dots per inch: 33 pixels to the em.
  std::unique_ptr<font::Font> half;
  ASSERT_TRUE(font::Font::open({"Arial", 33, true, false}, half));
  EXPECT_EQ(cellOf(a, 'H').cx, half->measure('H').cx);
  EXPECT_EQ(cellOf(a, 'H').cy, half->height());

  // Drawn at full size: every texel covers 2 × 2 pixels, and the second glyph
  // starts a doubled advance later.
  ASSERT_EQ(a.drawText(rig.frame(), 10, 20, 0xFFFFFFFF, "H4", 0), gfx::kOk);
  expectGlyphAt(rig, a, 'H', 10, 20, 2);
  expectGlyphAt(rig, a, '4', 10 + 2 * cellOf(a, 'H').cx, 20, 2);
}

TEST(FontAtlasDrawing, ProgressNumberDrawsFourGlyphsSideBySide) {
  Rig rig;
  FontAtlas a("Arial", 15, FontAtlas::kBold);
  build(a, rig.d());
  // The first progress frame on a 640 × 480 screen: 0.10 at 5 % of the width.
  const double p = 0.1;
  const auto alpha = static_cast<uint32_t>(p * 255);
  ASSERT_EQ(
      a.drawText(rig.frame(), static_cast<float>(kWidth * p * 0.5), kHeight / 4, alpha << 24 | 0xFFFFFF, "0.10", 0),
      gfx::kOk);
  int x = 32;
  int expectedLit = 0;
  for (char ch : std::string("0.10")) {
    expectGlyphAt(rig, a, ch, x, static_cast<int>(kHeight / 4), 1, alpha);
    x += cellOf(a, ch).cx;
  }
  // Nothing outside the four cells: count what the glyphs account for.
  x = 32;
  for (char ch : std::string("0.10")) {
    const Cell c = cellOf(a, ch);
    for (int yy = 0; yy < c.cy; ++yy)
      for (int xx = 0; xx < c.cx; ++xx) expectedLit += rig.pixel(x + xx, 120 + yy) != 0;
    x += c.cx;
  }
  EXPECT_EQ(countLit(rig), expectedLit);
}

TEST(FontAtlasDrawing, PixelCentresSampleTexelCentresWithEitherFilter) {
  // Half a pixel off, bilinear filtering would mix neighbouring texels.
  for (uint32_t flags : {0u, FontAtlas::kFilterText}) {
    Rig rig;
    FontAtlas a("Arial", 15, FontAtlas::kBold);
    build(a, rig.d());
    ASSERT_EQ(a.drawText(rig.frame(), 7, 9, 0xFFFFFFFF, "S%", flags), gfx::kOk);
    expectGlyphAt(rig, a, 'S', 7, 9);
    expectGlyphAt(rig, a, '%', 7 + cellOf(a, 'S').cx, 9);
  }
}

TEST(FontAtlasDrawing, LineFeedReturnsToTheStartOneLineLower) {
  Rig rig;
  FontAtlas a("Arial", 15, FontAtlas::kBold);
  build(a, rig.d());
  // Bytes without a glyph are skipped.
  ASSERT_EQ(a.drawText(rig.frame(), 40, 50, 0xFFFFFFFF, "7\t\x01\xC8" "8\n9", 0), gfx::kOk);
  const int line = cellOf(a, ' ').cy;
  expectGlyphAt(rig, a, '7', 40, 50);
  expectGlyphAt(rig, a, '8', 40 + cellOf(a, '7').cx, 50);
  expectGlyphAt(rig, a, '9', 40, 50 + line);
}

TEST(FontAtlasDrawing, LongTextFlushesAfterTheFiftiethGlyph) {
  Rig rig;
  FontAtlas a("Arial", 10, FontAtlas::kBold);
  build(a, rig.d());
  std::string text;
  for (int i = 0; i < 60; ++i) text += static_cast<char>('0' + i % 10);
  ASSERT_EQ(a.drawText(rig.frame(), 4, 30, 0xFFFFFFFF, text, 0), gfx::kOk);

  // Every glyph is on screen: the first 50 were drawn before the buffer was
  // refilled, the last 10 at the end.
  std::vector<int> starts;
  int x = 4;
  for (char ch : text) {
    starts.push_back(x);
    expectGlyphAt(rig, a, ch, x, 30);
    x += cellOf(a, ch).cx;
  }
  ASSERT_LT(x, static_cast<int>(kWidth));
  // The buffer was refilled from its start with glyph 51 on, and only 60
  // vertices were written after the flush: slot 10 still holds glyph 11.
  struct Vertex {
    float x, y, z, rhw;
    uint32_t diffuse;
    float u, v;
  };
  auto vertex = [&](size_t i) {
    Vertex v;
    std::memcpy(&v, a.vertexBuffer->data() + i * sizeof v, sizeof v);
    return v;
  };
  EXPECT_EQ(a.vertexBuffer->length(), 8400u);
  EXPECT_EQ(vertex(0).x, static_cast<float>(starts[50]) - 0.5f);
  EXPECT_EQ(vertex(9 * 6).x, static_cast<float>(starts[59]) - 0.5f);
  EXPECT_EQ(vertex(10 * 6).x, static_cast<float>(starts[10]) - 0.5f);
  EXPECT_EQ(vertex(0).z, 0.9f);
  EXPECT_EQ(vertex(0).rhw, 1.0f);
}

TEST(FontAtlasDrawing, CallersStatesAreRestored) {
  Rig rig;
  FontAtlas a("Arial", 15, FontAtlas::kBold);
  build(a, rig.d());
  gfx::Device& d = rig.d();
  gfx::Texture* other = nullptr;
  ASSERT_EQ(d.CreateTexture(8, 8, 1, 0, gfx::Format::A8R8G8B8, gfx::Pool::Managed, &other), gfx::kOk);
  // States a scene pass might leave, several of which would hide the text:
  // depth test against a buffer cleared to 0, fog, blending off.
  d.Clear(0, nullptr, gfx::clear::kZBuffer, 0, 0.0f, 0);
  d.SetRenderState(gfx::RenderState::ZEnable, 1);
  d.SetRenderState(gfx::RenderState::ZFunc, gfx::kCmpLess);
  d.SetRenderState(gfx::RenderState::FogEnable, 1);
  d.SetRenderState(gfx::RenderState::AlphaBlendEnable, 0);
  d.SetRenderState(gfx::RenderState::SrcBlend, gfx::kBlendOne);
  d.SetRenderState(gfx::RenderState::CullMode, gfx::kCullCW);
  d.SetTextureStageState(0, gfx::StageState::MinFilter, gfx::kFilterLinear);
  d.SetTextureStageState(0, gfx::StageState::ColorOp, gfx::kTopSelectArg2);
  d.SetTextureStageState(1, gfx::StageState::ColorOp, gfx::kTopModulate);
  d.SetTexture(0, other);
  const gfx::DeviceState before = d.state();

  ASSERT_EQ(a.drawText(rig.frame(), 100, 100, 0xFFFFFFFF, "Ok", FontAtlas::kFilterText), gfx::kOk);
  EXPECT_GT(countLit(rig), 0);
  EXPECT_EQ(d.state().render, before.render);
  EXPECT_EQ(d.state().stage, before.stage);
  EXPECT_EQ(d.state().texture, before.texture);
  EXPECT_EQ(d.state().vertexShader, gfx::fvf::kTextVertex);
  other->Release();
}

// Once the atlas is gone nothing holds its texture (its recorded state
// blocks did), so a show built again on the same device frees the old one's.
TEST(FontAtlasDrawing, AnAtlasGoneHoldsItsTextureNoLonger) {
  Rig rig;
  gfx::Texture* texture = nullptr;
  {
    FontAtlas a("Arial", 15, FontAtlas::kBold);
    build(a, rig.d());
    ASSERT_EQ(a.drawText(rig.frame(), 0, 0, 0xFFFFFFFF, "0.10", 0), gfx::kOk);
    texture = a.texture;
    texture->AddRef();
  }
  EXPECT_EQ(texture->Release(), 0u);
}

TEST(FontAtlasDrawing, RefusesWithoutDeviceObjects) {
  FontAtlas unset("Arial", 15, FontAtlas::kBold);
  EXPECT_EQ(unset.drawText(sp::FrameContext{}, 0, 0, 0xFFFFFFFF, "0.10", 0), gfx::kFail);
  EXPECT_EQ(unset.createDeviceObjects(), gfx::kFail);

  Rig rig;
  FontAtlas textureOnly("Arial", 15, FontAtlas::kBold);
  ASSERT_EQ(textureOnly.createFontTexture(&rig.d()), gfx::kOk);
  EXPECT_EQ(textureOnly.drawText(rig.frame(), 0, 0, 0xFFFFFFFF, "0.10", 0), gfx::kFail);
  EXPECT_EQ(countLit(rig), 0);

  // Its buffer and state blocks are the first device's: another's frame is refused.
  FontAtlas built("Arial", 15, FontAtlas::kBold);
  build(built, rig.d());
  Rig other;
  EXPECT_EQ(built.drawText(other.frame(), 0, 0, 0xFFFFFFFF, "0.10", 0), gfx::kFail);
  EXPECT_EQ(countLit(other), 0);
}

TEST(FontAtlasDrawing, MissingFontFailsAndDrawsNothing) {
  Rig rig;
  const std::string longName = "No Such Family " + std::string(100, 'x');
  FontAtlas a(longName, 15, FontAtlas::kBold);
  EXPECT_EQ(std::strlen(a.fontName), 79u);
  EXPECT_EQ(a.createFontTexture(&rig.d()), gfx::kFail);
  EXPECT_EQ(a.createDeviceObjects(), gfx::kOk);
  EXPECT_EQ(a.drawText(rig.frame(), 10, 10, 0xFFFFFFFF, "0.10\n0.19", 0), gfx::kOk);
  EXPECT_EQ(countLit(rig), 0);
}

}  // namespace
