/*
 * Builds simple polygon meshes and writes them as big-endian LWOB object files. Each shape
 * function adds points to a Mesh and passes polygons to Mesh::face with a rough outward direction,
 * which settles the winding, so corner lists need not be listed in a particular direction. Meshes
 * can be merged with append. writeObject then packs points, polygons and one surface into nested
 * byte buffers, because a chunk's size must be known before its body is written, and saves the
 * result in one go.
 */
#include "objects.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace showdata {

uint32_t Mesh::add(Vec3 p) {
  points.push_back(p);
  return static_cast<uint32_t>(points.size() - 1);
}

// The first three corners give the normal; if it points against `outward`, the order is reversed.
// Only the sign matters, so `outward` need not be exact or of unit length. The corners must
// already be in points, and the first three must not lie on one line.
void Mesh::face(std::vector<uint32_t> corners, Vec3 outward) {
  const Vec3 n = cross(points[corners[1]] - points[corners[0]], points[corners[2]] - points[corners[0]]);
  if (dot(n, outward) < 0) std::reverse(corners.begin(), corners.end());
  polys.push_back(std::move(corners));
}

// Corner numbers shift by the points already here: with 8 present, corner 3 becomes 11. `other`
// must be a different mesh, since it is read while this one grows.
void Mesh::append(const Mesh& other, Vec3 offset) {
  const auto base = static_cast<uint32_t>(points.size());
  for (const Vec3& p : other.points) points.push_back(p + offset);
  for (auto poly : other.polys) {
    for (uint32_t& i : poly) i += base;
    polys.push_back(std::move(poly));
  }
}

Mesh box(Vec3 s) {
  Mesh m;
  const double hx = s.x / 2, hy = s.y / 2, hz = s.z / 2;
  // The bits of i pick the sides: 1 for +x, 2 for +y, 4 for +z. Corner 5 is therefore (+x, -y,
  // +z).
  for (int i = 0; i < 8; ++i) m.add({(i & 1) ? hx : -hx, (i & 2) ? hy : -hy, (i & 4) ? hz : -hz});
  m.face({0, 2, 3, 1}, {0, 0, -1});
  m.face({4, 5, 7, 6}, {0, 0, 1});
  m.face({0, 1, 5, 4}, {0, -1, 0});
  m.face({2, 6, 7, 3}, {0, 1, 0});
  m.face({0, 4, 6, 2}, {-1, 0, 0});
  m.face({1, 3, 7, 5}, {1, 0, 0});
  return m;
}

// Two poles plus rings - 1 circles of `segments` points, so 12 segments and 8 rings make 86
// points. Needs at least 3 segments and 2 rings.
Mesh sphere(double r, int segments, int rings) {
  Mesh m;
  const uint32_t top = m.add({0, r, 0});
  for (int j = 1; j < rings; ++j) {
    const double a = kPi * j / rings;
    for (int i = 0; i < segments; ++i) {
      const double b = 2 * kPi * i / segments;
      m.add({r * std::sin(a) * std::cos(b), r * std::cos(a), r * std::sin(a) * std::sin(b)});
    }
  }
  const uint32_t bottom = m.add({0, -r, 0});
  // Circle j counts from 1 below the top pole. The modulo joins the last segment to the first:
  // with 8 segments, at(2, 8) is point 9, the same as at(2, 0).
  auto at = [&](int j, int i) { return 1 + static_cast<uint32_t>((j - 1) * segments + (i % segments)); };
  // A sum rather than an average, which is enough because the sphere is centred on the origin and
  // only the direction is used.
  auto centre = [&](std::initializer_list<uint32_t> idx) {
    Vec3 c;
    for (uint32_t k : idx) c = c + m.points[k];
    return c;
  };
  for (int i = 0; i < segments; ++i) {
    m.face({top, at(1, i), at(1, i + 1)}, centre({top, at(1, i), at(1, i + 1)}));
    m.face({bottom, at(rings - 1, i + 1), at(rings - 1, i)}, centre({bottom, at(rings - 1, i)}));
    for (int j = 1; j + 1 < rings; ++j)
      m.face({at(j, i), at(j + 1, i), at(j + 1, i + 1), at(j, i + 1)}, centre({at(j, i), at(j + 1, i + 1)}));
  }
  return m;
}

