/*
 * Covers the list of pictures and the loading behind it: lookup by name or file, the texture
 * format chosen for the memory available, colour keys, alpha masks and failures. Tests write small
 * image files to a temporary folder, load them on a device with ample or little texture memory,
 * and read texels back. findOrLoad ties the two halves together, since it searches the list before
 * it loads and lists a new picture only once loading succeeds.
 */
#include <gtest/gtest.h>

#include "../image/image_fixtures.h"
#include "support/test_device.h"
#include "pictures/picture_store.h"

namespace sp {
namespace {

using sp::testing::makePixels;
using sp::testing::Pixels;
using sp::testing::TempDir;
using sp::testing::TestDevice;

constexpr uint32_t kLowMemory = 0x300000;  // exactly 3 MiB: the reduced arguments

gfx::DeviceSettings withTextureMem(uint32_t bytes) {
  gfx::DeviceSettings s;
  s.availableTextureMem = bytes;
  return s;
}

std::unique_ptr<Picture> named(const char* name) {
  auto p = std::make_unique<Picture>();
  p->name = name;
  return p;
}

// Red follows x and green follows y, each wrapped at 256, so x = 300 gives red 44. Blue stays at
// 0x40 and every pixel is opaque.
Pixels gradient(uint32_t w, uint32_t h) {
  return makePixels(w, h, [](uint32_t x, uint32_t y) { return 0xFF000000u | (x & 0xFF) << 16 | (y & 0xFF) << 8 | 0x40; });
}

TEST(PictureStore, AppendAtAndFindByName) {
  PictureStore store;
  EXPECT_EQ(store.at(0), nullptr);
  Picture* a = store.append(named("A"));
  Picture* b = store.append(named("b"));
  Picture* a2 = store.append(named("A"));
  EXPECT_EQ(store.count(), 3);
  EXPECT_EQ(store.head, a);
  EXPECT_EQ(store.tail, a2);
  // The last entry must end the chain with a null next, and tail must follow each append.
  EXPECT_EQ(a2->next, nullptr);
  EXPECT_EQ(store.at(0), a);
  EXPECT_EQ(store.at(2), a2);
  EXPECT_EQ(store.at(3), nullptr);
  EXPECT_EQ(store.at(-1), nullptr);
  EXPECT_EQ(store.findByName("A"), a);  // first of two
  EXPECT_EQ(store.findByName("b"), b);
  // Names match by exact letter case, unlike file names, which findOrLoad matches regardless of
  // case.
  EXPECT_EQ(store.findByName("a"), nullptr);
  EXPECT_EQ(store.findByName("B"), nullptr);
}

class PictureLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(device.get(), nullptr);
    ASSERT_NE(lowDevice.get(), nullptr);
    png = dir.write("Tex.PNG", sp::testing::encodePng(gradient(640, 480), false));
  }

  TempDir dir;
  TestDevice device{64, 48};
  TestDevice lowDevice{64, 48, withTextureMem(kLowMemory)};
  std::string png;
};

TEST_F(PictureLoad, FindOrLoadSharesOneEntryAcrossLetterCase) {
  PictureStore store;
  Picture* first = nullptr;
  ASSERT_TRUE(store.findOrLoad(device.get(), png, first).ok);
  std::string other = png;
  // Lowers the whole path, folder included. The cast matters because tolower is undefined for
  // negative char values.
  for (char& c : other) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The lower-case spelling names no file on Linux: only the store finds it.
  Picture* second = nullptr;
  ASSERT_TRUE(store.findOrLoad(device.get(), other, second).ok);
  EXPECT_EQ(first, second);
  EXPECT_EQ(store.count(), 1);
  // The entry keeps the spelling it was first loaded with. Its name stays empty, since only the
  // file was given.
  EXPECT_EQ(first->fileName, png);
  EXPECT_TRUE(first->name.empty());
}

