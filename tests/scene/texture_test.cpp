// Textures of objects and the lens texture of flares, found or loaded
// through the picture store on the software device.
#include <gtest/gtest.h>

#include <filesystem>

#include "lwob_builder.h"
#include "pictures/picture.h"
#include "pictures/picture_store.h"
#include "platform/device/device.h"
#include "platform/files/files.h"
#include "scene/flare_object.h"
#include "scene/scene.h"

namespace {

using lwtest::Object;
using lwtest::Surface;
using lwtest::Texture;

class Textures : public ::testing::Test {
 protected:
  void SetUp() override {
    graphics = gfx::Graphics::Create(gfx::kSdkVersion);
    ASSERT_NE(graphics, nullptr);
    gfx::PresentParameters pp;
    pp.backBufferWidth = 64;
    pp.backBufferHeight = 64;
    pp.backBufferFormat = gfx::Format::X8R8G8B8;
    graphics->CreateDevice(0, nullptr, 64, 64, pp, &device);
    ASSERT_NE(device, nullptr);
    files::setDataRoot(dir.path());
    std::filesystem::create_directories(dir.file("images"));
    lwtest::writeFile(dir.file("images/wood.bmp"), lwtest::bmp(4, 4, 0x806040));
    store = std::make_unique<sp::PictureStore>();
  }
  void TearDown() override {
    store.reset();  // pictures give their textures back before the device goes
    if (device) device->Release();
    if (graphics) graphics->Release();
    files::setDataRoot("");
  }

  // Loads an object with a square in the XY plane and one in the XZ plane.
  // With `first`, the object has two surfaces: one with that texture block,
  // then one with `t`.
  sp::LoadResult load(const Texture& t, sp::MeshObject& m, const std::string& name = "tex.lwo",
                      const Texture* first = nullptr) {
    Object o;
    o.points = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0,  // facing Z
                -1, 0, -1, 1, 0, -1, 1, 0, 1, -1, 0, 1,  // facing Y
                1, 0, 0, 0, 1, 0, 0, 0, 1};              // facing all three axes
    o.polygons = {{{0, 1, 2, 3}}, {{4, 5, 6, 7}}, {{8, 9, 10}}, {{0, 1}}};
    Surface s;
    s.texture = t;
    o.surfaces = {s};
    if (first) {
      Surface plain;
      plain.texture = *first;
      s.name = "Wood";
      o.surfaces = {plain, s};
    }
    lwtest::writeFile(dir.file(name), o.build());
    m.pictureStore = store.get();
    return m.readObjectFile(device, name);
  }

  lwtest::TempDir dir;
  gfx::Graphics* graphics = nullptr;
  gfx::Device* device = nullptr;
  std::unique_ptr<sp::PictureStore> store;
};

TEST_F(Textures, PlanarMapOnTheZAxisTexturesTheFacingPolygons) {
  Texture t{"Planar Image Map", "Images\\Wood.BMP", 4};
  t.size[0] = 2, t.size[1] = 4, t.size[2] = 8;
  sp::MeshObject m;
  ASSERT_TRUE(load(t, m));
  ASSERT_NE(m.texture, nullptr);
  EXPECT_NE(m.texture->texture, nullptr);
  EXPECT_EQ(m.textureSize, (sp::Vec3{2 * 101.0, 4 * 101.0, 8 * 101.0}));
  ASSERT_EQ(m.polygonCount(), 6);
  // The XY square (two triangles) and the slanted triangle face Z; the XZ square and the line do not.
  EXPECT_EQ(m.polygons[0].texture, m.texture);
  EXPECT_EQ(m.polygons[1].texture, m.texture);
  EXPECT_EQ(m.polygons[2].texture, nullptr);
  EXPECT_EQ(m.polygons[3].texture, nullptr);
  EXPECT_EQ(m.polygons[4].texture, m.texture);
  EXPECT_EQ(m.polygons[5].texture, nullptr);
  const double sx = 2 * 101.0 * 1.01, sy = 4 * 101.0 * 1.01;
  EXPECT_NEAR(m.polygons[0].uv[1].u, 0.5 + 100 / sx, 1e-12);  // corner (1, −1, 0) × 100
  EXPECT_NEAR(m.polygons[0].uv[1].v, 0.5 + 100 / sy, 1e-12);
  EXPECT_EQ(m.mappingAngles, (sp::Angles{0, 0, 0}));
}

// CTEX is the first in the file; TIMG, TFLG and TSIZ each the next after the
// one before, here in the second surface's block (whose own kind is unused).
TEST_F(Textures, TextureChunksAreFoundAcrossSurfaces) {
  Texture kindOnly{"Planar Image Map", "", std::nullopt};
  kindOnly.hasImage = false;
  kindOnly.hasSize = false;
  sp::MeshObject m;
  ASSERT_TRUE(load({"Cylindrical Image Map", "images\\wood.bmp", 4}, m, "two.lwo", &kindOnly));
  EXPECT_EQ(m.mappingKind, "Planar Image Map");
  ASSERT_NE(m.texture, nullptr);
  EXPECT_NE(m.texture->texture, nullptr);
  EXPECT_EQ(m.polygons[0].texture, m.texture);  // facing Z: mapped
  EXPECT_EQ(m.polygons[0].colour, 0xC8C8C8u);  // the look of the first surface
}

