// Triangle setup: a triangle's vertices read from the buffer, snapped to
// 1/256 pixel, and turned into the integer edge functions and attribute
// planes both walkers step (raster_local.h states the rules). Everything
// here is decided once per triangle.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/device/raster_local.h"

namespace gfx::raster {

// Turns vertex bytes into Triangle records: readVertex unpacks one vertex, and setupTriangle
// rejects three of them or fills in their box, edges and planes. The order inside setupTriangle
// matters: culling reads the winding before the vertices are swapped to make the area positive,
// and the box gives the origin to which the edges and planes are anchored. Edges are exact
// integers from the snapped positions, while attributes are worked out in doubles and rounded to
// fixed point by PlaneBuilder.
Vertex readVertex(const uint8_t* p, uint32_t code) {
  float f[4];
  std::memcpy(f, p, sizeof f);
  Vertex v;
  v.x = f[0];
  v.y = f[1];
  v.z = f[2];
  v.rhw = f[3];
  std::memcpy(&v.diffuse, p + 16, 4);
  uint32_t off = 20;
  // The texture coordinates follow directly, so they start at byte 24 with a specular colour and
  // at byte 20 without.
  if (code & fvf::kSpecular) {
    std::memcpy(&v.specular, p + off, 4);
    off += 4;
  }
  float uv[2];
  std::memcpy(uv, p + off, sizeof uv);
  v.u = uv[0];
  v.v = uv[1];
  return v;
}

namespace {

int64_t snap(double c) { return floorToInt64(c * (1 << kSubBits) + 0.5); }

bool usable(double c) { return std::isfinite(c) && std::fabs(c) <= kGuardBand; }

// The limit bounds the value before it becomes an integer, so steep planes of thin triangles
// saturate.
int64_t toFixed(double v, double scale, double limit) {
  double f = v * scale;
  if (!(f == f)) f = 0;  // NaN
  f = std::clamp(f, -limit, limit);
  return floorToInt64(f + 0.5);
}

// Plane of an attribute with values a[0..2] at the snapped vertex positions.
struct PlaneBuilder {
  // Vertex 0 in pixels, the offsets of vertices 1 and 2 from it, and twice the signed area, which
  // make() divides by and so must not be zero.
  double x0, y0, d1x, d1y, d2x, d2y, area;
  int ox, oy;
  Plane make(double a0, double a1, double a2, double scale) const {
    // Solves for the slopes that meet all three values. With corners (0,0), (4,0), (0,4) and
    // values 0, 8, 0 the area is 16, dadx = 8 * 4 / 16 = 2 and dady = 0.
    const double dadx = ((a1 - a0) * d2y - (a2 - a0) * d1y) / area;
    const double dady = ((a2 - a0) * d1x - (a1 - a0) * d2x) / area;
    const double at = a0 + dadx * (ox - x0) + dady * (oy - y0);
    Plane p;
    p.c = toFixed(at, scale, 0x1p60);
    // Slopes have a lower limit than the constant: 2^14 steps of 2^46 add up to 2^60.
    p.dx = toFixed(dadx, scale, 0x1p46);
    p.dy = toFixed(dady, scale, 0x1p46);
    return p;
  }
};

double channel(uint32_t c, int shift) { return static_cast<double>((c >> shift) & 0xFF); }

}  // namespace

// Returns false when there is nothing to draw; t may be partly written by then and must not be
// used.
bool setupTriangle(const DrawSetup& s, const Vertex* in[3], const ClipRect& clip, Triangle& t) {
  for (int i = 0; i < 3; ++i)
    if (!usable(in[i]->x) || !usable(in[i]->y)) return false;
  int64_t X[3], Y[3];
  for (int i = 0; i < 3; ++i) {
    X[i] = snap(in[i]->x);
    Y[i] = snap(in[i]->y);
  }
  const int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (Y[1] - Y[0]) * (X[2] - X[0]);
  // Tested after snapping, so a sliver whose corners snap onto one line is dropped as well.
  if (area == 0) return false;
  // Positive area: clockwise on the screen (y down).
  if (s.cull == kCullCW && area > 0) return false;
  if (s.cull == kCullCCW && area < 0) return false;
  const Vertex* v[3] = {in[0], in[1], in[2]};
  // Swapping two vertices with their positions makes the area positive, so that inside is the
  // positive side of every edge.
  if (area < 0) {
    std::swap(v[1], v[2]);
    std::swap(X[1], X[2]);
    std::swap(Y[1], Y[2]);
  }
  const int64_t one = int64_t{1} << kSubBits;
  const int64_t minX = std::min({X[0], X[1], X[2]}), maxX = std::max({X[0], X[1], X[2]});
  const int64_t minY = std::min({Y[0], Y[1], Y[2]}), maxY = std::max({Y[0], Y[1], Y[2]});
  // The negated floorDiv rounds up, to the first pixel centre at or after the minimum. In 1/256
  // pixel, 300 to 700 gives the box [2, 3).
  t.bx0 = static_cast<int>(std::max<int64_t>(-floorDiv(-minX, one), clip.x0));
  t.by0 = static_cast<int>(std::max<int64_t>(-floorDiv(-minY, one), clip.y0));
  t.bx1 = static_cast<int>(std::min<int64_t>(floorDiv(maxX, one) + 1, clip.x1));
  t.by1 = static_cast<int>(std::min<int64_t>(floorDiv(maxY, one) + 1, clip.y1));
  if (t.bx0 >= t.bx1 || t.by0 >= t.by1) return false;
  t.ox = t.bx0;
  t.oy = t.by0;

  for (int e = 0; e < 3; ++e) {
    const int a = e, b = (e + 1) % 3;
    const int64_t ex = X[b] - X[a], ey = Y[b] - Y[a];
    // Top edge: horizontal with the triangle below it; left edge: going up.
    const bool topLeft = (ey == 0 && ex > 0) || ey < 0;
    Plane& p = t.edge[e];
    // The edge's value at the box origin. The added 1 lets a centre exactly on a top or left edge
    // pass the walker's > 0 test, so of two triangles on either side of a shared edge only one
    // draws it.
    p.c = ex * (t.oy * one - Y[a]) - ey * (t.ox * one - X[a]) + (topLeft ? 1 : 0);
    p.dx = -ey * one;
    p.dy = ex * one;
  }

  PlaneBuilder pb;
  pb.x0 = static_cast<double>(X[0]) / one;
  pb.y0 = static_cast<double>(Y[0]) / one;
  pb.d1x = static_cast<double>(X[1] - X[0]) / one;
  pb.d1y = static_cast<double>(Y[1] - Y[0]) / one;
  pb.d2x = static_cast<double>(X[2] - X[0]) / one;
  pb.d2y = static_cast<double>(Y[2] - Y[0]) / one;
  pb.area = pb.d1x * pb.d2y - pb.d1y * pb.d2x;
  pb.ox = t.ox;
  pb.oy = t.oy;

  const double affineScale = static_cast<double>(int64_t{1} << kAttrShift);
  const double perspScale = static_cast<double>(int64_t{1} << kPerspShift);

  if (s.depth) {
    double z[3];
    // The range is wider than 0 to 1 because pulling a vertex to that range would tilt the plane
    // across the whole triangle.
    for (int i = 0; i < 3; ++i) z[i] = std::clamp(std::isfinite(v[i]->z) ? v[i]->z : 0.0, -16.0, 16.0) * s.depthMax;
    t.plane[kZ] = pb.make(z[0], z[1], z[2], affineScale);
  }

  double w[3];
  for (int i = 0; i < 3; ++i) {
    const double r = v[i]->rhw;
    w[i] = (std::isfinite(r) && r > 0.0) ? r : 1.0;  // rhw 0 (or nonsense) counts as 1
  }
  // Equal weights cancel out, so such a triangle can take the affine path.
  t.persp = !(w[0] == w[1] && w[1] == w[2]);
  const double scale = t.persp ? perspScale : affineScale;
  if (t.persp) {
    // Only the ratios matter, since kQ and the attributes carry the same weights; dividing by the
    // largest brings them to at most 1.
    const double m = std::max({w[0], w[1], w[2]});
    for (double& x : w) x /= m;
    t.plane[kQ] = pb.make(w[0], w[1], w[2], perspScale);
  } else {
    w[0] = w[1] = w[2] = 1.0;
  }
  auto attr = [&](int index, double a0, double a1, double a2) {
    t.plane[index] = pb.make(w[0] * a0, w[1] * a1, w[2] * a2, scale);
  };

  t.gouraud = !(v[0]->diffuse == v[1]->diffuse && v[1]->diffuse == v[2]->diffuse);
  t.flatDiffuse = v[0]->diffuse;
  if (t.gouraud) {
    const int shifts[4] = {24, 16, 8, 0};
    for (int k = 0; k < 4; ++k)
      attr(kA + k, channel(v[0]->diffuse, shifts[k]), channel(v[1]->diffuse, shifts[k]),
           channel(v[2]->diffuse, shifts[k]));
  }
  if (s.fog) attr(kF, channel(v[0]->specular, 24), channel(v[1]->specular, 24), channel(v[2]->specular, 24));
  if (s.usesTexture) {
    double su[3], tv[3];
    for (int i = 0; i < 3; ++i) {
      const double u = std::isfinite(v[i]->u) ? v[i]->u : 0.0, vv = std::isfinite(v[i]->v) ? v[i]->v : 0.0;
      su[i] = std::clamp(u * s.texWidth - 0.5, -kMaxTexCoord, kMaxTexCoord);
      tv[i] = std::clamp(vv * s.texHeight - 0.5, -kMaxTexCoord, kMaxTexCoord);
    }
    attr(kS, su[0], su[1], su[2]);
    attr(kT, tv[0], tv[1], tv[2]);
    // Minification or magnification, once per triangle from the affine
    // texel-per-pixel rate.
    if (s.minFilter == s.magFilter) {
      t.filter = s.magFilter;
    } else {
      const double dsdx = ((su[1] - su[0]) * pb.d2y - (su[2] - su[0]) * pb.d1y) / pb.area;
      const double dsdy = ((su[2] - su[0]) * pb.d1x - (su[1] - su[0]) * pb.d2x) / pb.area;
      const double dtdx = ((tv[1] - tv[0]) * pb.d2y - (tv[2] - tv[0]) * pb.d1y) / pb.area;
      const double dtdy = ((tv[2] - tv[0]) * pb.d1x - (tv[1] - tv[0]) * pb.d2x) / pb.area;
      // rho is a squared rate, which still compares correctly with 1: two texels per pixel give 4
      // and choose minFilter, and exactly one texel per pixel keeps magFilter.
      const double rho = std::max(dsdx * dsdx + dtdx * dtdx, dsdy * dsdy + dtdy * dtdy);
      t.filter = rho > 1.0 ? s.minFilter : s.magFilter;
    }
  }
  return true;
}

}  // namespace gfx::raster
