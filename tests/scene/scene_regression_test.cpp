// Hostile object files found while hardening the readers.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lwob_builder.h"
#include "scene/mesh_object.h"
#include "scene/scene.h"

namespace {

// Many large self-intersecting polygons: ear clipping has no ear to find in
// them and used to take minutes. Every polygon still becomes corners - 2
// triangles over its own corners.
TEST(SceneRegression, ManyLargeConcavePolygonsLoadAsFullTriangleSets) {
  constexpr int kCorners = 255, kPolygons = 600;
  lwtest::Object o;
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / 16777216.0f;
  };
  for (int i = 0; i < kCorners; ++i) o.points.insert(o.points.end(), {next(), next(), 0.0f});  // scattered corners
  lwtest::Poly star;
  for (int i = 0; i < kCorners; ++i) star.corners.push_back(static_cast<uint16_t>(i));
  o.polygons.assign(kPolygons, star);
  o.surfaces.push_back(lwtest::Surface{});
  const std::vector<uint8_t> bytes = o.build();

  sp::MeshObject object;
  const sp::LoadResult r = object.readObjectBytes(nullptr, bytes, "star.lwo");
  ASSERT_TRUE(r.ok) << r.message();
  ASSERT_EQ(object.polygons.size(), size_t{kPolygons} * (kCorners - 2));
  for (const sp::Polygon& p : object.polygons)
    for (int32_t c : p.corner) ASSERT_TRUE(c >= 0 && c < kCorners);
}

// A file of nothing but empty chunks is refused at the chunk limit.
TEST(SceneRegression, TooManyChunksFail) {
  lwtest::IffWriter w;
  const size_t form = w.beginChunk("FORM");
  w.tag("LWOB");
  for (int i = 0; i < 65537; ++i) w.endChunk(w.beginChunk("XTRA"));
  w.endChunk(form);
  sp::MeshObject object;
  const sp::LoadResult r = object.readObjectBytes(nullptr, w.bytes, "chunks.lwo");
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.message(), "chunks.lwo: more than 65536 chunks");
}

// Object names are 256-character fields; a longer one is refused before any
// file is looked for, and the message does not repeat it.
TEST(SceneRegression, OverlongObjectNameFails) {
  sp::Scene scene;
  const sp::LoadResult r =
      scene.readSceneText(nullptr, "LWSC\n1\nLastFrame 10\nLoadObject " + std::string(256, 'a') + "\n", "long.lws");
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.message(), "long.lws, line 4: LoadObject file name longer than 255 characters");
}

}  // namespace