// The ring lies in the xz plane around the y axis.
Mesh torus(double major, double minor, int segments, int sides) {
  Mesh m;
  for (int i = 0; i < segments; ++i) {
    const double a = 2 * kPi * i / segments;
    for (int j = 0; j < sides; ++j) {
      const double b = 2 * kPi * j / sides;
      const double d = major + minor * std::cos(b);
      m.add({d * std::cos(a), minor * std::sin(b), d * std::sin(a)});
    }
  }
  auto at = [&](int i, int j) { return static_cast<uint32_t>((i % segments) * sides + (j % sides)); };
  for (int i = 0; i < segments; ++i)
    for (int j = 0; j < sides; ++j) {
      // The direction is taken at the middle of the quad, around the tube's own circle. Pointing
      // away from the origin would turn the inner side of the ring the wrong way.
      const double a = 2 * kPi * (i + 0.5) / segments, b = 2 * kPi * (j + 0.5) / sides;
      const Vec3 out{std::cos(b) * std::cos(a), std::sin(b), std::cos(b) * std::sin(a)};
      m.face({at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)}, out);
    }
  return m;
}

// Stands on y = 0 with even points at the bottom and odd ones at height h. With `inward` the walls
// face the axis and the caps are left out, giving an open room.
Mesh prism(double r, double h, int sides, bool inward) {
  Mesh m;
  for (int i = 0; i < sides; ++i) {
    const double a = 2 * kPi * i / sides;
    m.add({r * std::cos(a), 0, r * std::sin(a)});
    m.add({r * std::cos(a), h, r * std::sin(a)});
  }
  const double s = inward ? -1 : 1;
  for (int i = 0; i < sides; ++i) {
    const uint32_t a0 = 2 * i, a1 = 2 * i + 1, b0 = 2 * ((i + 1) % sides), b1 = b0 + 1;
    const double a = 2 * kPi * (i + 0.5) / sides;
    m.face({a0, a1, b1, b0}, Vec3{std::cos(a), 0, std::sin(a)} * s);
  }
  if (!inward) {
    std::vector<uint32_t> top, bottom;
    for (int i = 0; i < sides; ++i) {
      top.push_back(2 * i + 1);
      bottom.push_back(2 * i);
    }
    m.face(top, {0, 1, 0});
    m.face(bottom, {0, -1, 0});
  }
  return m;
}

// Runs from z = 0 to `length`, open at both ends, with walls facing the axis so that it is seen
// from inside.
Mesh tube(double r, double length, int sides, int slices) {
  Mesh m;
  for (int k = 0; k <= slices; ++k)
    for (int i = 0; i < sides; ++i) {
      const double a = 2 * kPi * i / sides;
      m.add({r * std::cos(a), r * std::sin(a), length * k / slices});
    }
  for (int k = 0; k < slices; ++k)
    for (int i = 0; i < sides; ++i) {
      const auto at = [&](int kk, int ii) { return static_cast<uint32_t>(kk * sides + (ii % sides)); };
      const double a = 2 * kPi * (i + 0.5) / sides;
      m.face({at(k, i), at(k, i + 1), at(k + 1, i + 1), at(k + 1, i)}, {-std::cos(a), -std::sin(a), 0});
    }
  return m;
}

Mesh bipyramid(double r, double h, int sides) {
  Mesh m;
  const uint32_t top = m.add({0, h / 2, 0}), bottom = m.add({0, -h / 2, 0});
  for (int i = 0; i < sides; ++i) {
    const double a = 2 * kPi * i / sides;
    m.add({r * std::cos(a), 0, r * std::sin(a)});
  }
  for (int i = 0; i < sides; ++i) {
    const uint32_t a = 2 + i, b = 2 + (i + 1) % sides;
    const double mid = 2 * kPi * (i + 0.5) / sides;
    const Vec3 side{std::cos(mid), 0, std::sin(mid)};
    // r / h merely tilts the direction up or down; it is not the exact normal, but face needs just
    // the side.
    m.face({top, a, b}, side + Vec3{0, r / h, 0});
    m.face({bottom, b, a}, side - Vec3{0, r / h, 0});
  }
  return m;
}