TEST_F(PictureLoad, FindOrLoadFailureKeepsTheFreshPictureUnlisted) {
  PictureStore store;
  Picture* picture = nullptr;
  LoadResult r = store.findOrLoad(device.get(), dir.path().string() + "/none.jpg", picture);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.message().find("none.jpg"), std::string::npos);
  // Even on failure the caller receives a picture rather than null, but without a texture or file
  // name and not in the list.
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->texture, nullptr);
  EXPECT_TRUE(picture->fileName.empty());
  EXPECT_EQ(store.count(), 0);
  EXPECT_EQ(store.head, nullptr);
}

TEST_F(PictureLoad, KeyedPicturesAreNeverFoundByFileName) {
  PictureStore store;
  Picture* keyed = store.append(named("k"));
  ASSERT_TRUE(keyed->loadKeyedPicture(device.get(), png, 0x000000).ok);
  // An empty file name keeps the keyed picture out of file lookups. Otherwise a plain request for
  // the same file would receive pixels with the key colour cut out.
  EXPECT_TRUE(keyed->fileName.empty());
  Picture* found = nullptr;
  ASSERT_TRUE(store.findOrLoad(device.get(), png, found).ok);
  EXPECT_NE(found, keyed);
  EXPECT_EQ(store.count(), 2);
}

TEST_F(PictureLoad, MemoryPolicyChoosesSizeFormatAndLevels) {
  std::vector<uint8_t> rgba = sp::testing::encodePng(gradient(640, 480), false);
  const std::string file = dir.write("a.png", rgba);
  struct Case {
    const char* what;
    bool low;
    int kind;  // 0 plain, 1 keyed, 2 alpha
    gfx::Format format;
    uint32_t width, levels;
  };
  // Little memory means 16-bit texels, a width of 256 and a single level. With enough memory only
  // the plain load builds the full chain: 640, 320, 160, 80, 40, 20, 10, 5, 2, 1, which is ten
  // levels.
  const Case cases[] = {
      {"plain, low", true, 0, gfx::Format::R5G6B5, 256, 1},
      {"plain, full", false, 0, gfx::Format::A8R8G8B8, 640, 10},
      {"keyed, low", true, 1, gfx::Format::A1R5G5B5, 256, 1},
      {"keyed, full", false, 1, gfx::Format::A8R8G8B8, 640, 1},
      {"alpha, low", true, 2, gfx::Format::A1R5G5B5, 256, 1},
      {"alpha, full", false, 2, gfx::Format::X8R8G8B8, 640, 1},  // the file has no alpha
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gfx::Device* d = c.low ? lowDevice.get() : device.get();
    Picture p;
    LoadResult r = c.kind == 0 ? p.loadPicture(d, file) : c.kind == 1 ? p.loadKeyedPicture(d, file, 0x123456)
                                                                       : p.loadAlphaPicture(d, file);
    ASSERT_TRUE(r.ok) << r.message();
    EXPECT_EQ(p.texture->format(), c.format);
    EXPECT_EQ(p.texture->top().width(), c.width);
    EXPECT_EQ(p.texture->GetLevelCount(), c.levels);
    // Only a plain load records the file name, so only such pictures can be shared by file.
    EXPECT_EQ(p.fileName.empty(), c.kind != 0);
  }
}

TEST_F(PictureLoad, KeyedBlackBecomesTransparentInBothPolicies) {
  const Pixels p = makePixels(4, 4, [](uint32_t x, uint32_t) { return x < 2 ? 0x000000u : 0x102030u; });
  const std::string file = dir.write("k.png", sp::testing::encodePng(p, false));
  Picture full, low;
  ASSERT_TRUE(full.loadKeyedPicture(device.get(), file, 0x000000).ok);
  ASSERT_TRUE(low.loadKeyedPicture(lowDevice.get(), file, 0x000000).ok);
  EXPECT_EQ(full.texture->top().readArgb(0, 0), 0x00000000u);
  EXPECT_EQ(full.texture->top().readArgb(3, 3), 0xFF102030u);
  EXPECT_EQ(low.texture->top().readArgb(0, 0) >> 24, 0u);
  // The reduced texture is stretched to 256 x 256, so (255, 255) is its last texel. Its colours
  // have only five bits per channel, so just the alpha is compared.
  EXPECT_EQ(low.texture->top().readArgb(255, 255) >> 24, 0xFFu);
}

