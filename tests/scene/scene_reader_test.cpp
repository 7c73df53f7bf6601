/*
 * Exercises how Scene reads LightWave scene text, reads a second scene as a key set, and takes
 * over that set's keys. The fixture writes small object files whose surfaces differ in flags and
 * transparency, and fullScene builds one text that refers to them by path. Tests read this text
 * whole, cut short, or with one phrase exchanged by replaced. The results are checked through the
 * scene's linked lists, into which objects are sorted by surface, and through the text of
 * failures.
 */
#include <gtest/gtest.h>

#include <cstring>

#include <filesystem>
#include <string>

#include "lwob_builder.h"
#include "scene/flare_object.h"
#include "scene/scene.h"

namespace {

using lwtest::Object;
using lwtest::Surface;
using sp::Scene;

// Exchanges the first occurrence, or all of them on request. The search goes on behind the
// inserted text, so a replacement that contains the searched phrase cannot loop for ever. A phrase
// that is not found fails the test, since the case would otherwise run on unchanged text.
std::string replaced(std::string s, const std::string& from, const std::string& to, bool all = false) {
  size_t at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  for (; at != std::string::npos; at = all ? s.find(from, at + to.size()) : std::string::npos)
    s.replace(at, from.size(), to);
  return s;
}

// One object block as LightWave 5 writes it.
std::string objectBlock(const std::string& path, const std::string& keys = "1\n0 0 0 0 0 0 1 1 1\n0 0 0 0 0\n") {
  // The 9 is the number of channels. After it, keys starts with the key count, followed for each
  // key by a line of nine values and a line of five whose first is the frame.
  return "LoadObject " + path + "\nShowObject 6 7\nObjectMotion (unnamed)\n9\n" + keys +
         "EndBehavior 1\nShadowOptions 7\n\n";
}

// The falloff and flare texts are whole lines with their own line breaks, so a test can leave out
// or change any of them. The key is the nine values of the light's single key.
std::string lightBlock(const std::string& name, const std::string& falloff, const std::string& flare,
                       const std::string& key = "0 0 0 0 0 0 1 1 1") {
  return "AddLight\nLightName " + name + "\nShowLight 0 7\nLightMotion (unnamed)\n9\n1\n" + key +
         "\n0 0 0 0 0\nEndBehavior 1\nLightColor 255 255 255\nLgtIntensity 0.5\nLightType 1\n" + falloff + flare +
         "ShadowType 1\n\n";
}

class SceneReader : public ::testing::Test {
 protected:
  void SetUp() override {
    auto surf = [](const char* name, uint16_t flags, std::optional<int16_t> tran) {
      Surface s;
      s.name = name;
      s.flags = flags;
      s.tran = tran;
      return s;
    };
    // Flags and TRAN choose the list: none gives solid, outline alone outline, outline with
    // transparency its own list, and smooth goes to smoothList even when transparent. The triangle
    // counts of 1, 2 and 3 let the polygon totals tell the opaque lists apart.
    writeObject("plain.lwo", surf("Plain", 0, std::nullopt), 1);
    writeObject("glassedge.lwo", surf("GlassEdge", 6, 100), 1);
    writeObject("glasssmooth.lwo", surf("GlassSmooth", 4, 100), 2);
    writeObject("wire.lwo", surf("Wire", 2, std::nullopt), 3);
    // Opaque in its first surface: the second surface's TRAN makes it transparent.
    writeObject("glass.lwo", surf("Glass", 0, std::nullopt), 1, surf("Pane", 0, 100));
  }
  void writeObject(const std::string& name, const Surface& s, int triangles, std::optional<Surface> second = {}) {
    Object o;
    o.points = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    // The same triangle is repeated, as only the number of polygons matters here.
    for (int i = 0; i < triangles; ++i) o.polygons.push_back({{0, 1, 2}});
    o.surfaces = {s};
    if (second) o.surfaces.push_back(*second);
    lwtest::writeFile(dir.file(name), o.build());
  }
  std::string obj(const std::string& name) const { return dir.file(name); }

