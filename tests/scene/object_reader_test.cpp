/*
 * Exercises how MeshObject reads LWOB object files and how it assigns planar and spherical texture
 * coordinates. Most reader tests describe a file as an lwtest::Object, let it build the bytes,
 * write them to a temporary directory and load that file back, then check the mesh fields or the
 * failure text. The truncation test passes the bytes straight to readObjectBytes, with a name that
 * serves only the messages. The mapping tests need no file: they fill in points and polygons by
 * hand and compare the resulting coordinates with worked values.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include <cmath>
#include <numbers>
#include <random>

#include "lwob_builder.h"
#include "pictures/picture.h"
#include "scene/camera.h"
#include "scene/mesh_object.h"

namespace {

using lwtest::Object;
using lwtest::Poly;
using lwtest::Surface;
using sp::MeshObject;

// Loads go through one fixed file name in a temporary directory, so each load replaces the file of
// the one before. Tests rely on that in two ways: a later readObjectFlags on object.lwo sees the
// bytes just loaded, and failure messages can be searched for that name.
class ObjectReader : public ::testing::Test {
 protected:
  sp::LoadResult load(const Object& o, MeshObject& out) { return loadBytes(o.build(), out); }
  sp::LoadResult loadBytes(const std::vector<uint8_t>& bytes, MeshObject& out) {
    const std::string path = dir.file("object.lwo");
    lwtest::writeFile(path, bytes);
    return out.readObjectFile(nullptr, path);
  }
  // A small object that loads: nine floats make three points in file units, and one polygon uses
  // all of them. Tests change a single aspect of it, so a failure points to that aspect.
  static Object triangle() {
    Object o;
    o.points = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    o.polygons = {{{0, 1, 2}}};
    o.surfaces = {Surface{}};
    return o;
  }
  lwtest::TempDir dir;
};

TEST_F(ObjectReader, ReadsPointsTimesHundredAndSurfaceColour) {
  Object o = triangle();
  o.points = {1.5f, -2, 0, 1, 0, 0, 0, 1, 0};
  o.surfaces[0].colour = 0x804020;
  MeshObject m;
  // The streamed message is evaluated only when the assertion fails, so the second load costs
  // nothing in a passing run.
  ASSERT_TRUE(load(o, m)) << load(o, m).message();
  ASSERT_EQ(m.pointCount(), 3);
  // File units are multiplied by 100 on loading: 1.5 becomes 150 and -2 becomes -200.
  EXPECT_EQ(m.points[0], (sp::Vec3{150, -200, 0}));
  ASSERT_EQ(m.polygonCount(), 1);
  EXPECT_EQ(m.polygons[0].colour, 0x804020u);
  EXPECT_EQ(m.polygons[0].owner, &m);
  EXPECT_EQ(m.polygons[0].texture, nullptr);
  EXPECT_EQ(m.position, (sp::Vec3{0, 0, 0}));
  EXPECT_EQ(m.scale, (sp::Vec3{1, 1, 1}));
  // The per-point work arrays must already match the point count after loading, one entry for each
  // of the three points.
  EXPECT_EQ(m.cameraPoints.size(), 3u);
  EXPECT_EQ(m.screenPoints.size(), 3u);
  EXPECT_EQ(m.vertexNormals.size(), 3u);
  EXPECT_EQ(m.vertexLight.size(), 3u);
}

TEST_F(ObjectReader, SurfaceFlagsAndTransparency) {
  struct Case {
    uint16_t flags;
    std::optional<int16_t> tran;
    uint8_t smooth, outline;
    double transparency;
  };
  // Bit 4 of the flags gives smooth and bit 2 gives outline, so 6 sets both, while bit 1 changes
  // neither. Transparency is the TRAN value over 255: 128 gives about 0.502, 255 gives 1, and an
  // absent value leaves 0.
  const Case cases[] = {
      {6, std::nullopt, 1, 1, 0.0}, {1, std::nullopt, 0, 0, 0.0}, {4, 255, 1, 0, 1.0},
      {2, 128, 0, 1, 128 / 255.0},  {0, 0, 0, 0, 0.0},
  };
  for (const Case& c : cases) {
    Object o = triangle();
    o.surfaces[0].flags = c.flags;
    o.surfaces[0].tran = c.tran;
    MeshObject m;
    ASSERT_TRUE(load(o, m));
    EXPECT_EQ(m.smoothFlag, c.smooth) << c.flags;
    EXPECT_EQ(m.outlineFlag, c.outline) << c.flags;
    EXPECT_DOUBLE_EQ(m.transparency, c.transparency) << c.flags;

    // The flags-only reader must agree with the full load on the same file, which still lies in
    // the directory from the load above. It leaves the geometry out, hence the point count of 0.
    MeshObject flagsOnly;
    ASSERT_TRUE(flagsOnly.readObjectFlags(dir.file("object.lwo")));
    EXPECT_EQ(flagsOnly.smoothFlag, c.smooth);
    EXPECT_EQ(flagsOnly.outlineFlag, c.outline);
    EXPECT_DOUBLE_EQ(flagsOnly.transparency, c.transparency);
    EXPECT_EQ(flagsOnly.pointCount(), 0);
  }
}

TEST_F(ObjectReader, WithoutSurfaceChunkTheObjectIsWhiteAndOpaque) {
  Object o = triangle();
  // The name list is set by hand because there is no surface left to carry a name. The loaded
  // surfaceName therefore has to come from SRFS and not from a SURF block.
  o.surfaceNames = {"Default"};
  o.surfaces.clear();
  MeshObject m;
  ASSERT_TRUE(load(o, m));
  EXPECT_EQ(m.polygons[0].colour, 0xFFFFFFu);
  EXPECT_EQ(m.smoothFlag, 0);
  EXPECT_EQ(m.outlineFlag, 0);
  EXPECT_EQ(m.transparency, 0);
  EXPECT_EQ(m.surfaceName, "Default");
}

// The look comes from searches in file order: the first SURF after SRFS
// whatever its name, then COLR, FLAG and TRAN each after the one before,
// across surface blocks.
TEST_F(ObjectReader, SurfaceSearchesFollowTheFileOrder) {
  struct Case {
    const char* name;
    std::vector<Surface> surfaces;
    uint32_t colour;
    uint8_t smooth, outline;
    double transparency;
  };
  const Surface body{"Body Main", 0x112233, 2};
  const Surface glass{"Glass", 0x0000FF, 4, 200};
  Surface noFlag{"Body Main", 0x445566, std::nullopt};
  // In the first case Glass comes first in the file, so its colour, flags and TRAN win although
  // SRFS lists Body Main first. In the second, Body Main gives colour and flags 2, but has no
  // TRAN, so the search runs on into Glass and finds 200. In the third, the FLAG search also runs
  // on and finds 4, giving a smooth object with the colour of Body Main.
  const Case cases[] = {
      {"SURFs in another order than SRFS", {glass, body}, 0x0000FF, 1, 0, 200 / 255.0},
      {"TRAN of the second surface", {body, glass}, 0x112233, 0, 1, 200 / 255.0},
      {"FLAG of the second surface", {noFlag, glass}, 0x445566, 1, 0, 200 / 255.0},
  };
  for (const Case& c : cases) {
    Object o;
    o.points = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    o.surfaceNames = {"Body Main", "Glass"};
    o.surfaces = c.surfaces;
    // The number after the corners is the polygon's surface, counted from 1. The two polygons use
    // different surfaces on purpose, since both must still end up with the object's one colour.
    o.polygons = {{{0, 1, 2}, 1}, {{1, 3, 2}, 2}};
    MeshObject m;
    ASSERT_TRUE(load(o, m)) << c.name;
    // The stored name stops at the first space, so "Body Main" becomes "Body".
    EXPECT_EQ(m.surfaceName, "Body") << c.name;
    ASSERT_EQ(m.polygonCount(), 2);
    EXPECT_EQ(m.polygons[0].colour, c.colour) << c.name;
    EXPECT_EQ(m.polygons[1].colour, c.colour) << c.name;
    EXPECT_EQ(m.smoothFlag, c.smooth) << c.name;
    EXPECT_EQ(m.outlineFlag, c.outline) << c.name;
    EXPECT_DOUBLE_EQ(m.transparency, c.transparency) << c.name;

    MeshObject flagsOnly;
    ASSERT_TRUE(flagsOnly.readObjectFlags(dir.file("object.lwo"))) << c.name;
    EXPECT_EQ(flagsOnly.smoothFlag, c.smooth) << c.name;
    EXPECT_EQ(flagsOnly.outlineFlag, c.outline) << c.name;
    EXPECT_DOUBLE_EQ(flagsOnly.transparency, c.transparency) << c.name;
  }
}

TEST_F(ObjectReader, LinesStayLinesAndSingleCornersAreDropped) {
  Object o = triangle();
  // Four source polygons: a line, a single corner, a triangle and another line. The single corner
  // yields no polygon, so the later ones move up by one, while sourcePolygonCount still counts it.
  o.polygons = {{{0, 1}}, {{2}}, {{0, 1, 2}}, {{2, 0}}};
  MeshObject m;
  ASSERT_TRUE(load(o, m));
  ASSERT_EQ(m.polygonCount(), 3);
  // A third corner of -1 marks a line. Code that indexes points by corner has to test for it
  // first.
  EXPECT_EQ(m.polygons[0].corner, (std::array<int32_t, 3>{0, 1, -1}));
  EXPECT_TRUE(m.polygons[0].isLine());
  EXPECT_EQ(m.polygons[1].corner, (std::array<int32_t, 3>{0, 1, 2}));
  EXPECT_EQ(m.polygons[2].corner, (std::array<int32_t, 3>{2, 0, -1}));
  EXPECT_EQ(m.sourcePolygonCount, 4);
}

// Signed area of a triangle in the XY plane (all test outlines lie there).
double area2(const MeshObject& m, const sp::Polygon& p) {
  // All three corners are used as indices, so a line must not be passed in. The result is positive
  // for counterclockwise corners and negative for clockwise ones.
  const sp::Vec3 a = m.points[p.corner[0]], b = m.points[p.corner[1]], c = m.points[p.corner[2]];
  return ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)) / 2;
}

TEST_F(ObjectReader, PolygonsOfMoreCornersBecomeTrianglesOfTheSameWinding) {
  struct Case {
    const char* name;
    std::vector<float> xy;  // outline in order
    double area;            // signed area of the outline
  };
  // The areas follow from the outlines: the L is a 2 by 2 square less a unit square, 4 - 1 = 3.
  // The arrow is the same square less the triangle above its first corner, 4 - 1 = 3. The comb is
  // 5 by 3 less two notches of 1 by 2, 15 - 4 = 11.
  const Case cases[] = {
      {"quad", {0, 0, 2, 0, 2, 1, 0, 1}, 2},
      {"clockwise quad", {0, 0, 0, 1, 2, 1, 2, 0}, -2},
      {"L shape", {0, 0, 2, 0, 2, 1, 1, 1, 1, 2, 0, 2}, 3},
      {"arrow (concave at the first corner)", {1, 1, 0, 2, 0, 0, 2, 0, 2, 2}, 3},
      {"comb", {0, 0, 5, 0, 5, 3, 4, 3, 4, 1, 3, 1, 3, 3, 2, 3, 2, 1, 1, 1, 1, 3, 0, 3}, 11},
  };
  for (const Case& c : cases) {
    Object o;
    Poly poly;
    // The list holds x and y in turn, so entry i starts corner i / 2, and z is 0 throughout.
    for (size_t i = 0; i < c.xy.size(); i += 2) {
      o.points.insert(o.points.end(), {c.xy[i], c.xy[i + 1], 0});
      poly.corners.push_back(static_cast<uint16_t>(i / 2));
    }
    o.polygons = {poly};
    o.surfaces = {Surface{}};
    MeshObject m;
    ASSERT_TRUE(load(o, m)) << c.name;
    const size_t n = poly.corners.size();
    // Cutting an outline of n corners into triangles without adding points gives n - 2 of them, so
    // the comb's 12 corners give 10.
    ASSERT_EQ(m.polygonCount(), static_cast<int32_t>(n - 2)) << c.name;
    EXPECT_EQ(m.sourcePolygonCount, 1);
    double sum = 0;
    for (const sp::Polygon& t : m.polygons) {
      // Both coordinates carry the factor 100, so an area carries 100 × 100.
      const double a = area2(m, t) / 10000;  // points are × 100
      // The product is positive only if the triangle has the outline's winding and a nonzero area,
      // which also covers the clockwise case. The sum below cannot show this alone: a fan over a
      // concave outline has flipped triangles whose negative areas still add up to the right
      // total.
      EXPECT_GT(a * c.area, 0) << c.name << ": a triangle flipped or is empty";
      sum += a;
    }
    EXPECT_NEAR(sum, c.area, 1e-9) << c.name << ": the triangles do not tile the outline";
  }
}

// Half rings of 256 corners listed from the middle of the concave inner
// arc: ear clipping tries dozens of corners for each ear, about a million
// steps a ring, so a file of many of them is cut as fans once the object's
// budget is spent, and still loads whole and at once.
TEST_F(ObjectReader, ManyLargeConcavePolygonsEndAsFans) {
  // Each ring has 128 corners on the inner arc and 128 on the outer. Forty rings need 10240
  // points, so the highest index, 10239, still fits the 16-bit corners.
  constexpr int kRings = 40, kHalf = 128;
  Object o;
  for (int r = 0; r < kRings; ++r) {
    Poly poly;
    for (int i = 0; i < 2 * kHalf; ++i) {
      // Corner 0 gets j = 64, halfway along the inner arc. Values of j from 0 to 127 run along the
      // inner arc from angle 0 to π, and 128 to 255 run back along the outer arc from π to 0, so
      // the outline closes without crossing itself.
      const int j = (i + kHalf / 2) % (2 * kHalf);  // the outline from the inner arc's middle
      const bool inner = j < kHalf;
      const double a = std::numbers::pi * (inner ? j : 2 * kHalf - 1 - j) / (kHalf - 1);
      const double radius = inner ? 1.0 : 2.0;
      o.points.insert(o.points.end(), {static_cast<float>(radius * std::cos(a)), static_cast<float>(radius * std::sin(a)),
                                       static_cast<float>(r)});
      poly.corners.push_back(static_cast<uint16_t>(r * 2 * kHalf + i));
    }
    o.polygons.push_back(poly);
  }
  o.surfaces = {Surface{}};
  MeshObject m;
  ASSERT_TRUE(load(o, m));
  ASSERT_EQ(m.polygonCount(), kRings * (2 * kHalf - 2));
  // In a fan each triangle touches the ring's first corner, so one triangle without it proves
  // another kind of cut. The lookup relies on the triangles lying in file order, 254 for each
  // ring: those of ring 1 start at polygon 254 and its points at 256.
  auto fanFromFirstCorner = [&](int ring) {
    const int32_t first = ring * 2 * kHalf;
    for (int t = 0; t < 2 * kHalf - 2; ++t) {
      const auto& c = m.polygons[static_cast<size_t>(ring * (2 * kHalf - 2) + t)].corner;
      if (c[0] != first && c[1] != first && c[2] != first) return false;
    }
    return true;
  };
  // Only the first and the last ring are checked, so the budget may run out at any ring between
  // them without breaking the test.
  EXPECT_FALSE(fanFromFirstCorner(0)) << "the first ring is ear clipped";
  EXPECT_TRUE(fanFromFirstCorner(kRings - 1)) << "the budget ran out before the last ring";
}

TEST_F(ObjectReader, DetailPolygonsAreRead) {
  Object o;
  o.points = {0, 0, 0, 4, 0, 0, 0, 4, 0, 1, 1, 0, 2, 1, 0, 1, 2, 0};
  // The base triangle carries two detail polygons, a triangle and a line. They are expected
  // directly after their parent and in their own order, as polygons 1 and 2. The plain triangle
  // that follows shows that reading resumes at the right place behind the details.
  Poly base{{0, 1, 2}, 1, {Poly{{3, 4, 5}, 1}, Poly{{3, 4}, 1}}};
  o.polygons = {base, {{0, 2, 1}}};
  o.surfaces = {Surface{}};
  MeshObject m;
  ASSERT_TRUE(load(o, m)) << load(o, m).message();
  ASSERT_EQ(m.polygonCount(), 4);
  EXPECT_EQ(m.polygons[1].corner, (std::array<int32_t, 3>{3, 4, 5}));
  EXPECT_EQ(m.polygons[2].corner, (std::array<int32_t, 3>{3, 4, -1}));
  EXPECT_EQ(m.polygons[3].corner, (std::array<int32_t, 3>{0, 2, 1}));
}

// The layout LightWave Modeler 5 writes: extra surface attributes, unknown
// chunks of odd size with their pad byte, a CRVS chunk, several surfaces.
TEST_F(ObjectReader, ModelerFileLoadsWithItsPointAndPolygonCounts) {
  Object o;
  o.extraChunks = true;
  // A unit cube: 8 points, 6 quads (Modeler reports 8 points, 6 polygons).
  o.points = {-.5f, -.5f, -.5f, .5f, -.5f, -.5f, .5f, .5f, -.5f, -.5f, .5f, -.5f,
              -.5f, -.5f, .5f,  .5f, -.5f, .5f,  .5f, .5f, .5f,  -.5f, .5f, .5f};
  // Six quads are spread over both surfaces. Each is cut in two, so 12 polygons are loaded while
  // the source count stays 6.
  o.polygons = {{{0, 3, 2, 1}, 1}, {{4, 5, 6, 7}, 1}, {{0, 1, 5, 4}, 2},
                {{2, 3, 7, 6}, 2}, {{1, 2, 6, 5}, 1}, {{0, 4, 7, 3}, 2}};
  Surface red{"Red_Side", 0xFF0000, 4};
  red.modelerExtras = true;
  Surface blue{"Blue", 0x0000FF, 0};
  blue.modelerExtras = true;
  o.surfaces = {red, blue};
  MeshObject m;
  ASSERT_TRUE(load(o, m)) << load(o, m).message();
  EXPECT_EQ(m.pointCount(), 8);
  EXPECT_EQ(m.sourcePolygonCount, 6);
  EXPECT_EQ(m.polygonCount(), 12);
  EXPECT_EQ(m.surfaceName, "Red_Side");
  EXPECT_EQ(m.smoothFlag, 1);
  m.computeExtent();
  // The largest coordinate is 0.5 × 100 = 50 on each axis, and the extent is twice that.
  EXPECT_EQ(m.extent, (sp::Vec3{100, 100, 100}));
}

TEST_F(ObjectReader, ExtentIsTwiceTheLargestCoordinate) {
  MeshObject m;
  m.allocatePoints(2);
  // The extent describes a box centred on the object's origin, not the tight bounds: x runs from
  // -3 to 2, a span of 5, yet the extent is 2 × 3 = 6. In y the negative value decides, 2 × 5 =
  // 10. No factor of 100 applies, as these points are set directly.
  m.points = {{-3, 1, 0}, {2, -5, 4}};
  m.computeExtent();
  EXPECT_EQ(m.extent, (sp::Vec3{6, 10, 8}));
  MeshObject empty;
  empty.computeExtent();
  EXPECT_EQ(empty.extent, (sp::Vec3{0, 0, 0}));
}

TEST_F(ObjectReader, DamagedFilesFailWithAReason) {
  // Overwrites bytes in a copy of the file, counted from the first occurrence of the tag: offset 0
  // is the tag itself, 4 the size field and 8 the first byte of the chunk's body. The length stays
  // the same, so the other chunks keep their places. The tag must be present and the new bytes
  // must fit.
  auto patched = [](std::vector<uint8_t> b, const char* tag, size_t offset, std::vector<uint8_t> with) {
    const std::string s(b.begin(), b.end());
    const size_t at = s.find(tag) + offset;
    for (size_t i = 0; i < with.size(); ++i) b[at + i] = with[i];
    return b;
  };
  const std::vector<uint8_t> good = triangle().build();
  Object noSurfaceNames = triangle();
  noSurfaceNames.surfaces.clear();
  noSurfaceNames.surfaceNames = {};
  std::vector<uint8_t> noSrfs = noSurfaceNames.build();
  // A renamed tag keeps a correct size, so the reader can step over the chunk as an unknown one
  // and then misses the name list.
  noSrfs = patched(noSrfs, "SRFS", 0, {'X', 'X', 'X', 'X'});
  Object noColour = triangle();
  noColour.surfaces[0].colour.reset();
  Object noFlag = triangle();
  noFlag.surfaces[0].flags.reset();
  Object badIndex = triangle();
  // Three points have the indices 0 to 2, so 3 is the first one out of range.
  badIndex.polygons = {{{0, 1, 3}}};

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* reason;  // part of the failure's text
  };
  // The huge size 0xFFFFFFFC is there for the arithmetic: in 32 bits, adding the 8 header bytes
  // wraps round to 4, which would look like a valid end. The corner count becomes 0x7FFF, or
  // 32767, far more than the chunk holds. The case with an empty reason matches any text, so it
  // checks only that loading fails and names the file.
  const std::vector<Case> cases = {
      {"empty", {}, "FORM"},
      {"not IFF", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'}, "FORM"},
      {"LWO2", patched(good, "LWOB", 0, {'L', 'W', 'O', '2'}), "LWO2"},
      {"PNTS size past the end", patched(good, "PNTS", 4, {0x7F, 0xFF, 0xFF, 0xF0}), "PNTS chunk runs past"},
      {"huge PNTS size", patched(good, "PNTS", 4, {0xFF, 0xFF, 0xFF, 0xFC}), "runs past"},
      {"no PNTS", patched(good, "PNTS", 0, {'X', 'X', 'X', 'X'}), "no PNTS"},
      {"no POLS", patched(good, "POLS", 0, {'X', 'X', 'X', 'X'}), "no POLS"},
      {"no SRFS", noSrfs, "no SRFS"},
      {"SURF without COLR", noColour.build(), "no COLR"},
      {"SURF without FLAG", noFlag.build(), "no FLAG"},
      {"point index outside the points", badIndex.build(), "uses point 3 of 3"},
      {"corner count past the chunk", patched(good, "POLS", 8, {0x7F, 0xFF}), "runs past the end of POLS"},
      {"SRFS name without NUL", patched(good, "SRFS", 4, {0, 0, 0, 4}), ""},
      {"COLR cut short", patched(good, "COLR", 4, {0, 2}), "SURF"},  // the walk then runs off the surface
  };
  for (const Case& c : cases) {
    MeshObject m;
    const sp::LoadResult r = loadBytes(c.bytes, m);
    EXPECT_FALSE(r) << c.name;
    EXPECT_NE(r.message().find(c.reason), std::string::npos) << c.name << ": " << r.message();
    EXPECT_NE(r.message().find("object.lwo"), std::string::npos) << c.name;
  }
  MeshObject missing;
  const sp::LoadResult r = missing.readObjectFile(nullptr, dir.file("nothing-here.lwo"));
  EXPECT_FALSE(r);
  EXPECT_NE(r.message().find("nothing-here.lwo"), std::string::npos);
}

// Every prefix of a valid file and seeded random corruptions load or fail
// cleanly; the sanitizer build checks that no read leaves the buffer.
TEST_F(ObjectReader, TruncatedAndCorruptedFilesNeverCrash) {
  Object o = triangle();
  o.points.insert(o.points.end(), {1, 1, 0});
  // A quad, a line and a triangle with a detail polygon bring the different polygon paths into the
  // file that is cut and corrupted below.
  o.polygons = {{{0, 1, 3, 2}}, {{0, 1}}, Poly{{0, 1, 2}, 1, {Poly{{1, 2, 3}, 1}}}};
  o.surfaces[0].tran = 40;
  o.surfaces[0].texture = lwtest::Texture{"Planar Image Map", "missing.bmp"};
  o.extraChunks = true;
  const std::vector<uint8_t> good = o.build();
  MeshObject whole;
  ASSERT_TRUE(whole.readObjectBytes(nullptr, good, "object.lwo"));
  // Where each chunk starts, and where the polygon chunk ends.
  std::vector<size_t> chunkStarts;
  size_t polsEnd = 0;
  // The first chunk follows the 12 bytes of FORM, its size and the form type. The loop needs a
  // full 8-byte header to go on.
  for (size_t at = 12; at + 8 <= good.size();) {
    chunkStarts.push_back(at);
    // Sizes are stored with the high byte first. An odd body is followed by a pad byte that its
    // size leaves out, so a size of 5 moves on by 8 + 5 + 1 = 14 bytes.
    const size_t size = uint32_t{good[at + 4]} << 24 | uint32_t{good[at + 5]} << 16 | uint32_t{good[at + 6]} << 8 | good[at + 7];
    const size_t next = at + 8 + size + (size & 1);
    if (std::equal(good.begin() + static_cast<ptrdiff_t>(at), good.begin() + static_cast<ptrdiff_t>(at) + 4, "POLS")) polsEnd = next;
    at = next;
  }
  ASSERT_GT(polsEnd, 0u);
  // A cut inside a chunk's body, or before the end of the polygon chunk,
  // fails naming the file; a cut between chunks (or in the few bytes of a
  // chunk's header) after the polygons loads them all, every corner in range.
  for (size_t n = 0; n < good.size(); ++n) {
    MeshObject m;
    const sp::LoadResult r = m.readObjectBytes(nullptr, std::span(good).first(n), "object.lwo");
    if (!r) {
      ASSERT_NE(r.message().find("object.lwo"), std::string::npos) << r.message();
      continue;
    }
    ASSERT_GE(n, polsEnd) << "a cut in the geometry loaded";
    // The upper bound is the first chunk starting after n, so the entry before it is the chunk the
    // cut falls in. There is one, because n is at least polsEnd here.
    const size_t chunkStart = *std::prev(std::upper_bound(chunkStarts.begin(), chunkStarts.end(), n));
    // A difference of 0 is a cut between chunks, and 1 to 7 a cut within the 8-byte header.
    ASSERT_LT(n - chunkStart, 8u) << "a cut inside a chunk loaded: " << n;
    ASSERT_EQ(m.polygons.size(), whole.polygons.size()) << "cut at " << n;
    // Only the upper bound is tested, because the -1 that ends a line is valid.
    for (const sp::Polygon& p : m.polygons)
      for (int32_t c : p.corner) ASSERT_LT(c, m.pointCount()) << "cut at " << n;
  }
  // The fixed seed gives the same 400 damaged files on each run, so a failure can be repeated.
  std::mt19937 rng(1234);
  for (int i = 0; i < 400; ++i) {
    std::vector<uint8_t> bad = good;
    for (int k = 0; k < 4; ++k) bad[rng() % bad.size()] = static_cast<uint8_t>(rng());
    MeshObject m;
    const sp::LoadResult r = m.readObjectBytes(nullptr, bad, "object.lwo");
    // A few changed bytes may leave a file that still loads, so both results are accepted. What
    // does load must have its corners within its points.
    if (!r) continue;
    for (const sp::Polygon& p : m.polygons)
      for (int32_t c : p.corner) EXPECT_LT(c, m.pointCount());
  }
}

// ---- texture mapping ----

// A unit square in the plane across `axis`, centred on the origin, × 100.
void quadFacing(char axis, MeshObject& m) {
  m.allocatePoints(4);
  // The corners go round the square. For 'y' the pair becomes x and z; for 'x' it becomes z and y,
  // so corner 1 is (0, -50, 50) there.
  const double s[4][2] = {{-50, -50}, {50, -50}, {50, 50}, {-50, 50}};
  for (int i = 0; i < 4; ++i) {
    if (axis == 'z') m.points[i] = {s[i][0], s[i][1], 0};
    if (axis == 'y') m.points[i] = {s[i][0], 0, s[i][1]};
    if (axis == 'x') m.points[i] = {0, s[i][1], s[i][0]};
  }
  m.polygons.resize(2);
  // Both triangles share the diagonal from corner 0 to corner 2.
  m.polygons[0].corner = {0, 1, 2};
  m.polygons[1].corner = {0, 2, 3};
  for (auto& p : m.polygons) p.owner = &m;
}

TEST(TextureMapping, PlanarMappingGivesFacingPolygonsTheirCoordinates) {
  sp::Picture picture;
  MeshObject z;
  quadFacing('z', z);
  z.applyPlanarMapping(&picture, {0, 0, 0}, 200, 100);
  EXPECT_EQ(z.polygons[0].texture, &picture);
  // Corner 1 is (50, -50, 0): u = 50/200 + 0.5, v = 0.5 + 50/100.
  EXPECT_DOUBLE_EQ(z.polygons[0].uv[1].u, 0.75);
  EXPECT_DOUBLE_EQ(z.polygons[0].uv[1].v, 1.0);

  MeshObject y;
  quadFacing('y', y);  // lies in the XZ plane: n.z = 0
  // The quad is edge-on to this projection, so it must be left without a texture instead of
  // getting squashed coordinates.
  y.applyPlanarMapping(&picture, {0, 0, 0}, 100, 100);
  EXPECT_EQ(y.polygons[0].texture, nullptr);
  // Y axis map (angles 90, 0, 0): u = 0.5 + x/Sx, v = 0.5 − z/Sz.
  y.applyPlanarMapping(&picture, {90, 0, 0}, 100, 400);
  ASSERT_EQ(y.polygons[0].texture, &picture);
  // u = 0.5 + 50 / 100 = 1 and v = 0.5 + 50 / 400 = 0.625. The two sizes differ, so swapping them
  // would show.
  EXPECT_NEAR(y.polygons[0].uv[1].u, 1.0, 1e-12);    // x = 50
  EXPECT_NEAR(y.polygons[0].uv[1].v, 0.625, 1e-12);  // z = -50
  // X axis map (0, 90, 0): u = 0.5 − z/Sz, v = 0.5 − y/Sy.
  MeshObject x;
  quadFacing('x', x);
  x.applyPlanarMapping(&picture, {0, 90, 0}, 100, 100);
  ASSERT_EQ(x.polygons[0].texture, &picture);
  // Corner 1 gives u = 0.5 - 50 / 100 = 0 and v = 0.5 + 50 / 100 = 1.
  EXPECT_NEAR(x.polygons[0].uv[1].u, 0.0, 1e-12);  // z = 50
  EXPECT_NEAR(x.polygons[0].uv[1].v, 1.0, 1e-12);  // y = -50
  // Position, rotation and scale are restored.
  EXPECT_EQ(x.position, (sp::Vec3{0, 0, 0}));
  EXPECT_EQ(x.rotation, (sp::Angles{0, 0, 0}));
}

TEST(TextureMapping, MappingRestoresTheCameraAndLeavesLinesAlone) {
  sp::Picture picture;
  sp::Camera camera;
  // The camera and the object get values other than their defaults, so a mapping that reset them
  // instead of restoring them would be caught.
  camera.position = {1, 2, 3};
  camera.rotation = {10, 20, 30};
  MeshObject m;
  quadFacing('z', m);
  m.camera = &camera;
  m.position = {5, 6, 7};
  m.rotation = {1, 2, 3};
  m.scale = {2, 2, 2};
  // Turns the second triangle into a line, which neither mapping may give a texture.
  m.polygons[1].corner[2] = -1;
  m.applyPlanarMapping(&picture, {0, 0, 0}, 100, 100);
  m.applySphericalMapping(&picture, {0, 0, 0});
  EXPECT_EQ(m.polygons[1].texture, nullptr);
  EXPECT_EQ(camera.position, (sp::Vec3{1, 2, 3}));
  EXPECT_EQ(camera.rotation, (sp::Angles{10, 20, 30}));
  EXPECT_EQ(m.camera, &camera);
  EXPECT_EQ(m.position, (sp::Vec3{5, 6, 7}));
  EXPECT_EQ(m.rotation, (sp::Angles{1, 2, 3}));
  EXPECT_EQ(m.scale, (sp::Vec3{2, 2, 2}));
}

TEST(TextureMapping, SphericalSeamMovesNegativeLongitudesPastTwoPi) {
  sp::Picture picture;
  MeshObject m;
  m.allocatePoints(3);
  // Here a is about -0.158, so corner 1 lies at x < 0 with longitude π - a = 3.3, just past π.
  // Corner 0 has longitude -0.2.
  const double a = std::numbers::pi - 3.3;  // x <= 0: longitude = π − asin(z/r) = 3.3
  m.points = {{std::cos(-0.2), 0, std::sin(-0.2)}, {-std::cos(a), 0, std::sin(a)}, {-std::cos(a), 0.1, std::sin(a)}};
  m.polygons.resize(1);
  m.polygons[0].corner = {0, 1, 2};
  m.applySphericalMapping(&picture, {0, 0, 0});
  ASSERT_EQ(m.polygons[0].texture, &picture);
  // One corner is past π, so the negative longitude moves up by 2π: (-0.2 + 6.283 + 1.571) / 6.283
  // = 1.218. Unmoved it would be 0.218, and the texture would run the long way round to corner 1
  // at 0.775.
  EXPECT_NEAR(m.polygons[0].uv[0].u, (-0.2 + 2 * std::numbers::pi + std::numbers::pi / 2) / (2 * std::numbers::pi), 1e-9);
  EXPECT_NEAR(m.polygons[0].uv[0].u, 1.218, 1e-3);
  EXPECT_NEAR(m.polygons[0].uv[1].u, (3.3 + std::numbers::pi / 2) / (2 * std::numbers::pi), 1e-9);
  EXPECT_NEAR(m.polygons[0].uv[0].v, 0.5, 1e-12);  // on the equator

  // Without a corner past π no longitude moves.
  m.points[1] = {0, 0, 1};
  // The longitudes are now about 1.57 and 1.43, both below π, so corner 0 keeps -0.2 and its u is
  // 0.218.
  m.points[2] = {0.1, 0.1, 1};
  m.applySphericalMapping(&picture, {0, 0, 0});
  EXPECT_NEAR(m.polygons[0].uv[0].u, (-0.2 + std::numbers::pi / 2) / (2 * std::numbers::pi), 1e-9);
}

}  // namespace
