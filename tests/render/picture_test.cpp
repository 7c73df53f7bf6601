// Rendering into pictures, cross-fades and the runner's scene steps.
#include <gtest/gtest.h>

#include "pictures/crossfade_target.h"
#include "../scene/lwob_builder.h"
#include "render_fixture.h"

namespace sp::testing {
namespace {

class Crossfades : public RenderFixture {
 protected:
  // Scenes that only clear: `old` to red, `fresh` to blue.
  void fade(CrossfadeTarget& target, int weight) {
    device()->BeginScene();
    target.drawCrossfade(frame_, *old_, 0, *fresh_, 0, weight, [this](Scene& s, double) {
      device()->Clear(0, nullptr, gfx::clear::kTarget | gfx::clear::kZBuffer, &s == old_ ? 0xFF0000 : 0x0000FF,
                      1.0f, 0);
    });
    device()->EndScene();
  }
  void makeScenes() {
    old_ = &scene();
    fresh_ = &scene();
  }
  Scene* old_ = nullptr;
  Scene* fresh_ = nullptr;
};

struct WeightCase {
  bool fallback;
  int weight;
  uint32_t expected;
};
void PrintTo(const WeightCase& c, std::ostream* os) { *os << (c.fallback ? "copy " : "texture ") << c.weight; }

class CrossfadeWeights : public Crossfades, public ::testing::WithParamInterface<WeightCase> {};

TEST_P(CrossfadeWeights, InBothPaths) {
  const WeightCase& c = GetParam();
  open(64, 48, [&](gfx::DeviceSettings& s) { s.failRenderTargetTextures = c.fallback; });
  makeScenes();
  CrossfadeTarget target;
  ASSERT_TRUE(target.setUp(*device(), ctx_.depthFormat, 64, 48));
  ASSERT_EQ(target.copyFallback, c.fallback ? 1 : 0);
  const gfx::DeviceState before = device()->state();
  ASSERT_NE(batchA_.vertices, nullptr);
  batchA_.vertices[0].diffuse = 0x12345678;  // stays unless an overlay is drawn
  fade(target, c.weight);
  EXPECT_EQ(pixel(10, 10), c.expected) << c.fallback << " " << c.weight;
  EXPECT_EQ(pixel(63, 47), c.expected) << c.fallback << " " << c.weight;
  // The overlay's alpha, still in the flushed batch's memory; no overlay at all from 255 on.
  if (c.weight >= 255) {
    EXPECT_EQ(batchA_.vertices[0].diffuse, 0x12345678u) << "no overlay drawn";
  } else {
    const int transparency = c.fallback ? 255 - std::max(c.weight, 0) : std::max(c.weight, 0);
    EXPECT_EQ(batchA_.vertices[0].diffuse >> 24, static_cast<uint32_t>(255 - transparency));
  }
  // Blend factors stay as set; blending itself is off again.
  const gfx::DeviceState& after = device()->state();
  for (auto st : {gfx::RenderState::ZEnable, gfx::RenderState::ZWriteEnable, gfx::RenderState::AlphaBlendEnable})
    EXPECT_EQ(after.get(st), before.get(st));
  for (auto st : {gfx::StageState::MinFilter, gfx::StageState::MagFilter}) EXPECT_EQ(after.get(0, st), before.get(0, st));
  EXPECT_EQ(after.texture[0], nullptr);
  EXPECT_EQ(device()->renderTarget(), &backBuffer());
}

INSTANTIATE_TEST_SUITE_P(Weights, CrossfadeWeights,
                         ::testing::Values(WeightCase{false, 0, 0xFF0000}, WeightCase{false, 254, 0x0100FE},
                                           WeightCase{false, 255, 0x0000FF}, WeightCase{false, 300, 0x0000FF},
                                           WeightCase{false, -4, 0xFF0000}, WeightCase{true, 0, 0xFF0000},
                                           WeightCase{true, 254, 0x0100FE}, WeightCase{true, 255, 0x0000FF}));

TEST_F(Crossfades, ScreenSizedTextureAndOverlayCoordinates) {
  open(640, 480);
  makeScenes();
  CrossfadeTarget target;
  ASSERT_TRUE(target.setUp(*device(), ctx_.depthFormat, 640, 480));
  EXPECT_EQ(target.textureWidth, 1024);
  EXPECT_EQ(target.textureHeight, 512);
  fade(target, 0);
  // The flushed overlay is still in the batch's memory.
  const ScreenVertex* v = batchA_.vertices;
  ASSERT_NE(v, nullptr);
  const float umax = static_cast<float>(641.0 / 1025.0), vmax = static_cast<float>(481.0 / 513.0);
  const float expected[6][4] = {{0, 0, 0, 0},         {640, 0, umax, 0},    {640, 480, umax, vmax},
                                {0, 0, 0, 0},         {0, 480, 0, vmax},    {640, 480, umax, vmax}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(v[i].x, expected[i][0]) << i;
    EXPECT_EQ(v[i].y, expected[i][1]) << i;
    EXPECT_EQ(v[i].u, expected[i][2]) << i;
    EXPECT_EQ(v[i].v, expected[i][3]) << i;
    EXPECT_EQ(v[i].diffuse >> 24, 255u) << i;
  }
  EXPECT_EQ(pixel(639, 479), 0xFF0000u);
}

// ---- the runner's scene steps, through a whole show ----

// A scene whose one object (a 2 x 2 square of colour 0x00FF00) sits at the
// centre at frame 10 and far off to the side at frames 0 and 20.
std::string movingScene() {
  return "LWSC\n1\n\nFirstFrame 1\nLastFrame 60\n\nLoadObject data\\square.lwo\nShowObject 6 7\n"
         "ObjectMotion (unnamed)\n9\n3\n100 0 4 0 0 0 1 1 1\n0 0 0 0 0\n0 0 4 0 0 0 1 1 1\n10 0 0 0 0\n"
         "100 0 4 0 0 0 1 1 1\n20 0 0 0 0\nEndBehavior 1\n\nAmbientColor 255 255 255\nAmbIntensity 1\n\n"
         "AddLight\nLightName Light\nShowLight 0 7\nLightMotion (unnamed)\n9\n1\n0 0 0 0 0 0 1 1 1\n"
         "0 0 0 0 0\nEndBehavior 1\nLightColor 255 255 255\nLgtIntensity 0\nLightType 1\nLightFalloff 0\n"
         "LensFlare 0\nShadowType 1\n\n"
         "ShowCamera 1 2\nCameraMotion (unnamed)\n9\n1\n0 0 0 0 0 0 1 1 1\n0 0 0 0 0\nEndBehavior 1\n"
         "ZoomFactor 3.23\n\nFogType 0\n";
}

class SceneSteps : public RenderFixture {
 protected:
  void writeData() {
    lwtest::Object square;
    square.points = {-1, -1, 0, -1, 1, 0, 1, 1, 0, 1, -1, 0};
    square.polygons = {{{0, 1, 2, 3}}};
    lwtest::Surface surface;
    surface.name = "Green";
    surface.colour = 0x00FF00;
    square.surfaces = {surface};
    lwtest::writeFile(path("data/square.lwo"), square.build());
    writeFile("data/moving.lws", movingScene());
    writeEmptyScene("data/empty.lws");
  }
};

// Rendered into a texture, and copied from the back buffer where render-target textures fail.
class PictureRendering : public SceneSteps, public ::testing::WithParamInterface<bool> {};

TEST_P(PictureRendering, AtSceneTimeTenInBothPaths) {
  const bool fallback = GetParam();
  writeData();
  Show& show = makeShow("loadscene sc data\\moving.lws\ncreatepic pic\nrenderinpic sc pic 100 200 1.0 0\n", 640,
                        480, [&](gfx::DeviceSettings& s) { s.failRenderTargetTextures = fallback; });
  {
    const LoadResult r = init(show);
    ASSERT_TRUE(r) << r.message();
  }
  ASSERT_EQ(show.pictureCopyFallback, fallback ? 1 : 0);
  show.runTimeline(frame_, 110);
  Scene* sc = show.scenes.findByName("sc");
  Picture* pic = show.pictures.findByName("pic");
  ASSERT_TRUE(sc && pic && pic->texture);
  EXPECT_EQ(sc->time, 10);
  EXPECT_EQ(sc->screenWidth, 640);
  EXPECT_EQ(sc->screenHeight, 480);
  // 512 x 512 projection: the square of 200 units at depth 400 spans 128 pixels around 255.
  EXPECT_EQ(pic->texture->top().readArgb(255, 255) & 0xFFFFFF, 0x00FF00u) << fallback;
  EXPECT_EQ(pic->texture->top().readArgb(100, 255) & 0xFFFFFF, 0u) << fallback;
  EXPECT_EQ(device()->renderTarget(), &backBuffer());
}

INSTANTIATE_TEST_SUITE_P(Paths, PictureRendering, ::testing::Bool());

TEST_F(SceneSteps, MainSceneAtItsSceneTime) {
  writeData();
  Show& show = makeShow("loadscene sc data\\moving.lws\nloadscene gone data\\moving.lws\n"
                        "playscene sc 100 0.5 5\nplayscene missing 150 1.0 0\n",
                        64, 48);
  {
    const LoadResult r = init(show);
    ASSERT_TRUE(r) << r.message();
  }
  show.runTimeline(frame_, 99);
  EXPECT_EQ(show.scenes.findByName("sc")->time, 0) << "nothing started";
  show.runTimeline(frame_, 110);
  EXPECT_EQ(show.scenes.findByName("sc")->time, 10);
  EXPECT_EQ(pixel(31, 23), 0x00FF00u);
  show.runTimeline(frame_, 170);  // the later playscene names no scene: passed over
  EXPECT_EQ(show.scenes.findByName("sc")->time, 40);
}

TEST_F(SceneSteps, SceneSettingsActOnce) {
  writeData();
  Show& show = makeShow("loadscene sc data\\moving.lws\nplayscene sc 0 1.0 0\nflaresize sc 5 0.25\n"
                        "slowflares sc 5 1\nhidetranspinfog sc 5 0\n",
                        64, 48);
  {
    const LoadResult r = init(show);
    ASSERT_TRUE(r) << r.message();
  }
  Scene* sc = show.scenes.findByName("sc");
  show.runTimeline(frame_, 4);
  EXPECT_EQ(sc->flareSize, 1.0);
  show.runTimeline(frame_, 6);
  EXPECT_EQ(sc->flareSize, 0.25);
  EXPECT_EQ(sc->slowFlares, 1);
  EXPECT_EQ(sc->hideTransparentInFog, 0);
  sc->flareSize = 3;
  show.runTimeline(frame_, 7);
  EXPECT_EQ(sc->flareSize, 3) << "done: not applied again";
}

TEST_F(SceneSteps, CrossfadeDrawsBothScenesAndEndsOnTheNewOne) {
  writeData();
  Show& show = makeShow("loadscene a data\\empty.lws\nloadscene b data\\moving.lws\nplayscene a 0 1.0 0\n"
                        "crossfade b 100 200 1.0 10\n",
                        64, 48);
  {
    const LoadResult r = init(show);
    ASSERT_TRUE(r) << r.message();
  }
  ASSERT_NE(show.crossfadeTarget, nullptr);
  show.runTimeline(frame_, 100);
  EXPECT_EQ(show.scenes.findByName("a")->time, 100);
  EXPECT_EQ(show.scenes.findByName("b")->time, 10);
  EXPECT_EQ(pixel(31, 23), 0u) << "weight 0: the old scene covers the new";
  show.runTimeline(frame_, 250);
  EXPECT_EQ(show.scenes.findByName("b")->time, 160);
  EXPECT_EQ(show.scenes.findByName("a")->time, 100) << "after its end only the new scene is drawn";
}

TEST_F(SceneSteps, KeySwitchesOutsideAndInsideCrossfades) {
  writeData();
  Show& show = makeShow("loadscene a data\\empty.lws\nloadscene b data\\moving.lws\nloadkeys k data\\moving.lws\n"
                        "playscene a 0 1.0 0\nswitchkeys k 5\ncrossfade b 100 200 1.0 10\nswitchkeys b 120\n",
                        64, 48);
  {
    const LoadResult r = init(show);
    ASSERT_TRUE(r) << r.message();
  }
  Scene* a = show.scenes.findByName("a");
  Scene* b = show.scenes.findByName("b");
  Scene* k = show.scenes.findByName("k");
  show.runTimeline(frame_, 6);
  EXPECT_TRUE(show.switchKeysEvents.at(0)->applied);
  EXPECT_EQ(a->solidList.head->keys.keys, k->solidList.head->keys.keys) << "a took over the key set's keys";
  const auto bKeys = b->solidList.head->keys.keys;
  show.runTimeline(frame_, 130);
  // Key switch back to b's own name inside a cross-fade with no active key
  // scene: b gets its backed-up keys and the cross-fade keeps its offset.
  EXPECT_TRUE(show.switchKeysEvents.at(1)->applied);
  EXPECT_EQ(show.keyBackupScene.name, "b");
  EXPECT_EQ(b->solidList.head->keys.keys, bKeys);
  EXPECT_EQ(show.crossfadeEvents.at(0)->frameOffset, 10);
  EXPECT_EQ(b->time, 40);
}

TEST_F(SceneSteps, TextureTurningEndsBeforeItsEnd) {
  writeData();
  writeBmp("data/halves.bmp", 4, 4, [](int x, int) { return x < 2 ? 0xFF0000u : 0x0000FFu; });
  lwtest::Object square;
  square.points = {-1, -1, 0, -1, 1, 0, 1, 1, 0, 1, -1, 0};
  square.polygons = {{{0, 1, 2, 3}}};
  lwtest::Surface surface;
  surface.name = "Turn";
  lwtest::Texture t;
  t.image = "data\\halves.bmp";
  t.size[0] = t.size[1] = t.size[2] = 2;
  surface.texture = t;
  square.surfaces = {surface};
  lwtest::writeFile(path("data/square.lwo"), square.build());
  Show& show = makeShow("loadscene sc data\\moving.lws\nplayscene sc 0 1.0 10\nrottexture sc Turn 100 200 0 0 180\n",
                        64, 48);
  {
    const LoadResult r = init(show);
    ASSERT_TRUE(r) << r.message();
  }
  MeshObject* o = show.scenes.findByName("sc")->solidList.head;
  ASSERT_NE(o, nullptr);
  // The first corner, (-100, -100, 0) in object units, on the Z-axis planar
  // map of size 2 (202 units, 1.01 times that across the map): u = 0.5 + x /
  // 204.02, v = 0.5 - y / 204.02. A half turn of bank takes it to (100, 100).
  const double size = 2 * 101 * 1.01;
  const auto uvBefore = o->polygons[0].uv;
  EXPECT_NEAR(uvBefore[0].u, 0.5 - 100 / size, 1e-9);
  EXPECT_NEAR(uvBefore[0].v, 0.5 + 100 / size, 1e-9);
  show.runTimeline(frame_, 99);
  EXPECT_EQ(o->polygons[0].uv[0].u, uvBefore[0].u);
  show.runTimeline(frame_, 100);
  EXPECT_EQ(o->polygons[0].uv[0].u, uvBefore[0].u) << "at its start the turn is 0";
  // A half turn looks the same either way round; a quarter turn does not:
  // half a tick in, the corner is at (-100, 100), so v moves and u stays.
  show.runTimeline(frame_, 100.5);
  EXPECT_NEAR(o->polygons[0].uv[0].u, 0.5 - 100 / size, 1e-9);
  EXPECT_NEAR(o->polygons[0].uv[0].v, 0.5 - 100 / size, 1e-9);
  show.runTimeline(frame_, 101);  // 180 degrees a tick: a half turn of bank
  EXPECT_NEAR(o->polygons[0].uv[0].u, 0.5 + 100 / size, 1e-9);
  EXPECT_NEAR(o->polygons[0].uv[0].v, 0.5 - 100 / size, 1e-9);
  const auto uvTurned = o->polygons[0].uv;
  show.runTimeline(frame_, 200);
  EXPECT_EQ(o->polygons[0].uv[0].u, uvTurned[0].u) << "its end is excluded";
}

}  // namespace
}  // namespace sp::testing