  // A LightWave 5 scene with every object kind, three lights and fog.
  std::string fullScene() const {
    // The first object has three keys at frames 0, 10 and 20 with x = 0, 1 and 2. The null object
    // is expected in none of the lists. Of the three lights, the first has falloff with range 0,
    // the second a real range and a scale of 5, and the third neither falloff nor flare.
    return "LWSC\n1\n\nFirstFrame 1\nLastFrame 60\nFrameStep 1\nPreviewFirstFrame 0\n\n" +
           objectBlock(obj("plain.lwo"),
                       "3.0\n0 0 0 0 0 0 1 1 1\n0 0 0 0 0\n1 0 0 0 0 0 1 1 1\n10 0 0 0 0\n"
                       "2 0 0 0 0 0 1 1 1\n20 0 0 0 0\n") +
           "AddNullObject NullObject\nShowObject 6 7\nObjectMotion (unnamed)\n9\n1\n0 0 0 0 0 0 1 1 1\n0 0 0 0 0\n"
           "EndBehavior 1\n\n" +
           objectBlock(obj("glassedge.lwo")) + objectBlock(obj("glasssmooth.lwo")) + objectBlock(obj("wire.lwo")) +
           objectBlock(obj("glass.lwo")) + objectBlock(obj("plain.lwo")) +
           "AmbientColor 255 128 0\nAmbIntensity 0.5\n\n" +
           lightBlock("Off", "LightFalloff 1\nLightRange 0\n", "LensFlare 1\nFlareIntensity 0.5\nFlareDissolve 0\n") +
           lightBlock("Ranged", "LightFalloff 1\nLightRange 2\n", "LensFlare 1\nFlareIntensity 0.25\n",
                      "1 2 3 0 0 0 5 5 5") +
           lightBlock("Plain", "LightFalloff 0\n", "LensFlare 0\n") +
           "ShowCamera 1 2\nCameraMotion (unnamed)\n9\n1\n0 0 -5 0 0 0 1 1 1\n0 0 0 0 0\nEndBehavior 1\n"
           "ZoomFactor 3.2\nResolutionMultiplier 1.0\nBlurLength 0.5\n\nSolidBackdrop 1\nBackdropColor 0 0 0\n"
           "FogType 1\nFogMinDist 0\nFogMaxDist 12.5\nFogMinAmount 0\nFogMaxAmount 1\nFogColor 10 20 30\n\n"
           "DitherIntensity 1\nAnimatedDither 0\n";
  }
  lwtest::TempDir dir;
};

// Follows the next links from the head, so the order of the result is the order of the list, which
// the checks by index depend on.
std::vector<const sp::MeshObject*> members(const sp::ObjectList& list) {
  std::vector<const sp::MeshObject*> v;
  for (const sp::MeshObject* o = list.head; o; o = o->next) v.push_back(o);
  return v;
}

std::vector<const sp::Light*> lights(const Scene& s) {
  std::vector<const sp::Light*> v;
  for (const sp::Light* l = s.lights.head; l; l = l->next) v.push_back(l);
  return v;
}

TEST_F(SceneReader, ReadsALightWaveFiveScene) {
  const std::string path = dir.file("scene.lws");
  lwtest::writeFile(path, fullScene());
  Scene scene;
  const sp::LoadResult r = scene.readSceneFile(nullptr, path);
  ASSERT_TRUE(r) << r.message();
  EXPECT_EQ(scene.lastFrame, 60);
  EXPECT_DOUBLE_EQ(scene.zoomFactor, 3.2);
  EXPECT_DOUBLE_EQ(scene.ambient.r, 0.5);
  // Ambient light is the colour times the intensity, scaled to 0 to 1: 128 × 0.5 / 255 is about
  // 0.251.
  EXPECT_DOUBLE_EQ(scene.ambient.g, 128 * 0.5 / 255);
  EXPECT_DOUBLE_EQ(scene.ambient.b, 0);
  // The far fog distance gets the same factor of 100 as the points: 12.5 becomes 1250. The fog
  // colour 10 20 30 is packed as 0x0A, 0x14, 0x1E.
  EXPECT_DOUBLE_EQ(scene.fogDistance, 1250);
  EXPECT_EQ(scene.fogColour, 0x000A141Eu);

  // Lists by surface: plain objects and the two flares in solidList.
  const auto solid = members(scene.solidList);
  ASSERT_EQ(solid.size(), 4u);
  EXPECT_EQ(solid[0]->surfaceName, "Plain");
  EXPECT_EQ(solid[1]->surfaceName, "Plain");
  // Kind 1 is a flare. The flares follow the objects in the list, in the order of their lights.
  EXPECT_EQ(solid[2]->kind(), 1);
  EXPECT_EQ(solid[3]->kind(), 1);
  ASSERT_EQ(members(scene.outlineTransparentList).size(), 1u);
  EXPECT_EQ(scene.outlineTransparentList.head->surfaceName, "GlassEdge");
  ASSERT_EQ(members(scene.smoothList).size(), 1u);
  EXPECT_EQ(scene.smoothList.head->surfaceName, "GlassSmooth");
  ASSERT_EQ(members(scene.outlineList).size(), 1u);
  EXPECT_EQ(scene.outlineList.head->surfaceName, "Wire");
  ASSERT_EQ(members(scene.transparentList).size(), 1u);
  EXPECT_EQ(scene.transparentList.head->surfaceName, "Glass");

  // A key count written 3.0: three keys of fourteen tokens each.
  const sp::MeshObject& first = *solid[0];
  ASSERT_EQ(first.keyCount(), 3);
  // Keys hold the values as written in the file, so x is 2 here and not 200.
  EXPECT_EQ((*first.keys.keys)[2].value[sp::MotionKey::X], 2);
  EXPECT_EQ((*first.keys.keys)[2].frame, 20);
  EXPECT_EQ(first.camera, &scene.camera);
  // The largest x and y are 1 × 100, and the extent is twice that. The triangle is flat, so z
  // stays 0.
  EXPECT_EQ(first.extent, (sp::Vec3{200, 200, 0}));

  // Lights: falloff 1 with range 0 is off (not listed), range 2 gives 200.
  const auto ls = lights(scene);
  ASSERT_EQ(ls.size(), 2u);
  EXPECT_DOUBLE_EQ(ls[0]->range, 200);
  // A light without falloff also has range 0, but it stays in the list, unlike the one whose
  // falloff is on with range 0.
  EXPECT_DOUBLE_EQ(ls[1]->range, 0);
  EXPECT_EQ(ls[1]->colour, (sp::Colour{0.5, 0.5, 0.5}));
  EXPECT_EQ(ls[0]->camera, &scene.camera);

  // Flares: size intensity × 600, keys of their light with scale 1.
  const auto& offFlare = static_cast<const sp::FlareObject&>(*solid[2]);
  const auto& rangedFlare = static_cast<const sp::FlareObject&>(*solid[3]);
  // An intensity of 0.5 gives a size of 300, so the corner lies 150 from the centre; 0.25 gives
  // 75. The first flare exists although its light was dropped from the list.
  EXPECT_EQ(offFlare.points[1], (sp::Vec3{150, 150, 0}));
  EXPECT_EQ(rangedFlare.points[1], (sp::Vec3{75, 75, 0}));
  ASSERT_EQ(rangedFlare.keyCount(), 1);
  const sp::MotionKey& k = (*rangedFlare.keys.keys)[0];
  EXPECT_EQ(k.value[sp::MotionKey::X], 1);
  // The light's key has scale 5. The flare must have its own copy of the keys, because setting the
  // scale to 1 in shared keys would change the light too, which the check on the light below would
  // show.
  EXPECT_EQ(k.value[sp::MotionKey::ScaleX], 1);
  EXPECT_EQ(k.value[sp::MotionKey::ScaleZ], 1);
  EXPECT_EQ((*ls[0]->keys.keys)[0].value[sp::MotionKey::ScaleX], 5);  // the light keeps its own
  EXPECT_EQ(rangedFlare.camera, &scene.camera);
  EXPECT_EQ(offFlare.texture, rangedFlare.texture);

  // Camera motion × 100 on evaluation.
  ASSERT_EQ(scene.camera.keyCount(), 1);
  // Evaluation at frame 0 turns the key's z of -5 into -500 and stores it as the camera's
  // position.
  sp::evaluateCamera(scene.camera, 0);
  EXPECT_EQ(scene.camera.position, (sp::Vec3{0, 0, -500}));

  // Polygon index for the opaque lists only; flares count in solidList.
  EXPECT_EQ(scene.solidList.polygonTotal, 1 + 1 + 4 + 4);
  // This object has TRAN 100, yet it counts with its two triangles, because it was sorted into
  // smoothList and not into a transparent list.
  EXPECT_EQ(scene.smoothList.polygonTotal, 2);
  EXPECT_EQ(scene.outlineList.polygonTotal, 3);
  EXPECT_EQ(scene.transparentList.polygonTotal, 0);
  EXPECT_EQ(scene.outlineTransparentList.polygonTotal, 0);
  ASSERT_EQ(scene.outlineList.polygonIndex.size(), 3u);
  // The index holds pointers to the objects' own polygons, so each still leads back to its object
  // through owner.
  EXPECT_EQ(scene.outlineList.polygonIndex[2]->owner, scene.outlineList.head);
}

TEST_F(SceneReader, FogTypeZeroHasNoFog) {
  Scene scene;
  // The distance and colour lines stay in the text, so the zeros show that the type alone turns
  // fog off.
  const std::string text = replaced(fullScene(), "FogType 1", "FogType 0");
  ASSERT_TRUE(scene.readSceneText(nullptr, text, "scene.lws"));
  EXPECT_EQ(scene.fogDistance, 0);
  EXPECT_EQ(scene.fogColour, 0u);
}

TEST_F(SceneReader, MissingKeywordsFailWithTheirNameAndLine) {
  struct Case {
    std::string from, to, reason;
    bool all = false;
  };
  // Unless all is set, only the first occurrence changes: one light without LightColor is enough
  // to fail, though the later lights still have theirs. A key count may be written 3.0, but -1 and
  // 1e9 are refused although both are numbers. LastFrame 6.5 fails because it is not whole.
  const std::vector<Case> cases = {
      {"LastFrame", "LostFrame", "LastFrame"},
      {"AmbientColor", "AmbientColour", "AmbientColor"},
      {"AddLight", "AddLamp", "AddLight", true},
      {"LightMotion", "LampMotion", "LightMotion"},
      {"LightColor", "LightColour", "LightColor"},
      {"LightColor", "LightColour", "LightColor", true},
      {"LightRange 0", "LightRang 0", "LightRange"},
      {"FlareIntensity 0.5", "FlareIntense 0.5", "FlareIntensity"},
      {"ShowCamera", "HideCamera", "ShowCamera"},
      {"CameraMotion", "CamMotion", "CameraMotion"},
      {"ZoomFactor", "Zoom", "ZoomFactor"},
      {"FogType", "FogKind", "FogType"},
      {"FogColor", "FogColour", "FogColor"},
      {"ObjectMotion (unnamed)\n9\n3.0", "Motion (unnamed)\n9\n3.0", "ObjectMotion"},
      {"3.0\n", "-1\n", "key count"},
      {"3.0\n", "1e9\n", "key count"},
      {"3.0\n", "three\n", "not a number"},
      {"1 0 0 0 0 0 1 1 1", "1 0 0 zero 0 0 1 1 1", "not a number"},
      {"ObjectMotion (unnamed)\n9", "ObjectMotion (unnamed)\n8", "has 8 channels"},
      {"LastFrame 60", "LastFrame 6.5", "LastFrame"},
      {"LoadObject " + obj("wire.lwo"), "LoadObject ", "LoadObject without a file name"},
  };
  for (const Case& c : cases) {
    Scene scene;
    const sp::LoadResult r = scene.readSceneText(nullptr, replaced(fullScene(), c.from, c.to, c.all), "scene.lws");
    EXPECT_FALSE(r) << c.from << " -> " << c.to;
    EXPECT_NE(r.message().find(c.reason), std::string::npos) << c.from << ": " << r.message();
    // Besides the reason, each message must give the scene's name and a line.
    EXPECT_NE(r.message().find("scene.lws, line "), std::string::npos) << r.message();
  }
}

TEST_F(SceneReader, AMissingObjectFileFailsNamingIt) {
  Scene scene;
  // The scene text itself is valid here, so the message has to name the object file and not just
  // the scene.
  const sp::LoadResult r = scene.readSceneText(nullptr, replaced(fullScene(), "wire.lwo", "gone.lwo"), "scene.lws");
  EXPECT_FALSE(r);
  EXPECT_NE(r.message().find("gone.lwo"), std::string::npos) << r.message();
}

TEST_F(SceneReader, ObjectPathsKeepTheirSpaces) {
  std::filesystem::copy_file(obj("wire.lwo"), dir.file("my wire.lwo"));
  Scene scene;
  // The name is set off by a tab and followed by a blank and a carriage return, as in a file with
  // Windows line ends. Those must go, while the space inside the name stays.
  const sp::LoadResult r =
      scene.readSceneText(nullptr, replaced(fullScene(), "LoadObject " + obj("wire.lwo"), "LoadObject\t" + dir.file("my wire.lwo") + " \r"), "s.lws");
  ASSERT_TRUE(r) << r.message();
  EXPECT_EQ(scene.outlineList.head->surfaceName, "Wire");
}

// A scene needs everything up to its fog colour, a key set everything up to
// the camera's zoom: cut before the end of that keyword, each fails naming
// the scene, or the object file whose name the cut shortened; cut later, it
// may load or fail but never crashes.
TEST_F(SceneReader, TruncatedScenesFailCleanly) {
  const std::string text = fullScene();
  // The limit is the end of the keyword, so a cut within the word itself still counts as a missing
  // keyword. What follows the keyword is left open, since a shortened number can still be a
  // number.
  const size_t sceneNeeds = text.find("FogColor") + std::strlen("FogColor");
  const size_t keysNeed = text.find("ZoomFactor") + std::strlen("ZoomFactor");
  // Every third length is tried. The cut exactly in front of FogColor is tested on its own after
  // the loop.
  for (size_t n = 0; n < text.size(); n += 3) {
    SCOPED_TRACE("cut at " + std::to_string(n));
    const std::string_view cut = std::string_view(text).substr(0, n);
    // Without a line break rfind gives npos, and adding 1 wraps to 0, the start of the text.
    const size_t lineStart = cut.rfind('\n') + 1;
    const bool inObjectName = cut.substr(lineStart).starts_with("LoadObject ");
    auto namesAFile = [&](const sp::LoadResult& l) {
      return l.message().find("scene.lws") != std::string::npos ||
             (inObjectName && l.message().find(cut.substr(lineStart + 11)) != std::string::npos);
    };
    Scene scene;
    // The cut is a view into the longer text with no zero at its end, so the reader has to go by
    // the length.
    const sp::LoadResult r = scene.readSceneText(nullptr, cut, "scene.lws");
    if (n < sceneNeeds) {
      EXPECT_FALSE(r);
      EXPECT_TRUE(namesAFile(r)) << r.message();
    }
    Scene keys;
    const sp::LoadResult k = keys.readKeySetText(cut, "scene.lws");
    if (n < keysNeed) {
      EXPECT_FALSE(k);
      EXPECT_TRUE(namesAFile(k)) << k.message();
    }
  }
  Scene scene;
  EXPECT_FALSE(scene.readSceneText(nullptr, text.substr(0, text.find("FogColor")), "scene.lws"));
}

TEST_F(SceneReader, KeySetsSortObjectsAlikeAndKeepEveryLight) {
  Scene keys;
  const sp::LoadResult r = keys.readKeySetText(fullScene(), "keys.lws");
  ASSERT_TRUE(r) << r.message();
  const auto solid = members(keys.solidList);
  ASSERT_EQ(solid.size(), 4u);
  EXPECT_EQ(solid[0]->pointCount(), 0);  // no geometry
  EXPECT_EQ(solid[2]->kind(), 0);        // flare stand-ins are plain objects
  EXPECT_EQ(solid[2]->keyCount(), 1);
  EXPECT_EQ(members(keys.outlineTransparentList).size(), 1u);
  EXPECT_EQ(members(keys.smoothList).size(), 1u);
  EXPECT_EQ(members(keys.outlineList).size(), 1u);
  EXPECT_EQ(members(keys.transparentList).size(), 1u);
  EXPECT_EQ(lights(keys).size(), 3u);  // the switched-off light too
  // A key set ends with the camera's zoom, so the fog in this text is not taken over.
  EXPECT_EQ(keys.fogDistance, 0);
  EXPECT_EQ(keys.solidList.polygonTotal, 0);
}

TEST_F(SceneReader, SwitchKeysSharesKeysAndPairsByPosition) {
  Scene scene;
  ASSERT_TRUE(scene.readSceneText(nullptr, fullScene(), "scene.lws"));
  // The key set has one more plain object (solidList) and its lights move.
  std::string text = replaced(fullScene(), "AmbientColor", objectBlock(obj("plain.lwo")) + "AmbientColor");
  text = replaced(text, "1 2 3 0 0 0 5 5 5", "7 7 7 0 0 0 1 1 1");
  Scene keys;
  ASSERT_TRUE(keys.readKeySetText(text, "keys.lws"));
  // Counted before the switch, because switchKeys appends an object for each surplus entry of the
  // key set.
  const size_t solidBefore = members(scene.solidList).size();
  scene.switchKeys(keys);
  const auto solid = members(scene.solidList);
  const auto theirs = members(keys.solidList);
  ASSERT_EQ(solid.size(), solidBefore + 1);
  // The added object has keys but no geometry. It must still get this scene's camera and not that
  // of the key set.
  EXPECT_EQ(solid.back()->pointCount(), 0);
  EXPECT_EQ(solid.back()->camera, &scene.camera);
  for (size_t i = 0; i < solid.size(); ++i) EXPECT_EQ(solid[i]->keys.keys, theirs[i]->keys.keys) << i;
  EXPECT_EQ(scene.camera.keys.keys, keys.camera.keys.keys);
  // The scene dropped its switched-off first light, the key set kept it: the
  // scene's lights take the keys one position earlier, and one light is added.
  const auto mine = lights(scene), theirLights = lights(keys);
  ASSERT_EQ(mine.size(), 3u);
  EXPECT_EQ(mine[0]->keys.keys, theirLights[0]->keys.keys);
  EXPECT_EQ(mine[1]->keys.keys, theirLights[1]->keys.keys);
  EXPECT_EQ(mine[2]->keys.keys, theirLights[2]->keys.keys);
  // The added light is black, so it brings keys but no brightness.
  EXPECT_EQ(mine[2]->colour, (sp::Colour{0, 0, 0}));
  // Extra objects of the scene keep their keys when the key set is shorter.
  Scene shortKeys;
  // Without the glass object the key set's transparentList is empty, so the scene's object there
  // has no partner.
  ASSERT_TRUE(shortKeys.readKeySetText(replaced(fullScene(), objectBlock(obj("glass.lwo")), ""), "k.lws"));
  const auto before = scene.transparentList.head->keys.keys;
  scene.switchKeys(shortKeys);
  // The pointer is the one held before the second switch, so the object goes on with the keys from
  // the first set.
  EXPECT_EQ(scene.transparentList.head->keys.keys, before);
}

}  // namespace