TEST_F(Textures, CubicMapKeepsTheLastPassThatAcceptedAPolygon) {
  Texture t{"Cubic Image Map", "images\\wood.bmp", 0};
  t.size[0] = 2, t.size[1] = 4, t.size[2] = 8;
  sp::MeshObject m;
  ASSERT_TRUE(load(t, m));
  const double sx = 2 * 101.0 * 1.01, sz = 8 * 101.0 * 1.01, sy = 4 * 101.0 * 1.01;
  // The XZ square gets the Y pass: u = 0.5 + x/Sx, v = 0.5 − z/Sz; corner 4 is (−1, 0, −1).
  ASSERT_EQ(m.polygons[2].texture, m.texture);
  EXPECT_NEAR(m.polygons[2].uv[0].u, 0.5 - 100 / sx, 1e-12);
  EXPECT_NEAR(m.polygons[2].uv[0].v, 0.5 + 100 / sz, 1e-12);
  // The XY square keeps the Z pass.
  EXPECT_NEAR(m.polygons[0].uv[1].v, 0.5 + 100 / sy, 1e-12);
  // The slanted triangle faces every axis and keeps the Y pass; corner (0, 0, 1).
  EXPECT_NEAR(m.polygons[4].uv[2].v, 0.5 - 100 / sz, 1e-12);
  EXPECT_EQ(m.polygons[5].texture, nullptr);  // lines are not mapped
}

TEST_F(Textures, SphericalMapUsesTheAxisAngles) {
  sp::MeshObject m;
  ASSERT_TRUE(load(Texture{"Spherical Image Map", "images\\wood.bmp", 2}, m));
  EXPECT_EQ(m.mappingAngles, (sp::Angles{91, 1, 0}));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(m.polygons[i].texture, m.texture) << i;
}

TEST_F(Textures, OneStoreEntryPerFileWhateverTheLetterCase) {
  sp::MeshObject a, b;
  ASSERT_TRUE(load(Texture{"Planar Image Map", "images\\wood.bmp", 4}, a, "a.lwo"));
  ASSERT_TRUE(load(Texture{"Planar Image Map", "IMAGES\\WOOD.BMP", 4}, b, "b.lwo"));
  EXPECT_EQ(a.texture, b.texture);
  EXPECT_EQ(store->count(), 1);
}

TEST_F(Textures, UnusableTexturesLeaveThePolygonsUntextured) {
  struct Case {
    const char* name;
    Texture texture;
    bool loaded;
  };
  Texture noSize{"Planar Image Map", "images\\wood.bmp", 4};
  noSize.hasSize = false;
  const Case cases[] = {
      {"missing image", {"Planar Image Map", "images\\none.bmp", 4}, false},
      {"no TFLG", {"Planar Image Map", "images\\wood.bmp", std::nullopt}, true},
      {"no TSIZ", noSize, true},
      {"no axis bit", {"Planar Image Map", "images\\wood.bmp", 8}, true},
      {"unknown kind", {"Cylindrical Image Map", "images\\wood.bmp", 4}, true},
  };
  for (const Case& c : cases) {
    sp::MeshObject m;
    ASSERT_TRUE(load(c.texture, m)) << c.name;
    ASSERT_NE(m.texture, nullptr) << c.name;
    EXPECT_EQ(m.texture->texture != nullptr, c.loaded) << c.name;
    for (const sp::Polygon& p : m.polygons) EXPECT_EQ(p.texture, nullptr) << c.name;
  }
  sp::MeshObject none;
  ASSERT_TRUE(load({"Planar Image Map", "(none)", 4}, none));
  EXPECT_EQ(none.texture, nullptr);  // LightWave's empty slot names no file
  for (const sp::Polygon& p : none.polygons) EXPECT_EQ(p.texture, nullptr);
  EXPECT_EQ(store->count(), 1);  // the missing image was not added
}

TEST_F(Textures, FlaresShareOneLensTextureAcrossScenes) {
  std::filesystem::create_directories(dir.file("data"));
  lwtest::writeFile(dir.file("data/lens.jpg"), lwtest::bmp(8, 8, 0xFFFFFF));
  const std::string light =
      "AddLight\nLightMotion (unnamed)\n9\n1\n0 0 0 0 0 0 1 1 1\n0 0 0 0 0\nLightColor 255 255 255\n"
      "LgtIntensity 1\nLensFlare 1\nFlareIntensity 0.5\nShadowType 1\n";
  const std::string text = "LastFrame 10\nAmbientColor 0 0 0\nAmbIntensity 0\n" + light + light +
                           "ShowCamera 1 2\nCameraMotion (unnamed)\n9\n0\nZoomFactor 3.2\nFogType 0\n";
  sp::Scene first, second;
  for (sp::Scene* s : {&first, &second}) {
    s->pictureStore = store.get();
    ASSERT_TRUE(s->readSceneText(device, text, "flares.lws"));
  }
  ASSERT_NE(first.lensTexture, nullptr);
  EXPECT_NE(first.lensTexture->texture, nullptr);
  EXPECT_EQ(second.lensTexture, first.lensTexture);
  EXPECT_EQ(store->count(), 1);
  EXPECT_EQ(first.solidList.head->texture, first.lensTexture);
  EXPECT_EQ(first.solidList.tail->texture, first.lensTexture);
  EXPECT_EQ(first.solidList.head->polygons[0].texture, first.lensTexture);

  // Without the file the flares still get one shared, unloaded picture.
  std::filesystem::remove(dir.file("data/lens.jpg"));
  sp::PictureStore empty;
  sp::Scene third;
  third.pictureStore = &empty;
  ASSERT_TRUE(third.readSceneText(device, text, "flares.lws"));
  ASSERT_NE(third.lensTexture, nullptr);
  EXPECT_EQ(third.lensTexture->texture, nullptr);
  EXPECT_EQ(third.solidList.tail->texture, third.lensTexture);
  EXPECT_EQ(empty.count(), 0);
}

}  // namespace
