/*
 * Encodes small known ARGB pictures in memory, decodes them and compares the result with the
 * source: exactly for the lossless formats, within a tolerance for JPEG. Damaged, cut or resized
 * copies must fail with a reason and leave no pixels. The TextureLoad tests go one step further:
 * they write the bytes to a temporary folder, have createTextureFromFile build a texture on a test
 * device, and read texels back to check format, size, mip levels and colour key. That fixture
 * holds one texture at a time, which the next load or TearDown releases.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/test_device.h"
#include "image_fixtures.h"
#include "platform/device/pixel_format.h"
#include "platform/files/files.h"
#include "platform/image/image.h"

namespace image {
namespace {

using sp::testing::makePixels;
using sp::testing::Pixels;
using sp::testing::TempDir;
using sp::testing::TestDevice;

// A colourful 8 x 6 pattern with varying alpha.
Pixels pattern() {
  // No channel spills into its neighbour: alpha runs from 0x40 to 0xB0, red reaches 210, green 200
  // and blue 120. Each of the 48 pixels has its own colour, so a swapped or shifted pixel shows
  // up, and they fit a 256-entry palette.
  return makePixels(8, 6, [](uint32_t x, uint32_t y) {
    return (0x40u + x * 16) << 24 | (x * 30) << 16 | (y * 40) << 8 | ((x + y) * 10);
  });
}

uint32_t opaque(uint32_t c) { return c | 0xFF000000u; }

// A failed decode is reported with its message but does not stop the caller, so a test must assert
// the size before it indexes the pixels.
Image decodeOk(const std::vector<uint8_t>& bytes) {
  Image img;
  sp::LoadResult r = decode(bytes, "fixture", img);
  EXPECT_TRUE(r.ok) << r.message();
  return img;
}

TEST(ImageDecode, LosslessFormatsDecodeExactly) {
  const Pixels p = pattern();
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool alpha;
  };
  // The flag says whether the encoded file carries alpha. Where it does not, the source alpha is
  // lost and the decoder has to fill in 0xFF.
  const Case cases[] = {
      {"png rgba", sp::testing::encodePng(p, true), true},
      {"png rgb", sp::testing::encodePng(p, false), false},
      {"bmp 24", sp::testing::encodeBmp(p, 24), false},
      {"bmp 32", sp::testing::encodeBmp(p, 32), true},
      {"tga 24", sp::testing::encodeTga(p, 24, false), false},
      {"tga 32 rle", sp::testing::encodeTga(p, 32, true), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Image img = decodeOk(c.bytes);
    ASSERT_EQ(img.width, 8u);
    ASSERT_EQ(img.height, 6u);
    EXPECT_EQ(img.hasAlpha, c.alpha);
    // The BMP fixture stores its rows bottom-up and the TGA fixture top-down, so comparing by
    // position also catches a picture decoded upside down.
    for (uint32_t y = 0; y < 6; ++y)
      for (uint32_t x = 0; x < 8; ++x)
        EXPECT_EQ(img.pixels[y * 8 + x], c.alpha ? p.at(x, y) : opaque(p.at(x, y))) << x << "," << y;
  }
}

TEST(ImageDecode, OtherPngLayoutsExpandToArgb) {
  const Pixels p = pattern();
  using sp::testing::PngLayout;
  struct Case {
    const char* what;
    PngLayout layout;
    bool alpha;
  };
  const Case cases[] = {
      {"grey", PngLayout::Grey, false},
      {"16-bit", PngLayout::Rgba16, true},
      {"palette with tRNS", PngLayout::Palette, true},
      {"interlaced", PngLayout::Interlaced, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Image img = decodeOk(sp::testing::encodePngLayout(p, c.layout));
    ASSERT_EQ(img.pixels.size(), 48u);
    EXPECT_EQ(img.hasAlpha, c.alpha);
    for (uint32_t y = 0; y < 6; ++y) {
      for (uint32_t x = 0; x < 8; ++x) {
        const uint32_t r = (p.at(x, y) >> 16) & 0xFF;
        // The grey file is made from the red channel alone, so that value is expected in all three
        // colours. At x = 2 red is 60 (0x3C), which gives 0xFF3C3C3C.
        const uint32_t want = c.layout == PngLayout::Grey ? 0xFF000000u | r << 16 | r << 8 | r : p.at(x, y);
        EXPECT_EQ(img.pixels[y * 8 + x], want) << x << "," << y;
      }
    }
  }
}

// Damaged copies of every format: each either decodes to a whole picture or
// fails with a reason; nothing reads out of bounds (checked under ASan).
TEST(ImageDecode, CorruptedFilesNeverCrash) {
  const Pixels p = makePixels(24, 16, [](uint32_t x, uint32_t y) { return x * 0x01020304u + y * 0x00301020u; });
  const std::vector<std::vector<uint8_t>> files = {
      sp::testing::encodePng(p, true),  sp::testing::encodeJpeg(p, 90),         sp::testing::encodeBmp(p, 24),
      sp::testing::encodeBmp(p, 32),    sp::testing::encodeTga(p, 32, true),    sp::testing::encodeTga(p, 24, false),
      sp::testing::encodePngLayout(p, sp::testing::PngLayout::Interlaced),
  };
  // A fixed seed gives the same damage on each run, so a failure can be repeated. The unsigned
  // arithmetic wraps by design, and the shift drops the low bits, which repeat soonest in a
  // generator of this kind.
  uint32_t seed = 12345;
  auto next = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (const std::vector<uint8_t>& original : files) {
    for (int round = 0; round < 150; ++round) {
      std::vector<uint8_t> bytes = original;
      const int flips = 1 + static_cast<int>(next() % 4);
      // One to four writes, which may hit the same byte twice or store the value already there, so
      // a copy can come out undamaged and decode normally.
      for (int i = 0; i < flips; ++i) bytes[next() % bytes.size()] = static_cast<uint8_t>(next());
      // Every fifth round also shortens the file, to anything from no bytes up to one less than
      // its full size.
      if (round % 5 == 0) bytes.resize(next() % bytes.size());
      Image img;
      sp::LoadResult r = decode(bytes, "damaged", img);
      if (r.ok) {
        EXPECT_EQ(img.pixels.size(), static_cast<size_t>(img.width) * img.height);
      } else {
        EXPECT_FALSE(r.reason.empty());
        EXPECT_TRUE(img.pixels.empty());
      }
    }
  }
}

TEST(ImageDecode, JpegDecodesOpaqueAndClose) {
  // The colour edge at x = 8 lies on a JPEG block boundary, and the columns sampled below stay
  // clear of it, since lossy coding may blend colours there. The source alpha is 0, so the 0xFF
  // expected later must come from the decoder.
  const Pixels p = makePixels(16, 16, [](uint32_t x, uint32_t) { return x < 8 ? 0x00C08040u : 0x00204080u; });
  const Image img = decodeOk(sp::testing::encodeJpeg(p));
  ASSERT_EQ(img.width, 16u);
  EXPECT_FALSE(img.hasAlpha);
  for (uint32_t y : {0u, 15u}) {
    for (uint32_t x : {0u, 3u, 12u, 15u}) {
      const uint32_t got = img.pixels[y * 16 + x], want = opaque(p.at(x, y));
      EXPECT_EQ(got >> 24, 0xFFu);
      for (int s = 0; s < 24; s += 8) EXPECT_NEAR(static_cast<int>((got >> s) & 0xFF), (want >> s) & 0xFF, 3);
    }
  }
}

TEST(ImageDecode, BadFilesFailWithAReason) {
  const Pixels p = pattern();
  // Busy colours give the JPEG enough scan data for a cut of 200 bytes to fall inside it and not
  // in the headers.
  const Pixels big = makePixels(16, 16, [](uint32_t x, uint32_t y) { return x * 997 + y * 131; });
  std::vector<uint8_t> png = sp::testing::encodePng(p, true);
  std::vector<uint8_t> jpeg = sp::testing::encodeJpeg(big);
  std::vector<uint8_t> bmp = sp::testing::encodeBmp(p, 24);
  std::vector<uint8_t> tga = sp::testing::encodeTga(p, 32, true);
  // Takes the file by value, so the original stays whole for the other cases. n must not exceed
  // the size, or resize would pad with zeros instead of cutting.
  auto cut = [](std::vector<uint8_t> v, size_t n) {
    v.resize(n);
    return v;
  };
  auto pngSized = [&](uint32_t w, uint32_t h) {
    std::vector<uint8_t> v = png;
    sp::testing::setPngSize(v, w, h);
    return v;
  };
  auto jpegSized = [&](uint16_t w, uint16_t h) {
    std::vector<uint8_t> v = jpeg;
    sp::testing::setJpegSize(v, w, h);
    return v;
  };
  std::vector<uint8_t> bmpHuge = bmp;
  // BMP keeps its width as a little-endian 32-bit number at offset 18. The upper two bytes are
  // already zero for a width of 8, so two writes are enough.
  bmpHuge[18] = 0x21;  // width 0x4E21 = 20001
  bmpHuge[19] = 0x4E;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* reason;  // a part of the reason
  };
  // The text is 20 bytes, longer than the 18-byte header of a TGA, a format with no signature at
  // its start. The PNG cut at 20 ends right after the width in IHDR. A 16385 x 1 picture needs
  // only about 64 KiB, so it must be refused for its side length, while 16384 x 16384 would take 1
  // GiB at four bytes a pixel.
  const Case cases[] = {
      {"empty", {}, "empty"},
      {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!', '!', '!', '!', '!', '!', '!', '!'},
       "unrecognised"},
      {"png cut in half", cut(png, png.size() / 2), "PNG"},
      {"png cut in header", cut(png, 20), "PNG"},
      {"jpeg cut in data", cut(jpeg, jpeg.size() - 200), "truncated"},
      {"jpeg cut in header", cut(jpeg, 30), "JPEG"},
      {"jpeg garbage", {0xFF, 0xD8, 0xFF, 0x00, 0x01, 0x02, 0x03}, "JPEG"},
      {"bmp cut", cut(bmp, bmp.size() - 10), "truncated"},
      {"bmp header only", cut(bmp, 20), "truncated"},
      {"tga rle cut", cut(tga, tga.size() - 3), "truncated"},
      {"png zero width", pngSized(0, 6), "PNG"},
      {"png wide", pngSized(16385, 1), "too large"},
      {"png over 256 MiB", pngSized(16384, 16384), "too large"},
      {"jpeg wide", jpegSized(20000, 16), "too large"},
      {"jpeg zero height", jpegSized(16, 0), "JPEG"},
      {"bmp wide", bmpHuge, "too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image img;
    sp::LoadResult r = decode(c.bytes, "pics\\bad.pic", img);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.file, "pics\\bad.pic");
    EXPECT_NE(r.reason.find(c.reason), std::string::npos) << r.reason;
    EXPECT_TRUE(img.pixels.empty());
  }
}

// Owns the texture under test. TearDown runs before the members are destroyed, so the texture is
// released while its device still exists.
class TextureLoad : public ::testing::Test {
 protected:
  // A fatal failure here skips the test body but not TearDown, which is why the texture is checked
  // for null there.
  void SetUp() override { ASSERT_NE(device.get(), nullptr); }
  void TearDown() override {
    if (texture) texture->Release();
  }
  // Returns the fixture's own pointer, not an extra reference: callers must not release it, and it
  // is invalid after the next load. The pointer is cleared first, so a failed load cannot leave
  // the released texture behind. The name pic.bin gives no hint of the format, which has to be
  // found from the contents.
  gfx::Texture* load(const std::vector<uint8_t>& bytes, const TextureRequest& request) {
    if (texture) texture->Release();
    texture = nullptr;
    const std::string path = dir.write("pic.bin", bytes);
    sp::LoadResult r = createTextureFromFile(device.get(), path, request, &texture);
    EXPECT_TRUE(r.ok) << r.message();
    return texture;
  }
  uint32_t texel(uint32_t x, uint32_t y, uint32_t level = 0) {
    return texture->level(level)->readArgb(x, y);
  }
  // Reads the stored bits before any conversion to ARGB, so it suits 16-bit formats only. The
  // memcpy avoids an unaligned or wrongly typed read.
  uint16_t raw16(uint32_t x, uint32_t y) {
    uint16_t v;
    std::memcpy(&v, texture->top().row(y) + x * 2, 2);
    return v;
  }

  TestDevice device;
  TempDir dir;
  gfx::Texture* texture = nullptr;
};

TEST_F(TextureLoad, DefaultSizeKeepsTheFileSizeWithAFullChain) {
  TextureRequest r;
  ASSERT_NE(load(sp::testing::encodePng(pattern(), false), r), nullptr);
  EXPECT_EQ(texture->format(), gfx::Format::X8R8G8B8);
  EXPECT_EQ(texture->GetLevelCount(), 4u);  // 8x6, 4x3, 2x1, 1x1
  gfx::SurfaceDesc desc;
  ASSERT_EQ(texture->GetLevelDesc(3, &desc), gfx::kOk);
  EXPECT_EQ(desc.width, 1u);
  // The X8 format has no alpha of its own and reads back as opaque.
  EXPECT_EQ(texel(5, 4), opaque(pattern().at(5, 4)));
}

TEST_F(TextureLoad, FormatFromTheFile) {
  // With no format requested, the file decides: a PNG with alpha gets an alpha format, a JPEG does
  // not.
  TextureRequest r;
  r.mipLevels = 1;
  load(sp::testing::encodePng(pattern(), true), r);
  EXPECT_EQ(texture->format(), gfx::Format::A8R8G8B8);
  EXPECT_EQ(texel(2, 1), pattern().at(2, 1));
  load(sp::testing::encodeJpeg(pattern()), r);
  EXPECT_EQ(texture->format(), gfx::Format::X8R8G8B8);
  EXPECT_EQ(texture->GetLevelCount(), 1u);
}

TEST_F(TextureLoad, PointFilterResizeToTheRequestedSize) {
  const Pixels p = pattern();
  TextureRequest r;
  r.width = 4;
  r.height = 12;
  r.mipLevels = 1;
  r.format = gfx::Format::A8R8G8B8;
  load(sp::testing::encodePng(p, true), r);
  gfx::SurfaceDesc desc;
  texture->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.width, 4u);
  EXPECT_EQ(desc.height, 12u);
  // The width is halved and the height doubled, and each texel is a plain copy of one source
  // pixel, never a blend. Texel (3, 7) comes from source (6, 3), as 3 * 8 / 4 = 6 and 7 * 6 / 12 =
  // 3.
  for (uint32_t y = 0; y < 12; ++y)
    for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(texel(x, y), p.at(x * 8 / 4, y * 6 / 12));
}

TEST_F(TextureLoad, SixteenBitFormatsTruncate) {
  const Pixels p = makePixels(2, 1, [](uint32_t x, uint32_t) { return x == 0 ? 0xFF8F8F8Fu : 0x7FFFFFFFu; });
  TextureRequest r;
  r.mipLevels = 1;
  r.format = gfx::Format::R5G6B5;
  load(sp::testing::encodePng(p, true), r);
  // 0x8F is 143, which becomes 17 in five bits and 35 in six, so the texel is 0x8C71. Rounding to
  // the nearest step of 8 would have given 18.
  EXPECT_EQ(raw16(0, 0), (0x8F >> 3) << 11 | (0x8F >> 2) << 5 | (0x8F >> 3));
  r.format = gfx::Format::A1R5G5B5;
  load(sp::testing::encodePng(p, true), r);
  EXPECT_EQ(raw16(0, 0), 0x8000 | (0x8F >> 3) << 10 | (0x8F >> 3) << 5 | (0x8F >> 3));
  EXPECT_EQ(raw16(1, 0), 0x7FFF);  // alpha 0x7F truncates to 0
}

TEST_F(TextureLoad, ColourKeyMakesExactMatchesTransparentBlack) {
  const Pixels p = makePixels(4, 1, [](uint32_t x, uint32_t) {
    const uint32_t c[] = {0x000000, 0x010000, 0x000000, 0xFFFFFF};
    return c[x];
  });
  TextureRequest r;
  r.mipLevels = 1;
  // The key includes alpha. The PNG is written without it and decodes as opaque, so black becomes
  // 0xFF000000 and matches, while 0x010000, one step of red away, must stay.
  r.colourKey = 0xFF000000u;
  load(sp::testing::encodePng(p, false), r);
  EXPECT_EQ(texture->format(), gfx::Format::A8R8G8B8);  // keyed keeps alpha
  EXPECT_EQ(texel(0, 0), 0x00000000u);
  EXPECT_EQ(texel(1, 0), 0xFF010000u);
  EXPECT_EQ(texel(2, 0), 0x00000000u);
  EXPECT_EQ(texel(3, 0), 0xFFFFFFFFu);

  r.format = gfx::Format::A1R5G5B5;
  // The key still applies when the picture is also enlarged from 4 x 1 and stored in 16 bits.
  // Texel (7, 7) comes from source column 7 * 4 / 8 = 3, the white pixel, and keeps its alpha bit.
  r.width = r.height = 8;
  load(sp::testing::encodeBmp(p, 24), r);
  EXPECT_EQ(raw16(0, 0), 0x0000);
  EXPECT_EQ(raw16(7, 7), 0xFFFF);
}

TEST_F(TextureLoad, ShowNamesResolveThroughTheFileLayer) {
  dir.write("Data/Pic.PNG", sp::testing::encodePng(pattern(), false));
  // The name asked for differs from the file on disk in case and separator. The root is state
  // outside the fixture, so it is set just around this load. The test calls createTextureFromFile
  // itself because load() passes a full path.
  files::setDataRoot(dir.path().string());
  TextureRequest r;
  sp::LoadResult result = createTextureFromFile(device.get(), "data\\pic.png", r, &texture);
  files::setDataRoot("");
  EXPECT_TRUE(result.ok) << result.message();
  EXPECT_NE(texture, nullptr);
}

TEST_F(TextureLoad, FailuresNameTheFileAndLeaveNothingBehind) {
  TextureRequest r;
  // A non-null marker that is compared but never dereferenced. It tells an output left alone apart
  // from one set to null.
  gfx::Texture* untouched = reinterpret_cast<gfx::Texture*>(&r);
  gfx::Texture* out = untouched;
  sp::LoadResult result = createTextureFromFile(device.get(), (dir.path() / "missing.jpg").string(), r, &out);
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.file.find("missing.jpg"), std::string::npos);
  EXPECT_EQ(out, untouched);

  const std::string path = dir.write("wide.png", sp::testing::encodePng(makePixels(5000, 1, [](uint32_t, uint32_t) {
                                       return 0u;
                                     }), false));
  result = createTextureFromFile(device.get(), path, r, &out);  // caps allow 4096: shrunk, not failed
  // Must be fatal: after a failure the pointer could still be the marker, and the next line
  // dereferences it.
  ASSERT_TRUE(result.ok) << result.message();
  EXPECT_EQ(out->top().width(), 4096u);
  // This texture is not held by the fixture, so TearDown would not release it.
  out->Release();
}

}  // namespace
}  // namespace image