// Makes (cells + 1)² points centred on the origin and calls height once for each. 254 cells give
// 65025 points; 255 would pass writeObject's limit.
Mesh terrain(double size, int cells, double (*height)(double x, double z)) {
  Mesh m;
  for (int j = 0; j <= cells; ++j)
    for (int i = 0; i <= cells; ++i) {
      const double x = -size / 2 + size * i / cells, z = -size / 2 + size * j / cells;
      m.add({x, height(x, z), z});
    }
  const auto at = [&](int i, int j) { return static_cast<uint32_t>(j * (cells + 1) + i); };
  for (int j = 0; j < cells; ++j)
    for (int i = 0; i < cells; ++i) m.face({at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)}, {0, 1, 0});
  return m;
}

// A flat ring in the plane z = 0, visible from one side. `outward` needs a z part, or it cannot
// decide the winding.
Mesh annulus(double inner, double outer, int sides, Vec3 outward) {
  Mesh m;
  for (int i = 0; i < sides; ++i) {
    const double a = 2 * kPi * i / sides;
    m.add({inner * std::cos(a), inner * std::sin(a), 0});
    m.add({outer * std::cos(a), outer * std::sin(a), 0});
  }
  for (int i = 0; i < sides; ++i) {
    const uint32_t a0 = 2 * i, a1 = 2 * i + 1, b0 = 2 * ((i + 1) % sides), b1 = b0 + 1;
    m.face({a0, a1, b1, b0}, outward);
  }
  return m;
}

// ---- LWOB writing ----

namespace {

class Bytes {
 public:
  void u1(uint8_t v) { data_.push_back(v); }
  // High byte first, as IFF files require. Bits above the low 16 are dropped.
  void u2(uint32_t v) {
    u1(static_cast<uint8_t>(v >> 8));
    u1(static_cast<uint8_t>(v));
  }
  void u4(uint32_t v) {
    u2(v >> 16);
    u2(v & 0xFFFF);
  }
  void f4(double v) {
    const float f = static_cast<float>(v);
    uint32_t bits;
    // Copies the bits of the IEEE float unchanged, so that u4 can put them in file order.
    std::memcpy(&bits, &f, 4);
    u4(bits);
  }
  void tag(const char* t) { data_.insert(data_.end(), t, t + 4); }
  // NUL-terminated, padded to an even length as IFF strings are.
  void str(const std::string& s) {
    data_.insert(data_.end(), s.begin(), s.end());
    u1(0);
    // The test uses the whole buffer's length, so the string must start at an even offset. "ab"
    // takes 4 bytes: two letters, the NUL and one pad byte.
    if (data_.size() & 1u) u1(0);
  }
  void vec(Vec3 v) {
    f4(v.x);
    f4(v.y);
    f4(v.z);
  }
  // The stored size leaves out the pad byte. Chunks inside SURF have a 2-byte size, top-level ones
  // a 4-byte size.
  void chunk(const char* t, const Bytes& body, bool shortSize) {
    tag(t);
    if (shortSize) u2(static_cast<uint32_t>(body.size()));
    else u4(static_cast<uint32_t>(body.size()));
    data_.insert(data_.end(), body.data_.begin(), body.data_.end());
    if (body.size() & 1u) u1(0);
  }
  size_t size() const { return data_.size(); }
  const std::vector<uint8_t>& data() const { return data_; }

