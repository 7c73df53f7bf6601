// Reader for LightWave object files (IFF "FORM ... LWOB").
//
// The file is walked chunk by chunk (tag, U4 size, body, pad byte to an even
// length) within the FORM, so bytes inside one chunk are never mistaken for
// the tag of another. Unknown chunks (CRVS, PCHS and the rest) are skipped.
// Geometry: PNTS (three F4 per point, × 100) and POLS (U2 corner count, U2
// point indices, I2 surface; a negative surface is followed by a U2 count of
// detail polygons, whose records come next and are read like the others).
// Surface: the object has one look, found by searching the chunks in file
// order (a SURF's sub-chunks, walked with their U2 sizes, count as coming
// right after it): the first SURF after SRFS, whatever its name; the next
// COLR after it, the next FLAG after that, and the next TRAN after that to
// the end of the file, so a later surface's TRAN makes the whole object
// transparent. The texture is the first CTEX in the file, then the next
// TIMG, TFLG and TSIZ each after the one before, in whichever surface they
// are. Shows were made to look right under these rules.
//
// Polygons of more than three corners become triangles in corner order: a
// fan when the outline is convex, ear clipping when it is not (both keep the
// polygon's winding). Each triangle records which of its sides are the
// polygon's own, so outlines leave the diagonals out. One-corner polygons
// are dropped, two-corner ones stay lines.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "common/byte_reader.h"
#include "pictures/picture.h"
#include "pictures/picture_store.h"
#include "platform/files/files.h"
#include "scene/mesh_object.h"