TEST_F(PictureLoad, AlphaMaskOfAnotherSizeIsResampled) {
  const Pixels picture = gradient(8, 6);
  // Red varies from 0 to 190 while green is always 255, so a mask read from any channel but red
  // would fail.
  const Pixels mask = makePixels(4, 3, [](uint32_t x, uint32_t y) { return (x * 60 + y * 5) << 16 | 0x00FF00u; });
  Picture p;
  ASSERT_TRUE(p.loadPicture(device.get(), dir.write("p.png", sp::testing::encodePng(picture, false))).ok);
  ASSERT_TRUE(p.applyAlphaMask(device.get(), dir.write("m.bmp", sp::testing::encodeBmp(mask, 24))).ok);
  for (uint32_t y = 0; y < 6; ++y) {
    for (uint32_t x = 0; x < 8; ++x) {
      // Each mask pixel covers 2 x 2 picture pixels. At (5, 3) the mask pixel is (2, 1), with red
      // 2 x 60 + 5 = 125, which becomes the alpha.
      const uint32_t alpha = (mask.at(x / 2, y / 2) >> 16) & 0xFF;
      EXPECT_EQ(p.texture->top().readArgb(x, y), alpha << 24 | (picture.at(x, y) & 0xFFFFFF)) << x << "," << y;
    }
  }
}

TEST_F(PictureLoad, AlphaMaskWithLittleMemoryChangesNothing) {
  Picture p;
  ASSERT_TRUE(p.loadPicture(lowDevice.get(), png).ok);
  const uint32_t before = p.texture->top().readArgb(10, 10);
  // With little memory the mask is skipped and success reported, even for a file that does not
  // exist.
  EXPECT_TRUE(p.applyAlphaMask(lowDevice.get(), dir.path().string() + "/does-not-even-exist.png").ok);
  EXPECT_EQ(p.texture->top().readArgb(10, 10), before);
  EXPECT_EQ(p.texture->format(), gfx::Format::R5G6B5);
}

TEST_F(PictureLoad, FailedLoadsChangeNothing) {
  gfx::Device* d = device.get();
  Picture p;
  // A mask needs a loaded texture to work on, so a fresh picture refuses even a valid file.
  EXPECT_FALSE(p.applyAlphaMask(d, png).ok);  // nothing loaded yet
  // The bytes begin like a JPEG but stop at once, so the file can be read but not decoded.
  const std::string bad = dir.write("bad.jpg", {0xFF, 0xD8, 0xFF, 0xE0, 0x00});
  for (int kind = 0; kind < 3; ++kind) {
    LoadResult r =
        kind == 0 ? p.loadPicture(d, bad) : kind == 1 ? p.loadKeyedPicture(d, bad, 0) : p.loadAlphaPicture(d, bad);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.file, bad);
    EXPECT_FALSE(r.reason.empty());
  }
  EXPECT_EQ(p.texture, nullptr);
  EXPECT_TRUE(p.fileName.empty());

  ASSERT_TRUE(p.loadPicture(d, png).ok);
  // The address is kept to show that a failed load neither replaces nor clears the texture already
  // there.
  gfx::Texture* loaded = p.texture;
  EXPECT_FALSE(p.applyAlphaMask(d, bad).ok);
  EXPECT_FALSE(p.loadAlphaPicture(d, bad).ok);
  EXPECT_EQ(p.texture, loaded);
  EXPECT_EQ(p.fileName, png);
}

}  // namespace
}  // namespace sp