 private:
  std::vector<uint8_t> data_;
};

Bytes u2Body(uint32_t v) {
  Bytes b;
  b.u2(v);
  return b;
}

// `colour` is read as 0xRRGGBB. The name must come first, as the sub-chunks follow it.
Bytes surfaceChunk(const SurfaceDesc& s) {
  Bytes b;
  b.str(s.name);
  Bytes colr;
  colr.u1(static_cast<uint8_t>(s.colour >> 16));
  colr.u1(static_cast<uint8_t>(s.colour >> 8));
  colr.u1(static_cast<uint8_t>(s.colour));
  colr.u1(0);
  b.chunk("COLR", colr, true);
  b.chunk("FLAG", u2Body((s.smooth ? 4u : 0u) | (s.outline ? 2u : 0u) | (s.luminosity > 0 ? 1u : 0u)), true);
  // Stored in 256ths, so 0.5 becomes 128. Transparency below is written as given, without this
  // scaling.
  b.chunk("LUMI", u2Body(static_cast<uint32_t>(s.luminosity * 256)), true);
  b.chunk("DIFF", u2Body(s.luminosity > 0.5 ? 64 : 230), true);
  b.chunk("SPEC", u2Body(s.smooth ? 80 : 0), true);
  b.chunk("GLOS", u2Body(64), true);
  if (s.transparency > 0) b.chunk("TRAN", u2Body(static_cast<uint32_t>(s.transparency)), true);
  // CTEX opens the texture, and the T chunks after it describe it, so it must stay in front.
  if (const TextureMap* t = s.texture) {
    Bytes kind, image, centre, size, falloff, velocity;
    kind.str(t->kind);
    b.chunk("CTEX", kind, true);
    image.str(t->image);
    b.chunk("TIMG", image, true);
    // Axis bit, plus pixel blending and antialiasing as LightWave sets them.
    b.chunk("TFLG", u2Body((1u << t->axis) | 32u | 64u), true);
    size.vec(t->size);
    b.chunk("TSIZ", size, true);
    centre.vec(t->centre);
    b.chunk("TCTR", centre, true);
    falloff.vec({});
    b.chunk("TFAL", falloff, true);
    velocity.vec({});
    b.chunk("TVEL", velocity, true);
  }
  // The smoothing limit in radians. At just under a right angle, the edges of a box stay hard even
  // on a smooth surface.
  b.chunk("SMAN", [] { Bytes a; a.f4(89.5 * kPi / 180); return a; }(), true);
  return b;
}

}  // namespace

// On failure it prints a message and returns false; a partly written file may remain.
bool writeObject(const std::string& path, const Mesh& mesh, const SurfaceDesc& surface) {
  // Polygons store point numbers in 16 bits, and u2 would silently cut larger ones.
  if (mesh.points.size() > 65535) {
    std::fprintf(stderr, "make_show_data: %s has more points than an object file can index\n", path.c_str());
    return false;
  }
  Bytes pnts, srfs, pols;
  for (const Vec3& p : mesh.points) pnts.vec(p);
  // The same name opens the SURF chunk, which is how the two are matched.
  srfs.str(surface.name);
  for (const auto& poly : mesh.polys) {
    pols.u2(static_cast<uint32_t>(poly.size()));
    for (uint32_t i : poly) pols.u2(i);
    pols.u2(1);  // surfaces count from 1
  }
  Bytes body;
  body.tag("LWOB");
  body.chunk("PNTS", pnts, false);
  body.chunk("SRFS", srfs, false);
  body.chunk("POLS", pols, false);
  body.chunk("SURF", surfaceChunk(surface), false);
  Bytes header;
  header.tag("FORM");
  // The FORM size counts the LWOB tag and the chunks, but not these 8 header bytes.
  header.u4(static_cast<uint32_t>(body.size()));
  std::vector<uint8_t> bytes = header.data();
  bytes.insert(bytes.end(), body.data().begin(), body.data().end());

  FILE* f = std::fopen(path.c_str(), "wb");
  bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose is checked as well, because buffered data may fail to reach the disk only then.
  if (f && std::fclose(f) != 0) ok = false;
  if (!ok) std::fprintf(stderr, "make_show_data: cannot write %s\n", path.c_str());
  return ok;
}

}  // namespace showdata
