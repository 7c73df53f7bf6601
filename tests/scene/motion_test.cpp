/*
 * Checks the path from motion keys to screen points. Keys are interpolated at a time into channel
 * values, which the evaluate functions write into the position, rotation and scale of objects, and
 * into the position and rotation of cameras. An object's updateTransform then builds its matrices,
 * transformPoints fills cameraPoints, and projectPoints fills screenPoints, so the three must run
 * in that order after a change of pose. Flares take the same path with a size factor that depends
 * on time. The last test swaps in a recording renderer to see which drawing and lighting
 * operations each kind of object reaches.
 */
#include <gtest/gtest.h>

#include <vector>

#include "scene/camera.h"
#include "scene/flare_object.h"
#include "scene/mesh_object.h"
#include "scene/motion.h"
#include "scene/object_renderer.h"
#include "scene/scene.h"

namespace {

using sp::MotionKey;

// Scale is set to 1 so that evaluating the key on an object leaves its size alone. Positions are
// in key units and come out × 100, so x = 1 is expected as 100.
MotionKey keyX(double frame, double x) {
  MotionKey k;
  k.value[MotionKey::X] = x;
  k.value[MotionKey::ScaleX] = k.value[MotionKey::ScaleY] = k.value[MotionKey::ScaleZ] = 1;
  k.frame = frame;
  return k;
}

// A missing result is reported with its time and then replaced by -1e300, so the caller's own
// comparison fails too instead of reading an empty optional.
double xAt(const std::vector<MotionKey>& keys, double t) {
  const auto v = sp::interpolateChannels(keys.data(), keys.size(), t);
  EXPECT_TRUE(v.has_value()) << "t = " << t;
  return v ? (*v)[MotionKey::X] : -1e300;
}

TEST(Interpolation, FollowsNewtonsFormThroughTheKeysAroundT) {
  const std::vector<MotionKey> two = {keyX(0, 0), keyX(10, 1)};
  const std::vector<MotionKey> three = {keyX(0, 0), keyX(10, 1), keyX(20, 0)};
  // The values are the squares of frame / 10, so a quadratic or a cubic through any of these keys
  // gives (t / 10)²: at 15 that is 2.25, and 225 after scaling.
  const std::vector<MotionKey> four = {keyX(0, 0), keyX(10, 1), keyX(20, 4), keyX(30, 9)};
  const std::vector<MotionKey> five = {keyX(0, 0), keyX(10, 1), keyX(20, 4), keyX(30, 9), keyX(40, 16)};
  EXPECT_DOUBLE_EQ(xAt(two, 5), 50);      // linear, × 100
  EXPECT_DOUBLE_EQ(xAt(three, 5), 75);    // quadratic through all three
  EXPECT_DOUBLE_EQ(xAt(three, 15), 75);   // last interval: quadratic through the last three
  EXPECT_DOUBLE_EQ(xAt(four, 15), 225);   // cubic reproduces the square
  EXPECT_DOUBLE_EQ(xAt(four, 25), 625);   // last interval, quadratic
  EXPECT_DOUBLE_EQ(xAt(five, 35), 1225);  // cubic in an inner interval
  // The cubic through keys at 0, 10, 20, 30 taken half way between the
  // middle two weighs their values by the Lagrange weights -1/16, 9/16, 9/16,
  // -1/16: values 0, 1, 0, 1 give 0.5, × 100.
  const std::vector<MotionKey> zigzag = {keyX(0, 0), keyX(10, 1), keyX(20, 0), keyX(30, 1)};
  // Both middle keys' outer neighbours must take part: a quadratic through the first three keys
  // would give 75 here, and one through the last three 25, instead of 50.
  EXPECT_NEAR(xAt(zigzag, 15), 100 * (-0.0625 * 0 + 0.5625 * 1 + 0.5625 * 0 - 0.0625 * 1), 1e-12);
}

// The ends differ. Past the last key its value is held, but before the first key, or with no keys,
// there is no result, so callers can keep what they had. The first key's own frame already counts
// as inside.
TEST(Interpolation, KeysAndEndsGiveKeyValues) {
  const std::vector<MotionKey> keys = {keyX(10, 1), keyX(20, 3), keyX(30, 2)};
  EXPECT_DOUBLE_EQ(xAt(keys, 10), 100);
  EXPECT_DOUBLE_EQ(xAt(keys, 20), 300);
  EXPECT_DOUBLE_EQ(xAt(keys, 30), 200);
  EXPECT_DOUBLE_EQ(xAt(keys, 31), 200);
  EXPECT_DOUBLE_EQ(xAt(keys, 1e9), 200);
  EXPECT_FALSE(sp::interpolateChannels(keys.data(), keys.size(), 5).has_value());
  EXPECT_FALSE(sp::interpolateChannels(keys.data(), 0, 5).has_value());
  const std::vector<MotionKey> one = {keyX(4, 2)};
  EXPECT_DOUBLE_EQ(xAt(one, 9), 200);
  EXPECT_FALSE(sp::interpolateChannels(one.data(), 1, 3).has_value());
}

TEST(Interpolation, ChannelsAreInFileOrderAndOnlyPositionsAreScaled) {
  MotionKey k;
  // Distinct values 1 to 9 make a swapped channel visible. The first three come out × 100 and the
  // other six unchanged.
  for (int c = 0; c < MotionKey::kChannels; ++c) k.value[c] = c + 1;
  const auto v = sp::interpolateChannels(&k, 1, 0);
  ASSERT_TRUE(v);
  const sp::ChannelValues expected = {100, 200, 300, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(*v, expected);
}

// Two keys on one frame would put 10 - 10 in the denominator of a divided difference. At 15 only
// the later key may count: (5 + 6) / 2 = 5.5, so 550.
TEST(Interpolation, KeysOnOneFrameDoNotDivideByZero) {
  // A jump at frame 10: the later key's values stand beyond it.
  const std::vector<MotionKey> jump = {keyX(0, 0), keyX(10, 1), keyX(10, 5), keyX(20, 6)};
  for (double t : {2.0, 5.0, 10.0, 12.0, 15.0, 19.0}) {
    const double x = xAt(jump, t);
    EXPECT_TRUE(std::isfinite(x)) << t;
  }
  EXPECT_DOUBLE_EQ(xAt(jump, 15), 550);  // linear from (10, 5) to (20, 6) with the earlier key dropped
  const std::vector<MotionKey> same = {keyX(10, 1), keyX(10, 2)};
  // On the shared frame itself the first key's value is given; just past it the last key's value
  // holds.
  EXPECT_DOUBLE_EQ(xAt(same, 10), 100);
  EXPECT_DOUBLE_EQ(xAt(same, 11), 200);
}

TEST(Motion, EvaluateMotionSetsPositionRotationScale) {
  sp::ObjectList list;
  sp::MeshObject a, b;
  MotionKey k = keyX(10, 1);
  k.value[MotionKey::Heading] = 30;
  k.value[MotionKey::Pitch] = 20;
  k.value[MotionKey::Bank] = 10;
  k.value[MotionKey::ScaleY] = 2;
  a.keys.keys = std::make_shared<std::vector<MotionKey>>(std::vector<MotionKey>{k});
  list.append(&a);
  list.append(&b);
  sp::evaluateMotion(list, 5);  // before the first key: reader's start values
  EXPECT_EQ(a.position, (sp::Vec3{0, 0, 0}));
  EXPECT_EQ(a.scale, (sp::Vec3{1, 1, 1}));
  // Frame 12 is past the only key, so its values hold. Angles are listed as pitch, heading, bank,
  // hence 20, 30, 10, and the rotation and scale arrive without the factor of 100.
  sp::evaluateMotion(list, 12);
  EXPECT_EQ(a.position, (sp::Vec3{100, 0, 0}));
  EXPECT_EQ(a.rotation, (sp::Angles{20, 30, 10}));
  EXPECT_EQ(a.scale, (sp::Vec3{1, 2, 1}));
  EXPECT_EQ(b.position, (sp::Vec3{0, 0, 0}));  // no keys: left alone
}

class Transform : public ::testing::Test {
 protected:
  // The object keeps a plain pointer to the fixture's camera, so a test may change the camera
  // after this and the next updateTransform sees it. One point is allocated, so only index 0 is
  // valid.
  void SetUp() override {
    object.camera = &camera;
    object.allocatePoints(1);
  }
  sp::Camera camera;
  sp::MeshObject object;
};

TEST_F(Transform, HeadingNinetyTurnsZToX) {
  object.rotation = {0, 90, 0};
  object.updateTransform();
  // Row 2 is where the Z axis ends up, since points are multiplied as row vectors. The tolerance
  // is needed because the cosine of 90 degrees in radians is not exactly 0 in floating point.
  EXPECT_NEAR(object.rotationMatrix[2][0], 1, 1e-15);
  EXPECT_NEAR(object.rotationMatrix[2][1], 0, 1e-15);
  EXPECT_NEAR(object.rotationMatrix[2][2], 0, 1e-15);
}

TEST_F(Transform, PointsGoThroughScaleRotationPositionAndCamera) {
  object.points[0] = {10, 0, 0};
  object.scale = {2, 1, 1};
  object.rotation = {0, 90, 0};  // +X goes to −Z
  object.position = {0, 0, 500};
  camera.position = {0, 0, 100};
  // x = 10 is scaled to 20, turned to z = -20, moved to 480, and is 380 from the camera at z =
  // 100. Scaling after the turn would leave z at -10 and give 390.
  object.updateTransform();
  object.transformPoints();
  EXPECT_NEAR(object.cameraPoints[0].x, 0, 1e-12);
  EXPECT_NEAR(object.cameraPoints[0].z, 380, 1e-12);
  // A camera turned by heading 90 looks along +X.
  camera.position = {};
  camera.rotation = {0, 90, 0};
  object.position = {100, 0, 0};
  object.scale = {1, 1, 1};
  object.rotation = {};
  object.points[0] = {};
  object.updateTransform();
  object.transformPoints();
  EXPECT_NEAR(object.cameraPoints[0].x, 0, 1e-12);
  EXPECT_NEAR(object.cameraPoints[0].z, 100, 1e-12);
}

TEST_F(Transform, ProjectionPutsTheViewAxisAtTheScreenCentre) {
  camera.focalLength = 200;
  object.screenWidth = 640;
  object.screenHeight = 480;
  object.points[0] = {10, 10, 100};
  object.updateTransform();
  object.transformPoints();
  object.projectPoints();
  // The screen centre is (w / 2 - 1, h / 2 - 1) = (319, 239). The offset is 200 × 10 / 100 = 20,
  // added for x and subtracted for y because screen y runs downwards. The camera depth is kept as
  // z.
  EXPECT_DOUBLE_EQ(object.screenPoints[0].x, 339);
  EXPECT_DOUBLE_EQ(object.screenPoints[0].y, 219);
  EXPECT_DOUBLE_EQ(object.screenPoints[0].z, 100);
  // Points at or behind z = 0 keep their previous screen position.
  object.points[0] = {10, 10, -5};
  // Only the point changed, so the matrices from the earlier updateTransform still apply.
  object.transformPoints();
  object.projectPoints();
  EXPECT_DOUBLE_EQ(object.screenPoints[0].x, 339);
}

// The expected factor equals 0.75 × w / h: 1 for 4:3 screens, and 0.75 × 1280 / 1024 = 0.9375 for
// the last case. The centre offset is held divided by the focal length, so a width of 640 gives
// 319 / 100 = 3.19.
TEST_F(Transform, AspectFollowsTheScreenShape) {
  camera.focalLength = 100;
  struct Case {
    int w, h;
    double aspect;
  };
  for (const Case c : {Case{640, 480, 1}, Case{800, 600, 1}, Case{1280, 960, 1}, Case{1280, 1024, 0.9375}}) {
    object.screenWidth = c.w;
    object.screenHeight = c.h;
    object.updateTransform();
    EXPECT_NEAR(object.projection[0][0], c.aspect, 1e-12) << c.w << "x" << c.h;
    EXPECT_DOUBLE_EQ(object.projection[2][0], (c.w / 2 - 1) / 100.0);
  }
}

TEST(TextureSpace, MappingAnglesTurnPointsAsDocumented) {
  // In mapping space the angles (0, 90, 0) give (−z, y, x); (90, 0, 0) give (x, z, −y).
  struct Case {
    sp::Angles angles;
    sp::Vec3 expected;
  };
  for (const Case c : {Case{{0, 0, 0}, {1, 2, 3}}, Case{{0, 90, 0}, {-3, 2, 1}}, Case{{90, 0, 0}, {1, 3, -2}}}) {
    sp::MeshObject m;
    m.allocatePoints(1);
    m.points[0] = {1, 2, 3};
    // Mapping turns the point the opposite way from an object's rotation, so the angles are
    // negated. No camera is assigned, so cameraPoints shows the effect of the rotation alone.
    m.rotation = {-c.angles.pitch, -c.angles.heading, -c.angles.bank};
    m.updateTransform();
    m.transformPoints();
    EXPECT_NEAR(m.cameraPoints[0].x, c.expected.x, 1e-12);
    EXPECT_NEAR(m.cameraPoints[0].y, c.expected.y, 1e-12);
    EXPECT_NEAR(m.cameraPoints[0].z, c.expected.z, 1e-12);
  }
}

// The results follow first argument × zoom / 3.23, so 800 at half of 3.23 gives 400, and a zoom of
// 0 gives 0.
TEST(CameraAndLights, FocalLengthFromZoomFactor) {
  EXPECT_DOUBLE_EQ(sp::focalLengthFor(800, 3.23), 800);
  EXPECT_DOUBLE_EQ(sp::focalLengthFor(800, 1.615), 400);
  EXPECT_DOUBLE_EQ(sp::focalLengthFor(512, 3.23), 512);
  EXPECT_DOUBLE_EQ(sp::focalLengthFor(800, 0), 0);
}

TEST(CameraAndLights, EvaluationUsesKeysTimesHundred) {
  sp::Camera camera;
  MotionKey k = keyX(0, 1.5);
  k.value[MotionKey::Heading] = 45;
  k.value[MotionKey::ScaleX] = 7;  // camera scale is not used
  // The list is deliberately out of order: its first element stands at frame 3, and that alone
  // makes frame 1 too early, even though the second key is at frame 0.
  camera.keys.keys = std::make_shared<std::vector<MotionKey>>(std::vector<MotionKey>{keyX(3, 9), k});
  sp::evaluateCamera(camera, 1);  // before the first key: unchanged
  EXPECT_EQ(camera.position, (sp::Vec3{0, 0, 0}));
  camera.keys.keys = std::make_shared<std::vector<MotionKey>>(std::vector<MotionKey>{k});
  sp::evaluateCamera(camera, 1);
  EXPECT_EQ(camera.position, (sp::Vec3{150, 0, 0}));
  EXPECT_EQ(camera.rotation, (sp::Angles{0, 45, 0}));

  sp::Light a, b;
  // Lights form a chain through next, and passing the head evaluates both. Each uses its own keys;
  // frame 4 is past them, so their values hold.
  a.next = &b;
  a.keys = camera.keys;
  b.keys.keys = std::make_shared<std::vector<MotionKey>>(std::vector<MotionKey>{keyX(0, -2)});
  sp::evaluateLights(&a, 4);
  EXPECT_EQ(a.position, (sp::Vec3{150, 0, 0}));
  EXPECT_EQ(b.position, (sp::Vec3{-200, 0, 0}));
}

// ---- flares ----

TEST(Flare, QuadOfSizeWithMappedCorners) {
  // A size of 300 puts corners at ±150. The eight points make two quads 0.01 apart in z, each
  // split into two triangles.
  sp::FlareObject flare(0.5 * 600, nullptr);
  EXPECT_EQ(flare.kind(), 1);
  ASSERT_EQ(flare.pointCount(), 8);
  ASSERT_EQ(flare.polygonCount(), 4);
  EXPECT_EQ(flare.points[1], (sp::Vec3{150, 150, 0}));
  EXPECT_EQ(flare.points[7], (sp::Vec3{-150, -150, 0.01}));
  EXPECT_EQ(flare.polygons[2].corner, (std::array<int32_t, 3>{5, 4, 7}));
  EXPECT_EQ(flare.polygons[3].corner, (std::array<int32_t, 3>{5, 7, 6}));
  EXPECT_EQ(flare.extent, (sp::Vec3{300, 300, 0.02}));
  EXPECT_EQ(flare.fadeInStart, -1);
  EXPECT_EQ(flare.fadeOutStart, -1);
  for (const sp::Polygon& p : flare.polygons) {
    EXPECT_EQ(p.colour, 0xFFFFFFu);
    for (int i = 0; i < 3; ++i) {
      const sp::Vec3 c = flare.points[p.corner[i]];
      // Dividing by 1.01 times the size keeps the corners just inside the texture: x = 150 gives
      // 150 / 303 + 0.5, about 0.995. v is flipped against y.
      EXPECT_NEAR(p.uv[i].u, c.x / (1.01 * 300) + 0.5, 1e-12);
      EXPECT_NEAR(p.uv[i].v, 0.5 - c.y / (1.01 * 300), 1e-12);
    }
  }
  EXPECT_EQ(flare.camera, nullptr);
}

TEST(Flare, FadeTimings) {
  sp::FlareObject flare(100, nullptr);
  struct Case {
    const char* name;
    double sizeFactor, fadeOutStart, fadeInStart, startValue, now, factor;
  };
  // A start of -1 means that fade is not running. Otherwise the factor moves from the start value
  // by 1 per 500 ms and stops at its end: growth from 0.3 reaches 0.3 + 100 / 500 = 0.5 after 100
  // ms and 1 after 350 ms.
  const Case cases[] = {
      {"steady", 1, -1, -1, 0, 5000, 1},
      {"steady at flaresize 2", 2, -1, -1, 0, 5000, 2},
      {"shrink half way", 1, 1000, -1, 1, 1250, 0.5},
      {"shrink done", 1, 1000, -1, 1, 1500, 0},
      {"shrunk stays at 0", 1, 1000, -1, 1, 9000, 0},
      {"growth from 0.3", 1, -1, 1000, 0.3, 1350, 1},
      {"growth half", 1, -1, 1000, 0.3, 1100, 0.5},
      {"grown stays at size", 1, -1, 1000, 0.3, 9000, 1},
  };
  for (const Case& c : cases) {
    flare.sizeFactor = c.sizeFactor;
    flare.fadeOutStart = c.fadeOutStart;
    flare.fadeInStart = c.fadeInStart;
    flare.fadeStartValue = c.startValue;
    EXPECT_NEAR(flare.fadeFactorAt(c.now), c.factor, 1e-12) << c.name;
  }
}

TEST(Flare, TransformScalesByTheCurrentFactor) {
  sp::Camera camera;
  sp::FlareObject flare(300, nullptr);
  flare.camera = &camera;
  flare.position = {0, 0, 1000};
  flare.sizeFactor = 2;
  flare.updateTransform();
  flare.transformPoints();
  EXPECT_DOUBLE_EQ(flare.currentFactor, 2);
  EXPECT_DOUBLE_EQ(flare.cameraPoints[1].x, 300);  // drawn at twice its built size
  flare.sizeFactor = 1;  // a change at full size shows at once
  flare.render.realTimeMs = 100;
  flare.updateTransform();
  flare.transformPoints();
  EXPECT_DOUBLE_EQ(flare.cameraPoints[1].x, 150);
  flare.fadeOutStart = 100;
  flare.fadeStartValue = 1;
  flare.render.realTimeMs = 350;
  // updateTransform works out currentFactor from render.realTimeMs, so the time must be set first.
  // Here 250 ms of shrinking leaves 0.5, and the corner at 150 lands at 75. The depth stays 1000
  // because the factor scales the points, not the position.
  flare.updateTransform();
  flare.transformPoints();
  EXPECT_DOUBLE_EQ(flare.currentFactor, 0.5);
  EXPECT_DOUBLE_EQ(flare.cameraPoints[1].x, 75);
  EXPECT_DOUBLE_EQ(flare.cameraPoints[1].z, 1000);
}

TEST(Flare, UpdateListTransformsCopiesScreenAndTime) {
  sp::Camera camera;
  camera.focalLength = 100;
  sp::ObjectList list;
  sp::FlareObject flare(100, nullptr);
  flare.camera = &camera;
  flare.position = {0, 0, 100};
  // A start time of 0 is a running fade, as only a negative start means none.
  flare.fadeOutStart = 0;
  flare.fadeStartValue = 1;
  list.append(&flare);
  list.context.screenWidth = 640;
  list.context.screenHeight = 480;
  list.context.inputs.realTimeMs = 250;
  // This one call hands the list's screen size and time to the object, then transforms and
  // projects it. The corner at 50 shrinks to 25 and lands at 319 + 25 = 344.
  sp::updateListTransforms(list);
  EXPECT_EQ(flare.screenWidth, 640);
  EXPECT_DOUBLE_EQ(flare.currentFactor, 0.5);
  EXPECT_DOUBLE_EQ(flare.screenPoints[1].x, 319 + 100 * 25.0 / 100);
}

// ---- dispatch to the renderer ----

struct RecordingRenderer : sp::ObjectRenderer {
  std::vector<std::string> calls;
  void addLight(const sp::MeshObject&, const sp::Vec3&, sp::Colour& c, const sp::Vec3&, const sp::Light&) override {
    calls.push_back("addLight");
    // Changing the colour lets the test see that the caller's own colour is passed through by
    // reference.
    c.r += 1;
  }
  void addLightWithoutNormal(const sp::MeshObject&, const sp::Vec3&, sp::Colour&, const sp::Vec3&,
                             const sp::Light&) override {
    calls.push_back("addLightWithoutNormal");
  }
  void drawTexturedObject(sp::MeshObject&, const sp::Light*) override { calls.push_back("drawTexturedObject"); }
  void drawFlare(sp::FlareObject&, const sp::Light*) override { calls.push_back("drawFlare"); }
};

TEST(Dispatch, ObjectsAndFlaresReachTheirRendererOperations) {
  RecordingRenderer r;
  sp::MeshObject mesh;
  sp::FlareObject flare(10, nullptr);
  // Calls through the base reference show that the flare's overrides are picked at run time. Five
  // calls are made below but four are recorded, since the flare's addLight never reaches the
  // renderer and leaves c.r at 1.
  sp::MeshObject& asMesh = flare;
  sp::Light light;
  sp::Colour c;
  EXPECT_EQ(mesh.kind(), 0);
  EXPECT_EQ(asMesh.kind(), 1);
  mesh.addLight(r, {}, c, {}, light);
  asMesh.addLight(r, {}, c, {}, light);  // flares are not lit
  asMesh.addLightWithoutNormal(r, {}, c, {}, light);
  mesh.draw(r, nullptr);
  asMesh.draw(r, nullptr);
  EXPECT_EQ(r.calls, (std::vector<std::string>{"addLight", "addLightWithoutNormal", "drawTexturedObject", "drawFlare"}));
  EXPECT_EQ(c.r, 1);
}

}  // namespace
