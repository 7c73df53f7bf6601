// The light model, the scene pass, the list renderers and flares, checked on
// the software device pixel by pixel where the rule is exact.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "../scene/lwob_builder.h"
#include "render/lighting.h"
#include "render/renderers.h"
#include "render_fixture.h"

namespace sp::testing {
namespace {

// ---- light model ----

Light lightAt(Vec3 view, Colour colour, double range) {
  // Sets the camera-space position directly, so callers need no camera and no
  // transformLightPosition before they add the light's contribution.
  Light l;
  l.viewPosition = view;
  l.colour = colour;
  l.range = range;
  return l;
}

// Covers both falloff rules of addLightContribution, with range 0 meaning none at all, and the
// clamp at 1, which is skipped when the point faces away but still runs when nothing is added at
// distance zero.
TEST(LightModel, ContributionByDistanceFacingAndClamp) {
  const Vec3 up{0, 0, -1};  // the point at the origin faces -z
  struct Case {
    const char* what;
    Vec3 light;
    double range;
    Colour start;
    Colour expected;
  };
  const double r = 100;
  // At 60 degrees the light is at (17.32, 0, -10), 20 units away, so the cosine is 10 / 20 = 0.5.
  // With a range the head-on value is range x 0.1 / distance: at 2r that is 100 x 0.1 / 200 =
  // 0.05, and the limit itself still counts as lit. The start colours of 1.5 are above the clamp
  // on purpose, so that the result tells whether the clamp ran.
  const Case cases[] = {
      {"no range: plain cosine at any distance", {0, 0, -1e6}, 0, {0, 0, 0}, {1, 1, 1}},
      {"no range, 60 degrees", {std::sqrt(3.0) * 10, 0, -10}, 0, {0, 0, 0}, {0.5, 0.5, 0.5}},
      {"range: exactly 2r gives 0.05", {0, 0, -2 * r}, r, {0, 0, 0}, {0.05, 0.05, 0.05}},
      {"range: beyond 2r gives nothing", {0, 0, -2 * r - 1e-9}, r, {0.2, 0.2, 0.2}, {0.2, 0.2, 0.2}},
      {"facing away: nothing, not even the clamp", {0, 0, 10}, 0, {1.5, 0.2, 1.5}, {1.5, 0.2, 1.5}},
      {"a point at the light: nothing added but clamped", {0, 0, 0}, 0, {1.5, 0.2, 1.5}, {1, 0.2, 1}},
  };
  for (const Case& c : cases) {
    const Light l = lightAt(c.light, {1, 1, 1}, c.range);
    // The contribution is added in place, so the case's start colour is copied first.
    Colour colour = c.start;
    addLightContribution({0, 0, 0}, colour, up, l);
    EXPECT_NEAR(colour.r, c.expected.r, 1e-12) << c.what;
    EXPECT_NEAR(colour.g, c.expected.g, 1e-12) << c.what;
    EXPECT_NEAR(colour.b, c.expected.b, 1e-12) << c.what;
  }
  // Zero normal: adds nothing but clamps.
  Colour colour{2, 0.5, 0};
  // The light stands in front of the point and would give full brightness with any normal towards
  // it; the zero normal must neither divide by its own length nor stop the clamp, so red goes from
  // 2 to 1.
  addLightContribution({0, 0, 0}, colour, {0, 0, 0}, lightAt({0, 0, -5}, {1, 1, 1}, 0));
  EXPECT_EQ(colour, (Colour{1, 0.5, 0}));
}

// Red sums to 0.25 + 0.6 + 0.6 = 1.45 and is cut to 1; green reaches 0.25 + 0.6 + 0.1 = 0.95 and
// blue 0.45. The normal has length 3, so the result also depends on that length being divided out,
// and with range 0 the distances 10 and 20 make no difference.
TEST(LightModel, TwoLightsClampAtOne) {
  Colour colour{0.25, 0.25, 0.25};
  const Light a = lightAt({0, 0, -10}, {0.6, 0.6, 0.1}, 0), b = lightAt({0, 0, -20}, {0.6, 0.1, 0.1}, 0);
  addLightContribution({0, 0, 0}, colour, {0, 0, -3}, a);
  addLightContribution({0, 0, 0}, colour, {0, 0, -3}, b);
  EXPECT_EQ(colour.r, 1.0);
  EXPECT_EQ(colour.g, 0.95);
  EXPECT_NEAR(colour.b, 0.45, 1e-15);
}

// The light is 50 units away on the +z side, well within twice its range of 100, which gives 100 x
// 0.1 / 50 = 0.2.
TEST(LightModel, WithoutNormalHasNoFacingTest) {
  Colour colour{};
  addLightContributionWithoutNormal({0, 0, 0}, colour, lightAt({0, 0, 50}, {1, 1, 1}, 100));
  EXPECT_NEAR(colour.r, 0.2, 1e-15);  // range x 0.1 / distance
}

// The normal points straight at a light one unit away, so an ordinary lit surface would go from
// 0.3 to the clamp at 1; the flare's override has to leave the colour as it was.
TEST(LightModel, FlaresAreNotLit) {
  FlareObject flare(100, nullptr);
  SceneRenderer renderer;
  Colour colour{0.3, 0.3, 0.3};
  flare.addLight(renderer, {0, 0, 0}, colour, {0, 0, -1}, lightAt({0, 0, -1}, {1, 1, 1}, 0));
  EXPECT_EQ(colour, (Colour{0.3, 0.3, 0.3}));
}

// Sends one world position down two routes, as a light and as an object's point, and expects the
// same camera-space result. Shading subtracts one from the other, so a difference in rotation
// order or offset would misplace the lighting. The camera is moved and turned about three axes so
// that such a difference cannot cancel out.
TEST(LightModel, LightsMeetObjectsInCameraSpace) {
  Scene s;
  s.camera.position = {120, -40, 300};
  s.camera.rotation = {20, -35, 10};
  s.camera.focalLength = 100;
  Light l;
  l.camera = &s.camera;
  l.position = {50, 70, -20};
  updateLightView(l);
  transformLightPosition(l);
  MeshObject o;
  o.camera = &s.camera;
  o.allocatePoints(1);
  // The object keeps its default placement, so its point's own coordinates are also its world
  // position.
  o.points[0] = l.position;
  o.updateTransform();
  o.transformPoints();
  EXPECT_NEAR(l.viewPosition.x, o.cameraPoints[0].x, 1e-9);
  EXPECT_NEAR(l.viewPosition.y, o.cameraPoints[0].y, 1e-9);
  EXPECT_NEAR(l.viewPosition.z, o.cameraPoints[0].z, 1e-9);
}

// The triangle's edges (0, 1, 0) and (1, 1, 0) have the cross product (0, 0, -1), towards the
// camera. It is listed twice, so its corners hold (0, 0, -2): the sum is kept without normalising.
// Point 3 belongs to the line alone and keeps a zero normal.
TEST(LightModel, VertexNormalsSumFacesAndSkipLines) {
  MeshObject o;
  o.allocatePoints(4);
  o.cameraPoints = {{0, 0, 10}, {0, 1, 10}, {1, 1, 10}, {5, 5, 5}};
  Polygon tri, line;
  tri.corner = {0, 1, 2};
  line.corner = {0, 3, -1};
  o.polygons = {tri, tri, line};
  computeVertexNormals(o);
  EXPECT_EQ(o.vertexNormals[0], (Vec3{0, 0, -2}));
  EXPECT_EQ(o.vertexNormals[2], (Vec3{0, 0, -2}));
  EXPECT_EQ(o.vertexNormals[3], (Vec3{}));
  EXPECT_EQ(faceNormal(o, line), (Vec3{}));
}

// ---- scene pass ----

using Pass = RenderFixture;

// Channel value trunc(255 x min(1, ambient + f x light)).
uint32_t litChannel(double ambient, double f, double light) {
  return static_cast<uint32_t>(255.0 * std::min(1.0, ambient + f * light));
}

TEST_F(Pass, FlatLitTriangleHasTheLightModelsColour) {
  open();
  Scene& s = scene({0.1, 0.2, 0.05});
  // Upper-left half of a square at z 400: every corner is at the same
  // distance from the light on the axis, so all corners share one colour.
  object(s, s.solidList, {{-100, -100, 400}, {-100, 100, 400}, {100, 100, 400}}, {{0, 1, 2}});
  // The light is 300 units in front of the triangle's plane and has no range, so the cosine is the
  // whole factor: 300 / 331.66 = 0.9045. Red is 0.1 + 0.9045 and clamps to 255, green is trunc(255
  // x 0.6523) = 166 and blue trunc(255 x 0.2761) = 70.
  light(s, {0, 0, 100}, {1.0, 0.5, 0.25});
  draw(s);
  const double f = 300.0 / std::sqrt(100.0 * 100 * 2 + 300.0 * 300);
  const uint32_t expected = litChannel(0.1, f, 1.0) << 16 | litChannel(0.2, f, 0.5) << 8 | litChannel(0.05, f, 0.25);
  EXPECT_EQ(pixel(20, 15), expected);  // inside the triangle
  EXPECT_EQ(pixel(45, 35), 0u);        // the other half: the clear colour
  EXPECT_EQ(s.time, 0);
}

TEST_F(Pass, FogBlendsByTheFogFactorAndEndsOff) {
  open();
  Scene& s = scene({1, 1, 1});
  s.fogDistance = 1000;
  s.fogColour = 0x204080;
  wall(s, s.solidList, 400, 300, 0xC0C0C0);
  draw(s);
  // The object's share of the blend: 255 - 102 = 153, leaving 102 for the fog. Red becomes (192 x
  // 153 + 32 x 102 + 127) / 255 = 128; the 127 rounds the integer division to nearest.
  const uint32_t f = 255 - static_cast<uint32_t>(255.0 * 400 / 1000);
  uint32_t expected = 0;
  for (int shift : {16, 8, 0})
    expected |= ((0xC0 * f + channel(0x204080, shift) * (255 - f) + 127) / 255) << shift;
  EXPECT_EQ(pixel(31, 23), expected);
  // Starts at 1 so that a query which wrote nothing would fail the check instead of passing as fog
  // off.
  uint32_t value = 1;
  device()->GetRenderState(gfx::RenderState::FogEnable, &value);
  EXPECT_EQ(value, 0u);
}

// The scene is empty, so what is read back comes from the pass itself: the pixel shows the clear
// colour, and the device's fog colour is the one in force after the last list.
TEST_F(Pass, ClearsToFogColourAndBlackensFogForBlendedLists) {
  open();
  for (uint8_t hide : {0, 1}) {
    Scene& s = scene();
    s.fogColour = 0x102030;  // fog distance 0: still the clear colour
    s.hideTransparentInFog = hide;
    draw(s);
    EXPECT_EQ(pixel(0, 0), 0x102030u);
    s.fogDistance = 500;
    draw(s);
    // The start value 1 is neither of the two expected colours, so an unanswered query is noticed.
    uint32_t colour = 1;
    device()->GetRenderState(gfx::RenderState::FogColor, &colour);
    EXPECT_EQ(colour, hide ? 0u : 0x102030u);
  }
}

TEST_F(Pass, TimeWrapsAtTheLastFrame) {
  open();
  struct Case {
    int32_t lastFrame;
    double time;
    double expectedX;  // position.x: 100 per 60 frames
  };
  // A time up to and including the last frame is used as it is, and a later multiple of it shows
  // the last frame, not frame 0: 180 gives x = 100, the same as 60. Otherwise the remainder
  // counts: 90 becomes 30 and x = 50. A last frame of zero or less turns wrapping off, so 90 gives
  // 150.
  const Case cases[] = {{60, 60, 100}, {60, 60.5, 0.5 * 100 / 60}, {60, 180, 100}, {60, 90, 50},
                        {0, 90, 150}, {-5, 90, 150}};
  for (const Case& c : cases) {
    Scene& s = scene();
    s.lastFrame = c.lastFrame;
    // One point and no polygons are enough, because the check reads the object's position and no
    // pixels.
    MeshObject& o = object(s, s.solidList, {{0, 0, 100}}, {});
    auto keys = std::make_shared<std::vector<MotionKey>>(2);
    (*keys)[0].frame = 0;
    (*keys)[1].frame = 120;
    (*keys)[1].value[MotionKey::X] = 2;
    // X runs from 0 to 2 over 120 frames, and one unit in a key is 100 scene units, hence 100 per
    // 60 frames. The scale is 1 in both keys so that position is all that changes.
    for (auto& k : *keys) k.value[MotionKey::ScaleX] = k.value[MotionKey::ScaleY] = k.value[MotionKey::ScaleZ] = 1;
    o.keys.keys = keys;
    draw(s, c.time);
    EXPECT_NEAR(o.position.x, c.expectedX, 1e-9) << c.lastFrame << " " << c.time;
    // The scene keeps the time it was given; the wrapped time is used for the motion alone.
    EXPECT_EQ(s.time, c.time);
  }
}

// Half the fixture's zoom of 3.23 gives half the render width as focal length, 32 for 64 pixels.
// The test sets no focal length itself, so the value has to come from the draw.
TEST_F(Pass, FocalLengthFollowsTheRenderWidth) {
  open();
  Scene& s = scene();
  s.zoomFactor = 1.615;
  draw(s);
  EXPECT_DOUBLE_EQ(s.camera.focalLength, 64 * 1.615 / 3.23);
}

// ---- renderers ----

using Renderers = RenderFixture;

TEST_F(Renderers, NearPlaneClipping) {
  open();
  struct Case {
    const char* what;
    std::vector<Vec3> corners;
    uint32_t x, y;  // a pixel to look at
    bool lit;
  };
  // The near plane is at z = 0.5. Cutting off one corner leaves four, drawn as two triangles;
  // cutting off two leaves a smaller triangle. In the second and third cases the right edge
  // crosses row 40 near column 57, so column 52 is inside and column 60 outside.
  const Case cases[] = {
      {"one corner behind: the quad that remains", {{-400, -400, 200}, {0, 800, -100}, {400, -400, 200}}, 31, 24, true},
      {"one corner behind: a pixel only the second triangle covers",
       {{-100, 100, 300}, {100, 100, 300}, {0, -300, -100}}, 52, 40, true},
      {"one corner behind: outside the cut polygon", {{-100, 100, 300}, {100, 100, 300}, {0, -300, -100}}, 60, 40,
       false},
      {"two corners behind: the tip that remains", {{0, -1, 2}, {-3000, 3000, -200}, {3000, 3000, -200}}, 31, 24, true},
      {"a corner at exactly 0.5 and two behind: collapsed, no pixel",
       {{0, 0, 0.5}, {-300, 300, -100}, {300, 300, -100}}, 31, 24, false},
      {"all behind", {{-300, -300, -1}, {0, 300, -1}, {300, -300, -1}}, 31, 24, false},
  };
  for (const auto& list : {&Scene::solidList, &Scene::smoothList, &Scene::outlineTransparentList}) {
    for (const Case& c : cases) {
      Scene& s = scene({1, 1, 1});
      // The light sits at the camera, so a polygon that faces the viewer faces the light as well.
      light(s, {0, 0, 0}, {1, 1, 1});
      // Both windings, one object each: one of them faces the camera (and
      // the light; smooth shading leaves the other black).
      object(s, s.*list, c.corners, {{0, 1, 2}}, 0x808080);
      object(s, s.*list, c.corners, {{0, 2, 1}}, 0x808080);
      draw(s);
      EXPECT_EQ(pixel(c.x, c.y) != 0, c.lit) << c.what;
    }
  }
}

// Polygons with a NaN corner or a corner index out of range draw nothing and
// change nothing else drawn: each list's frame equals the frame of the same
// scene without them. Points 4 to 6 make a sound triangle in view, lit by
// its normals; the NaN polygon shares a corner with it.
TEST_F(Renderers, DamagedObjectsDrawNothingWrong) {
  open();
  const double nan = std::nan("");
  const std::vector<Vec3> points = {{nan, 0, 100}, {1e300, -1e300, 1e300}, {0, 0, 0.5},   {5, 5, 5},
                                    {-60, -40, 100}, {60, -40, 100},        {0, 50, 100}};
  // There are seven points, so 9, 99 and -5 are out of range, while -1 as third corner is the
  // valid mark of a line. The first polygon joins the NaN point to corner 4 of the sound triangle:
  // adding its normal there would spoil smooth shading of a polygon that must not change.
  const std::vector<std::array<int32_t, 3>> damaged = {{0, 1, 4}, {0, 9, 2}, {-5, 1, 2}, {3, 99, -1}};
  const std::vector<std::array<int32_t, 3>> whole = {{1, 2, 3}, {2, 3, -1}, {4, 6, 5}, {4, 6, -1}};
  struct List {
    const char* name;
    ObjectList Scene::*list;
    bool projected;
  };
  const List lists[] = {{"solid", &Scene::solidList, true},
                        {"smooth, no projection at all", &Scene::smoothList, false},
                        {"smooth", &Scene::smoothList, true},
                        {"outline", &Scene::outlineList, true},
                        {"transparent", &Scene::transparentList, true},
                        {"outline transparent", &Scene::outlineTransparentList, true}};
  for (const auto& [name, list, projected] : lists) {
    std::vector<uint32_t> frames[2];
    for (int withDamage = 0; withDamage < 2; ++withDamage) {
      Scene& s = scene({1, 1, 1});
      // Zoom 0 makes the focal length 0, so no point gets a usable screen position.
      if (!projected) s.zoomFactor = 0;
      // With range 50 this light ends at distance 100, and points 4 to 6 are all farther away than
      // that, so the sound triangle gets nothing from it.
      light(s, {0, 0, 0}, {1, 1, 1}, 50);
      light(s, {0, 0, 40}, {0.5, 0.5, 0.5});  // lights the sound triangle, by its normals
      std::vector<std::array<int32_t, 3>> polygons = whole;
      // The damaged polygons go in front of the whole ones, so a renderer that stopped early or
      // kept a bad state would change what is drawn after them. The points, NaN included, are the
      // same in both runs.
      if (withDamage) polygons.insert(polygons.begin(), damaged.begin(), damaged.end());
      MeshObject& o = object(s, s.*list, points, polygons);
      o.texture = &solidPicture(0x00FF00);
      // A polygon in an object without any points: every index is out of range. It is present in
      // both frames, so here the draw just has to survive it.
      object(s, s.*list, {}, {{0, 1, 2}});
      draw(s);
      for (uint32_t y = 0; y < 48; ++y)
        for (uint32_t x = 0; x < 64; ++x) frames[withDamage].push_back(pixel(x, y));
    }
    for (size_t i = 0; i < frames[0].size(); ++i)
      ASSERT_EQ(frames[1][i], frames[0][i]) << name << " list, pixel " << i % 64 << "," << i / 64;
  }
}

TEST_F(Renderers, PolygonsBeyondTheFogAreCulled) {
  open();
  struct Case {
    const char* what;
    ObjectList Scene::*list;
    uint8_t hide;
    bool drawn;
  };
  // The triangle's corners are at exactly the fog distance of 300, which already counts as beyond.
  // The outline transparent list is the one whose culling depends on hideTransparentInFog.
  const Case cases[] = {{"solid", &Scene::solidList, 0, false},
                        {"smooth", &Scene::smoothList, 0, false},
                        {"transparent", &Scene::transparentList, 0, false},
                        {"outline", &Scene::outlineList, 0, false},
                        {"outline transparent, hidden in fog", &Scene::outlineTransparentList, 1, false},
                        {"outline transparent, shown in fog", &Scene::outlineTransparentList, 0, true}};
  for (const Case& c : cases) {
    Scene& s = scene({1, 1, 1});
    s.fogDistance = 300;
    s.fogColour = 0x404040;
    s.hideTransparentInFog = c.hide;
    light(s, {0, 0, 0}, {1, 1, 1});
    object(s, s.*(c.list), {{-400, -400, 300}, {-400, 400, 300}, {400, 0, 300}}, {{0, 1, 2}});
    draw(s);
    // The frame was cleared to the fog colour, so any other value at the centre means that the
    // polygon was drawn.
    EXPECT_EQ(pixel(31, 23) != 0x404040u, c.drawn) << c.what;
  }
}

TEST_F(Renderers, LinesAtTheLastColumnAreDrawnAndBeyondAreNot) {
  open();
  // Screen x = 64 x / z + 31: x / z = 0.5 puts a point on column 63.
  for (double x : {100.0, 103.2}) {
    Scene& s = scene({1, 1, 1});
    // The three corners share one x and z, so the polygon has no area and shows as a vertical
    // line. At x = 100 it falls on column 64 x 0.5 + 31 = 63; at 103.2 it falls just past 64, off
    // the screen.
    object(s, s.outlineList, {{x, -50, 200}, {x, 50, 200}, {x, 0, 200}}, {{0, 1, 2}});
    draw(s);
    EXPECT_EQ(pixel(63, 23), x == 100.0 ? 0xFFFFFFu : 0u) << x;
  }
}

TEST_F(Renderers, OutlineListLinesBehindTheCamera) {
  open();
  // Edge a-b runs from the screen's left across the centre into the camera's back.
  const Vec3 a{-50, 0, 200}, b{50, 0, -100}, c{-50, 50, 200};
  {
    Scene& s = scene({1, 1, 1});
    object(s, s.outlineList, {a, b}, {{0, 1, -1}});
    draw(s);
    EXPECT_EQ(pixel(40, 23), 0u) << "a two-corner polygon with a corner behind draws nothing";
  }
  {
    Scene& s = scene({1, 1, 1});
    // As a side of a three-corner polygon the same edge is clipped at the near plane instead of
    // dropped. It starts at column 15 and passes column 40 at a depth of about 35, still in front
    // of the camera.
    object(s, s.outlineList, {a, b, c}, {{0, 1, 2}});
    draw(s);
    EXPECT_EQ(pixel(40, 23), 0xFFFFFFu) << "the visible part of the edge";
  }
  {
    Scene& s = scene({1, 1, 1});
    object(s, s.outlineList, {a, {50, 0, 200}}, {{0, 1, -1}});
    draw(s);
    EXPECT_EQ(pixel(31, 23), 0xFFFFFFu) << "a two-corner polygon in front";
  }
}

TEST_F(Renderers, FlatRenderersSkipEdgeOnAndBackFacingPolygons) {
  open();
  struct Case {
    const char* what;
    std::vector<Vec3> corners;
    bool lit;
  };
  // The edge-on triangle lies in the plane y = 0, which contains the camera, so it has no visible
  // area whichever way it is wound.
  const Case cases[] = {
      {"facing", {{-100, -100, 400}, {-100, 100, 400}, {100, 100, 400}}, true},
      {"facing away", {{-100, -100, 400}, {100, 100, 400}, {-100, 100, 400}}, false},
      {"edge-on", {{-100, 0, 100}, {100, 0, 100}, {0, 0, 300}}, false},
  };
  for (const Case& c : cases) {
    Scene& s = scene({0.5, 0.5, 0.5});
    // There are no lights, so a corner that was lit holds exactly the ambient 0.5.
    MeshObject& o = object(s, s.solidList, c.corners, {{0, 1, 2}});
    draw(s);
    // Drawn corners are lit into vertexLight; skipped ones are left alone.
    EXPECT_EQ(o.vertexLight[0].r == 0.5, c.lit) << c.what;
  }
}

TEST_F(Renderers, BlendedListsRestoreTheirStates) {
  open();
  Scene& s = scene();
  Picture& tex = solidPicture(0x00FF00);
  // Every list gets an untextured and a textured wall, so the state changes of both kinds are
  // exercised before the check.
  for (ObjectList* l : s.lists()) {
    wall(s, *l, 400, 50, 0x808080);
    wall(s, *l, 400, 50, 0x808080).texture = &tex;
  }
  draw(s);
  const gfx::DeviceState& st = device()->state();
  EXPECT_EQ(st.get(gfx::RenderState::AlphaBlendEnable), 0u);
  EXPECT_EQ(st.get(gfx::RenderState::ZWriteEnable), 1u);
  EXPECT_EQ(st.get(gfx::RenderState::ZEnable), 1u);
  EXPECT_EQ(st.texture[0], nullptr);
  // Vertices still waiting in a batch would be drawn later, under whatever states are set by then.
  EXPECT_EQ(batchA_.count, 0);
  EXPECT_EQ(batchB_.count, 0);
}

TEST_F(Renderers, TexturedCubeShowsItsPlanarMap) {
  open();
  writeBmp("data/halves.bmp", 4, 4, [](int x, int) { return x < 2 ? 0xFF0000u : 0x0000FFu; });
  lwtest::Object cube;
  cube.points = {-1, -1, -1, -1, 1, -1, 1, 1, -1, 1, -1, -1, -1, -1, 1, -1, 1, 1, 1, 1, 1, 1, -1, 1};
  cube.polygons = {{{0, 1, 2, 3}}, {{7, 6, 5, 4}}, {{4, 5, 1, 0}}, {{3, 2, 6, 7}}, {{1, 5, 6, 2}}, {{4, 0, 3, 7}}};
  lwtest::Surface surface;
  surface.name = "Cube";
  surface.colour = 0xFFFFFF;
  lwtest::Texture t;
  t.image = "data\\halves.bmp";
  t.size[0] = t.size[1] = t.size[2] = 2;
  surface.texture = t;
  cube.surfaces = {surface};
  Scene& s = scene({1, 1, 1});
  // The store has to be in place before the object is read, because the surface's image becomes a
  // picture while reading.
  s.pictureStore = &show_->pictures;
  auto o = std::make_unique<MeshObject>();
  o->camera = &s.camera;
  o->pictureStore = s.pictureStore;
  const std::vector<uint8_t> bytes = cube.build();
  ASSERT_TRUE(o->readObjectBytes(device(), bytes, "cube.lwo"));
  ASSERT_NE(o->texture, nullptr);
  MeshObject* m = s.adopt(std::move(o));
  // The scene owns the object from adopt on; the list receives the plain pointer.
  s.sortIntoList(m);
  m->position = {0, 0, 400};
  draw(s);
  // The face at z 300 spans 64 x 100 / 300 pixels either side of the centre.
  EXPECT_EQ(pixel(24, 23), 0xFF0000u);
  EXPECT_EQ(pixel(38, 23), 0x0000FFu);
  EXPECT_EQ(pixel(24, 16), 0xFF0000u);
  EXPECT_EQ(pixel(2, 23), 0u);
}

// A quad and a concave 12-gon (a plus sign) with the outline flag, split by
// the object reader: every edge-drawing renderer draws their own sides and
// no diagonal of the split. The edged renderers fill exactly as the flat
// renderers do, so any pixel that differs from the flat fill must lie on a
// side; the line renderer must leave everything else black.
TEST_F(Renderers, OutlinesOfSplitPolygonsShowOnlyTheirOwnSides) {
  open();
  struct Shape {
    const char* name;
    std::vector<float> outline;  // x, y pairs in file units, clockwise on the screen
    double depth;
  };
  // Both shapes reach a quarter of their depth from the axis (100 / 400 and 150 / 600), so both
  // span 16 pixels either side of the centre. That keeps the neighbourhoods examined below inside
  // the frame.
  const Shape shapes[] = {
      {"quad", {-1, -1, -1, 1, 1, 1, 1, -1}, 400},
      {"plus sign",
       {-0.5f, -1.5f, -0.5f, -0.5f, -1.5f, -0.5f, -1.5f, 0.5f, -0.5f, 0.5f, -0.5f, 1.5f, 0.5f, 1.5f, 0.5f, 0.5f,
        1.5f, 0.5f, 1.5f, -0.5f, 0.5f, -0.5f, 0.5f, -1.5f},
       600},
  };
  struct Renderer {
    const char* name;
    ObjectList Scene::*list;
    bool textured;
  };
  const Renderer renderers[] = {{"line", &Scene::outlineList, false},
                                {"edged untextured", &Scene::outlineTransparentList, false},
                                {"edged textured", &Scene::outlineTransparentList, true}};
  Picture& tex = solidPicture(0x00C000);
  for (const Shape& shape : shapes) {
    lwtest::Object o;
    lwtest::Poly poly;
    for (size_t i = 0; i < shape.outline.size(); i += 2) {
      o.points.insert(o.points.end(), {shape.outline[i], shape.outline[i + 1], 0});
      poly.corners.push_back(static_cast<uint16_t>(i / 2));
    }
    o.polygons = {poly};
    lwtest::Surface surface;
    surface.colour = 0x808080;
    surface.flags = 2;
    o.surfaces = {surface};
    const std::vector<uint8_t> bytes = o.build();
    // Draws the object through `list`; returns the frame and the projected corners.
    auto frame = [&](ObjectList Scene::*list, bool textured, std::vector<Vec3>* corners) {
      Scene& s = scene({0.5, 0.5, 0.5});
      auto m = std::make_unique<MeshObject>();
      m->camera = &s.camera;
      // No device is needed, since the surface names no image; the texture is assigned by hand
      // afterwards. ASSERT_TRUE cannot be used in a lambda that returns a value.
      EXPECT_TRUE(m->readObjectBytes(nullptr, bytes, "shape.lwo"));
      if (textured) m->texture = &tex;
      m->position = {0, 0, shape.depth};
      MeshObject* p = s.adopt(std::move(m));
      (s.*list).append(p);
      draw(s);
      // The projected points exist only after the draw. They are in outline order, so neighbours
      // in the list, with the last joined to the first, are the shape's own sides.
      if (corners) *corners = p->screenPoints;
      std::vector<uint32_t> pixels;
      for (uint32_t y = 0; y < 48; ++y)
        for (uint32_t x = 0; x < 64; ++x) pixels.push_back(pixel(x, y));
      return pixels;
    };
    for (const Renderer& r : renderers) {
      std::vector<Vec3> c;
      const std::vector<uint32_t> drawn = frame(r.list, r.textured, &c);
      // The reference frame: black for the line renderer, and the same shape through the flat
      // transparent list for the edged ones.
      const std::vector<uint32_t> fill =
          r.list == &Scene::outlineList ? std::vector<uint32_t>(64 * 48, 0) : frame(&Scene::transparentList, r.textured, nullptr);
      // Distance of pixel (x, y) from the nearest side of the outline.
      auto fromSides = [&](double x, double y) {
        double best = 1e9;
        for (size_t i = 0; i < c.size(); ++i) {
          const Vec3 a = c[i], b = c[(i + 1) % c.size()];
          const double dx = b.x - a.x, dy = b.y - a.y;
          // The nearest point's place along the side, clamped to 0..1 so that the distance is to
          // the segment and not to its endless line.
          const double t = std::clamp(((x - a.x) * dx + (y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
          best = std::min(best, std::hypot(x - a.x - t * dx, y - a.y - t * dy));
        }
        return best;
      };
      int onSides = 0;
      for (uint32_t y = 0; y < 48; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
          if (drawn[y * 64 + x] == fill[y * 64 + x]) continue;
          ++onSides;
          // The 1.5 pixels leave room for rounding the line to whole pixels; a diagonal of the
          // split runs through the inside, much farther from the sides.
          EXPECT_LE(fromSides(x, y), 1.5) << shape.name << ", " << r.name << ": a line at " << x << ", " << y;
        }
      // Every side shows: lit pixels near its middle.
      for (size_t i = 0; i < c.size(); ++i) {
        const Vec3 a = c[i], b = c[(i + 1) % c.size()];
        bool shown = false;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int x = static_cast<int>(std::lround((a.x + b.x) / 2)) + dx;
            const int y = static_cast<int>(std::lround((a.y + b.y) / 2)) + dy;
            // Accepts any changed pixel in the 3 x 3 block around the side's middle, as the line
            // may round to either neighbour.
            shown |= drawn[static_cast<size_t>(y * 64 + x)] != fill[static_cast<size_t>(y * 64 + x)];
          }
        EXPECT_TRUE(shown) << shape.name << ", " << r.name << ": side " << i;
      }
      // Without this, a renderer that drew no edges would pass the distance check, which looks at
      // changed pixels only.
      EXPECT_GT(onSides, 0) << shape.name << ", " << r.name;
      if (r.list != &Scene::outlineList) {
        EXPECT_NE(fill[23 * 64 + 31], 0u) << "the edged renderers still fill";
      }
    }
  }
}

// ---- flares ----

class Flares : public RenderFixture {
 protected:
  // A flare of 200 units at depth 1000 (about 13 pixels across the centre).
  FlareObject& flare(Scene& s, Picture* lens) {
    auto f = std::make_unique<FlareObject>(200, lens);
    f->camera = &s.camera;
    f->position = {0, 0, 1000};
    // The cast back is valid because the object was made as a FlareObject just above; the scene
    // owns it from here.
    auto* p = static_cast<FlareObject*>(s.adopt(std::move(f)));
    s.solidList.append(p);
    return *p;
  }
};

TEST_F(Flares, DrawnOverOpenSkyNotBehindAWall) {
  open();
  struct Case {
    const char* what;
    double wallZ;  // 0: no wall
    double fog;
    bool drawn;
  };
  const Case cases[] = {{"open sky", 0, 0, true},
                        {"open sky with fog", 0, 5000, true},
                        {"a wall in front", 500, 0, false},
                        {"a wall behind", 2000, 0, true}};
  for (const Case& c : cases) {
    Scene& s = scene({1, 1, 1});
    s.fogDistance = c.fog;
    Picture& lens = solidPicture(0x808080);
    // The half side equals the depth, so the wall reaches 64 pixels either side of the centre at
    // any depth and fills the frame.
    if (c.wallZ != 0) wall(s, s.solidList, c.wallZ, c.wallZ, 0x204020);
    flare(s, &lens);
    draw(s);
    const uint32_t background = c.wallZ != 0 ? 0x204020u : 0u;
    EXPECT_EQ(pixel(31, 23) != background, c.drawn) << c.what;
    // Pixel (10, 10) is well outside the flare's 13 pixels either side of the centre, so it shows
    // the background in every case.
    EXPECT_EQ(pixel(10, 10), background) << c.what;
    EXPECT_EQ(device()->state().get(gfx::RenderState::ZEnable), 1u);
    EXPECT_EQ(device()->state().get(gfx::RenderState::AlphaBlendEnable), 0u);
  }
}

// The wall hides the flare, so its visibility test runs but the flare itself is not drawn. Every
// pixel must then have the wall's colour; one left over from the probe would stand out.
TEST_F(Flares, TheProbePixelIsRestored) {
  open();
  Scene& s = scene({1, 1, 1});
  Picture& lens = solidPicture(0x808080);
  wall(s, s.solidList, 500, 500, 0x204020);
  FlareObject& f = flare(s, &lens);
  f.texture = &lens;
  draw(s);
  for (uint32_t y = 0; y < 48; ++y)
    for (uint32_t x = 0; x < 64; ++x) ASSERT_EQ(pixel(x, y), 0x204020u) << x << "," << y;
}

TEST_F(Flares, SizeZeroIsProbedButNotDrawn) {
  open();
  Scene& s = scene({1, 1, 1});
  s.flareSize = 0;
  s.slowFlares = 1;
  Picture& lens = solidPicture(0x808080);
  FlareObject& f = flare(s, &lens);
  draw(s, 0, 100);  // the size reaches the flare at this draw, the transform uses it from the next
  draw(s, 0, 200);
  // The second draw is the one that works with size 0, which is why the scene is drawn twice.
  EXPECT_EQ(f.currentFactor, 0);
  EXPECT_EQ(pixel(31, 23), 0u);
  EXPECT_EQ(f.fadeInStart, 100) << "probed: visible, so a slow fade in started";
}

TEST_F(Flares, SlowFadesKeepTheFirstStart) {
  open();
  Scene& s = scene({1, 1, 1});
  s.slowFlares = 1;
  Picture& lens = solidPicture(0x808080);
  MeshObject& w = wall(s, s.solidList, 500, 500, 0x204020);
  FlareObject& f = flare(s, &lens);
  // The wall at depth 500 hides the flare at 1000, so this draw starts the fade out. The next one
  // finds it still hidden and must keep 1000 as the start; restarting every frame would hold the
  // factor at 1 for good.
  draw(s, 0, 1000);
  draw(s, 0, 1100);
  EXPECT_EQ(f.fadeOutStart, 1000);
  EXPECT_EQ(f.fadeInStart, -1);
  // The fade runs from 1 on the time since its start, 1100 - 1000 = 100 ms.
  EXPECT_DOUBLE_EQ(f.currentFactor, 1.0 - 100 * FlareObject::kFadePerMs);
  w.position = {0, 0, 5000};  // now behind the flare
  draw(s, 0, 1200);
  // Turning visible starts the fade in at this draw's time and resets the other start to -1, so
  // the two fades do not run together.
  EXPECT_EQ(f.fadeInStart, 1200);
  EXPECT_EQ(f.fadeOutStart, -1);
  draw(s, 0, 1300);
  EXPECT_EQ(f.fadeInStart, 1200);
}

TEST_F(Flares, BehindTheNearPlaneOrInFogNeitherProbedNorDrawn) {
  open();
  for (double fog : {0.0, 900.0}) {
    Scene& s = scene({1, 1, 1});
    s.fogDistance = fog;
    // With slow flares on, either answer of a probe would record a start time, so two values of -1
    // show that no probe was made.
    s.slowFlares = 1;
    Picture& lens = solidPicture(0x808080);
    FlareObject& f = flare(s, &lens);
    // The case without fog puts the flare behind the camera; in the other it stays at depth 1000,
    // past the fog distance of 900.
    if (fog == 0) f.position = {0, 0, -50};
    draw(s, 0, 10);
    EXPECT_EQ(f.fadeInStart, -1);
    EXPECT_EQ(f.fadeOutStart, -1);
  }
}

}  // namespace
}  // namespace sp::testing