namespace sp {
namespace {

struct Chunk {
  std::string tag;
  std::span<const uint8_t> body;
};

// A real object has a few chunks and one SURF per surface; a file of
// nothing but empty chunks would otherwise cost six times its size.
constexpr size_t kMaxChunks = 65536;

// The chunks of the FORM, in file order.
LoadResult readChunks(const std::string& name, std::span<const uint8_t> bytes, std::vector<Chunk>& out) {
  ByteReader r(bytes);
  const auto form = r.tag4();
  const auto formSize = r.u32be();
  const auto type = r.tag4();
  if (!form || !formSize || !type || *form != "FORM") return LoadResult::failure(name, "not an IFF file (no FORM header)");
  if (*type != "LWOB") return LoadResult::failure(name, "not a LightWave object (FORM type " + *type + ")");
  // Some writers leave the FORM size wrong; the file's end bounds the walk then.
  size_t end = bytes.size();
  if (*formSize >= 4 && *formSize <= end - 8) end = size_t{*formSize} + 8;
  while (r.position() + 8 <= end) {
    const std::string tag = *r.tag4();
    const uint32_t size = *r.u32be();
    if (size > end - r.position()) return LoadResult::failure(name, tag + " chunk runs past the end of the file");
    if (out.size() == kMaxChunks) return LoadResult::failure(name, "more than " + std::to_string(kMaxChunks) + " chunks");
    out.push_back({tag, *r.bytes(size)});
    if ((size & 1u) && r.position() < end) r.skip(1);
  }
  return LoadResult::success();
}

// Index of the first chunk tagged `tag` at or after `from`; chunks.size() when there is none.
size_t findFrom(const std::vector<Chunk>& chunks, std::string_view tag, size_t from) {
  for (size_t i = from; i < chunks.size(); ++i)
    if (chunks[i].tag == tag) return i;
  return chunks.size();
}

const Chunk* findChunk(const std::vector<Chunk>& chunks, std::string_view tag) {
  const size_t i = findFrom(chunks, tag, 0);
  return i < chunks.size() ? &chunks[i] : nullptr;
}

// The chunks of the file in file order, each SURF chunk followed by its
// sub-chunks (U2 sizes). The surface and texture searches below run over
// this list, so "the next X after Y" crosses surface blocks as it would in
// the file.
LoadResult withSurfaceContents(const std::string& file, const std::vector<Chunk>& chunks, std::vector<Chunk>& out) {
  for (const Chunk& c : chunks) {
    if (out.size() >= kMaxChunks) return LoadResult::failure(file, "more than " + std::to_string(kMaxChunks) + " chunks");
    out.push_back(c);
    if (c.tag != "SURF") continue;
    ByteReader r(c.body);
    if (!r.zeroTerminated(r.remaining(), true)) return LoadResult::failure(file, "SURF name without terminator");
    while (r.remaining() >= 6) {
      const std::string tag = *r.tag4();
      const uint16_t size = *r.u16be();
      auto body = r.bytes(size);
      if (!body) return LoadResult::failure(file, "SURF " + tag + " runs past the end of the surface");
      if (size & 1u) r.skip(1);
      if (out.size() >= kMaxChunks)
        return LoadResult::failure(file, "more than " + std::to_string(kMaxChunks) + " chunks");
      out.push_back({tag, *body});
    }
  }
  return LoadResult::success();
}

// A sub-chunk's body, when it holds at least n bytes.
std::optional<ByteReader> bodyOf(const Chunk& c, size_t n) {
  if (c.body.size() < n) return std::nullopt;
  return ByteReader(c.body);
}

// The names in SRFS and the first SURF after it, which gives every polygon
// its colour and flags whatever its name and whatever surface index the
// polygon carries.
struct SurfaceStart {
  std::string firstName;  // from SRFS, whole
  size_t surf = 0;        // index of that SURF; chunks.size() without one
  std::string surfName;   // for messages
};

LoadResult findSurface(const std::string& file, const std::vector<Chunk>& chunks, SurfaceStart& out) {
  const size_t srfs = findFrom(chunks, "SRFS", 0);
  if (srfs == chunks.size()) return LoadResult::failure(file, "no SRFS chunk (surface names)");
  ByteReader names(chunks[srfs].body);
  if (!names.atEnd()) {
    auto first = names.zeroTerminated(names.remaining(), true);
    if (!first) return LoadResult::failure(file, "SRFS name without terminator");
    out.firstName = *first;
  }
  out.surf = findFrom(chunks, "SURF", srfs + 1);
  if (out.surf < chunks.size()) {
    ByteReader r(chunks[out.surf].body);
    out.surfName = r.zeroTerminated(r.remaining(), true).value_or("");
  }
  return LoadResult::success();
}

// FLAG searched from `from`, then TRAN from after it to the end of the file.
LoadResult readFlagsFrom(const std::string& file, const std::vector<Chunk>& chunks, const SurfaceStart& surface,
                         size_t from, MeshObject& obj) {
  const size_t flag = findFrom(chunks, "FLAG", from);
  if (flag == chunks.size()) return LoadResult::failure(file, "surface \"" + surface.surfName + "\" has no FLAG");
  auto flags = bodyOf(chunks[flag], 2);
  if (!flags) return LoadResult::failure(file, "SURF FLAG is too short");
  const uint16_t f = *flags->u16be();
  obj.smoothFlag = (f & 4) != 0;
  obj.outlineFlag = (f & 2) != 0;
  const size_t tran = findFrom(chunks, "TRAN", flag + 1);
  if (tran == chunks.size()) return LoadResult::success();
  auto t = bodyOf(chunks[tran], 2);
  if (!t) return LoadResult::failure(file, "SURF TRAN is too short");
  obj.transparency = *t->i16be() / 255.0;
  return LoadResult::success();
}

struct TextureChunks {
  std::string kind;                  // CTEX text
  std::optional<std::string> image;  // TIMG
  std::optional<uint16_t> flags;     // TFLG
  std::optional<Vec3> size;          // TSIZ
};

// CTEX from the file start, then TIMG, TFLG and TSIZ each from after the one
// before, anywhere in the file; each is only looked for when the one before
// it was found.
LoadResult readTextureChunks(const std::string& file, const std::vector<Chunk>& chunks, TextureChunks& out) {
  const size_t ctex = findFrom(chunks, "CTEX", 0);
  if (ctex == chunks.size()) return LoadResult::success();
  ByteReader kind(chunks[ctex].body);
  // An unterminated kind text is taken whole.
  if (auto k = kind.zeroTerminated(kind.remaining(), false)) out.kind = *k;
  else out.kind.assign(reinterpret_cast<const char*>(chunks[ctex].body.data()), chunks[ctex].body.size());

  const size_t timg = findFrom(chunks, "TIMG", ctex + 1);
  if (timg == chunks.size()) return LoadResult::success();
  ByteReader image(chunks[timg].body);
  out.image = image.zeroTerminated(image.remaining(), false);
  if (!out.image) return LoadResult::failure(file, "TIMG name without terminator");

  const size_t tflg = findFrom(chunks, "TFLG", timg + 1);
  if (tflg == chunks.size()) return LoadResult::success();
  auto flags = bodyOf(chunks[tflg], 2);
  if (!flags) return LoadResult::failure(file, "SURF TFLG is too short");
  out.flags = *flags->u16be();

  const size_t tsiz = findFrom(chunks, "TSIZ", tflg + 1);
  if (tsiz == chunks.size()) return LoadResult::success();
  auto size = bodyOf(chunks[tsiz], 12);
  if (!size) return LoadResult::failure(file, "SURF TSIZ is too short");
  const double x = *size->f32be(), y = *size->f32be(), z = *size->f32be();
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return LoadResult::failure(file, "TSIZ is not a number");
  out.size = Vec3{x, y, z};
  return LoadResult::success();
}

// ---- polygons ----

// 2D cross product of (b - a) and (c - b).
double turn(const std::array<double, 2>& a, const std::array<double, 2>& b, const std::array<double, 2>& c) {
  return (b[0] - a[0]) * (c[1] - b[1]) - (b[1] - a[1]) * (c[0] - b[0]);
}

double edgeSide(const std::array<double, 2>& a, const std::array<double, 2>& b, const std::array<double, 2>& p) {
  return (b[0] - a[0]) * (p[1] - a[1]) - (b[1] - a[1]) * (p[0] - a[0]);
}

// Splits a polygon of n > 3 corners into triangles that keep its winding.
constexpr size_t kMaxEarClipCorners = 256;

// Ear clipping costs up to corners^3 steps a polygon; a file of many large
// concave polygons would take minutes. Once less than a worst-case cut of
// this budget (steps per object) is left, the remaining corners are cut as
// a fan, still in corner order. The budget holds one worst-case polygon of
// the most corners, or hundreds of concave ones of a few dozen corners.
constexpr uint64_t kEarClipBudget = uint64_t{1} << 24;

// Triangles are given as corner positions in the polygon (0..n-1), so that
// the caller can tell the polygon's own sides from the diagonals.
void triangulate(const std::vector<int32_t>& idx, const std::vector<Vec3>& pts, std::vector<std::array<size_t, 3>>& out,
                 uint64_t& budget) {
  const size_t n = idx.size();
  auto fan = [&] {
    for (size_t i = 1; i + 1 < n; ++i) out.push_back({0, i, i + 1});
  };
  if (n > kMaxEarClipCorners) return fan();
  // Project onto the plane across the largest component of Newell's normal.
  Vec3 normal;
  for (size_t i = 0; i < n; ++i) {
    const Vec3 a = pts[idx[i]], b = pts[idx[(i + 1) % n]];
    normal.x += (a.y - b.y) * (a.z + b.z);
    normal.y += (a.z - b.z) * (a.x + b.x);
    normal.z += (a.x - b.x) * (a.y + b.y);
  }
  const double ax = std::fabs(normal.x), ay = std::fabs(normal.y), az = std::fabs(normal.z);
  std::vector<std::array<double, 2>> v(n);
  for (size_t i = 0; i < n; ++i) {
    const Vec3 p = pts[idx[i]];
    if (ax >= ay && ax >= az) v[i] = {p.y, p.z};
    else if (ay >= az) v[i] = {p.z, p.x};
    else v[i] = {p.x, p.y};
  }
  double area = 0;
  for (size_t i = 0; i < n; ++i) area += v[i][0] * v[(i + 1) % n][1] - v[(i + 1) % n][0] * v[i][1];
  const double sign = area < 0 ? -1.0 : 1.0;
  bool convex = true;
  for (size_t i = 0; i < n && convex; ++i)
    convex = turn(v[(i + n - 1) % n], v[i], v[(i + 1) % n]) * sign >= 0;
  if (convex || area == 0) return fan();

  std::vector<size_t> rem(n);
  for (size_t i = 0; i < n; ++i) rem[i] = i;
  while (rem.size() > 3) {
    const size_t m = rem.size();
    if (budget < m * m) {
      for (size_t i = 1; i + 1 < m; ++i) out.push_back({rem[0], rem[i], rem[i + 1]});
      return;
    }
    size_t ear = m;
    for (size_t k = 0; k < m && ear == m; ++k) {
      budget -= m;
      const size_t a = rem[(k + m - 1) % m], b = rem[k], c = rem[(k + 1) % m];
      if (turn(v[a], v[b], v[c]) * sign <= 0) continue;
      bool empty = true;
      for (size_t q = 0; q < m && empty; ++q) {
        const size_t p = rem[q];
        if (p == a || p == b || p == c || v[p] == v[a] || v[p] == v[b] || v[p] == v[c]) continue;
        const double s0 = edgeSide(v[a], v[b], v[p]) * sign, s1 = edgeSide(v[b], v[c], v[p]) * sign,
                     s2 = edgeSide(v[c], v[a], v[p]) * sign;
        empty = !(s0 >= 0 && s1 >= 0 && s2 >= 0);
      }
      if (empty) ear = k;
    }
    if (ear == m) ear = 0;  // self-intersecting outline: cut anyway so the loop ends
    out.push_back({rem[(ear + m - 1) % m], rem[ear], rem[(ear + 1) % m]});
    rem.erase(rem.begin() + static_cast<std::ptrdiff_t>(ear));
  }
  out.push_back({rem[0], rem[1], rem[2]});
}

// The sides of a triangle of corner positions that are sides of the n-gon.
uint8_t ownEdges(const std::array<size_t, 3>& t, size_t n) {
  const auto side = [n](size_t a, size_t b) { return (a + 1) % n == b || (b + 1) % n == a; };
  return static_cast<uint8_t>((side(t[0], t[1]) ? Polygon::edgeBit(0, 1) : 0) |
                              (side(t[1], t[2]) ? Polygon::edgeBit(1, 2) : 0) |
                              (side(t[2], t[0]) ? Polygon::edgeBit(2, 0) : 0));
}

LoadResult readPolygons(const std::string& file, const Chunk& pols, MeshObject& obj, uint32_t colour) {
  ByteReader r(pols.body);
  std::vector<int32_t> idx;
  std::vector<std::array<size_t, 3>> split;
  struct Triangle {
    std::array<int32_t, 3> corner;
    uint8_t ownEdges;
  };
  std::vector<Triangle> triangles;
  const size_t pointCount = obj.points.size();
  int32_t records = 0;
  uint64_t earClipBudget = kEarClipBudget;
  while (!r.atEnd()) {
    const auto n = r.u16be();
    if (!n || !r.canRead(size_t{*n} * 2 + 2))
      return LoadResult::failure(file, "polygon " + std::to_string(records) + " runs past the end of POLS");
    idx.clear();
    for (uint16_t i = 0; i < *n; ++i) {
      const uint16_t p = *r.u16be();
      if (p >= pointCount)
        return LoadResult::failure(file, "polygon " + std::to_string(records) + " uses point " + std::to_string(p) +
                                             " of " + std::to_string(pointCount));
      idx.push_back(p);
    }
    const int16_t surface = *r.i16be();
    if (surface < 0 && !r.skip(2))  // count of the detail polygons that follow
      return LoadResult::failure(file, "polygon " + std::to_string(records) + " runs past the end of POLS");
    ++records;

    triangles.clear();
    if (idx.size() == 2) triangles.push_back({{idx[0], idx[1], -1}, Polygon::kAllEdges});
    else if (idx.size() == 3) triangles.push_back({{idx[0], idx[1], idx[2]}, Polygon::kAllEdges});
    if (idx.size() > 3) {
      split.clear();
      triangulate(idx, obj.points, split, earClipBudget);
      for (const auto& t : split) triangles.push_back({{idx[t[0]], idx[t[1]], idx[t[2]]}, ownEdges(t, idx.size())});
    }
    if (obj.polygons.size() + triangles.size() > kMaxObjectPolygons)
      return LoadResult::failure(file, "more than " + std::to_string(kMaxObjectPolygons) + " polygons");
    for (const Triangle& t : triangles) {
      Polygon poly;
      poly.corner = t.corner;
      poly.ownEdges = t.ownEdges;
      poly.colour = colour;
      poly.owner = &obj;
      obj.polygons.push_back(poly);
    }
  }
  obj.sourcePolygonCount = records;
  return LoadResult::success();
}

}  // namespace

LoadResult MeshObject::readObjectFile(gfx::Device* device, std::string_view path) {
  const files::FileBytes file = files::readShowFile(path);
  if (!file.ok()) return LoadResult::failure(std::string(path), files::describe(file.error));
  return readObjectBytes(device, file.bytes, path);
}

LoadResult MeshObject::readObjectBytes(gfx::Device* device, std::span<const uint8_t> bytes, std::string_view fileName) {
  const std::string name(fileName);
  std::vector<Chunk> chunks;
  if (auto e = readChunks(name, bytes, chunks); !e) return e;

  position = {};
  rotation = {};
  scale = {1, 1, 1};

  std::vector<Chunk> all;
  if (auto e = withSurfaceContents(name, chunks, all); !e) return e;
  SurfaceStart surface;
  if (auto e = findSurface(name, all, surface); !e) return e;
  const std::string& first = surface.firstName;
  surfaceName = first.substr(0, std::min(first.size(), first.find_first_of(" \t\r\n\v\f")));

  uint32_t colour = 0xFFFFFF;
  if (surface.surf < all.size()) {
    const size_t colr = findFrom(all, "COLR", surface.surf + 1);
    if (colr == all.size()) return LoadResult::failure(name, "surface \"" + surface.surfName + "\" has no COLR");
    auto c = bodyOf(all[colr], 4);
    if (!c) return LoadResult::failure(name, "SURF COLR is too short");
    colour = *c->u32be() >> 8;
    if (auto e = readFlagsFrom(name, all, surface, colr + 1, *this); !e) return e;
  }

  const Chunk* pnts = findChunk(chunks, "PNTS");
  if (!pnts) return LoadResult::failure(name, "no PNTS chunk (points)");
  const size_t pointCount = pnts->body.size() / 12;
  if (pointCount > kMaxObjectPoints)
    return LoadResult::failure(name, "more than " + std::to_string(kMaxObjectPoints) + " points");
  allocatePoints(pointCount);
  ByteReader pr(pnts->body);
  for (Vec3& p : points) {
    const double x = *pr.f32be(), y = *pr.f32be(), z = *pr.f32be();
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
      return LoadResult::failure(name, "point " + std::to_string(&p - points.data()) + " is not a number");
    p = {x * 100, y * 100, z * 100};
  }

  const Chunk* pols = findChunk(chunks, "POLS");
  if (!pols) return LoadResult::failure(name, "no POLS chunk (polygons)");
  if (auto e = readPolygons(name, *pols, *this, colour); !e) return e;

  TextureChunks tex;
  if (auto e = readTextureChunks(name, all, tex); !e) return e;
  if (!tex.image) return LoadResult::success();
  mappingKind = tex.kind;
  imageName = *tex.image;
  // "(none)" is LightWave's word for an empty image slot, not a file.
  if (imageName.empty() || imageName == "(none)") return LoadResult::success();
  textureFlags = tex.flags.value_or(0);
  if (tex.size) textureSize = *tex.size * 101.0;
  if (!loadTexture(device, imageName)) return LoadResult::success();
  if (!tex.flags || !tex.size) return LoadResult::success();

  const Vec3 s = textureSize * 1.01;
  const int axis = (textureFlags & 1) ? 0 : (textureFlags & 2) ? 1 : (textureFlags & 4) ? 2 : -1;
  if (mappingKind == "Cubic Image Map") {
    applyPlanarMapping(texture, {0, 0, 0}, s.x, s.y);
    applyPlanarMapping(texture, {0, 90, 0}, s.z, s.y);
    applyPlanarMapping(texture, {90, 0, 0}, s.x, s.z);
  } else if (mappingKind == "Planar Image Map") {
    mappingAngles = {};
    if (axis == 0) {
      mappingAngles = {0, 90, 0};
      applyPlanarMapping(texture, mappingAngles, s.z, s.y);
    } else if (axis == 1) {
      mappingAngles = {90, 0, 0};
      applyPlanarMapping(texture, mappingAngles, s.x, s.z);
    } else if (axis == 2) {
      applyPlanarMapping(texture, mappingAngles, s.x, s.y);
    }
  } else if (mappingKind == "Spherical Image Map") {
    if (axis == 0) mappingAngles = {1, 91, 0};
    else if (axis == 1) mappingAngles = {91, 1, 0};
    else if (axis == 2) mappingAngles = {1, 1, 0};
    if (axis >= 0) applySphericalMapping(texture, mappingAngles);
  }
  return LoadResult::success();
}

LoadResult MeshObject::loadTexture(gfx::Device* device, const std::string& path) {
  if (!pictureStore) return LoadResult::failure(path, "no picture store for textures");
  Picture* picture = nullptr;
  LoadResult r = pictureStore->findOrLoad(device, path, picture);
  texture = picture;
  return r;
}

LoadResult MeshObject::readObjectFlags(std::string_view path) {
  const std::string name(path);
  const files::FileBytes file = files::readShowFile(path);
  if (!file.ok()) return LoadResult::failure(name, files::describe(file.error));
  std::vector<Chunk> chunks;
  if (auto e = readChunks(name, file.bytes, chunks); !e) return e;
  std::vector<Chunk> all;
  if (auto e = withSurfaceContents(name, chunks, all); !e) return e;
  SurfaceStart surface;
  if (auto e = findSurface(name, all, surface); !e) return e;
  if (surface.surf == all.size()) return LoadResult::success();
  return readFlagsFrom(name, all, surface, surface.surf + 1, *this);
}

}  // namespace sp
