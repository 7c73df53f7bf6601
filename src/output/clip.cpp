// Viewport clipping of screen-space primitives.
//
// Triangles are cut one viewport edge at a time, recursively: count the
// corners outside each edge, reject when all three are outside one edge,
// otherwise handle the first edge (left, right, top, bottom) with one or two
// corners outside by replacing corner pointers with intersection points that
// live in this stack frame, and recurse; each recursion starts the counting
// again, so the remaining edges are handled further down. An intersection
// lies exactly on its edge and is never outside that edge again, so the
// recursion is at most one level per edge (a cap guards against rounding in
// the other coordinate). Every pointer replaced is put back before the frame
// returns, so the caller's context is unchanged.
//
// Position and colour are interpolated linearly in screen space; depth and
// texture coordinates perspective-correctly (1 / depth and u / depth are
// linear on the screen). Pieces keep or flip the input winding; nothing is
// culled after clipping.
//
// Lines use a simpler scheme: endpoints are moved onto the y and then the x
// bounds of a rectangle one pixel smaller than the triangle rectangle.
#include "output/clip.h"

#include <cmath>

namespace sp {

namespace {

// Corners never go deeper than one level per edge; anything deeper is
// rounding run away and the piece is dropped.
constexpr int kMaxClipDepth = 8;

enum Edge { kLeft, kRight, kTop, kBottom, kEdgeCount };

// trunc toward zero, saturated so that huge or not-a-number values stay
// defined (NaN gives 0).
int64_t truncate(double v) {
  if (!(v == v)) return 0;
  if (v >= 9.0e18) return INT64_C(9000000000000000000);
  if (v <= -9.0e18) return -INT64_C(9000000000000000000);
  return static_cast<int64_t>(v);
}

uint32_t wrap32(int64_t v) { return static_cast<uint32_t>(v); }

float depthValue(double depth) { return static_cast<float>(1.0 - 2.0 / (depth + 2.0)); }

// The fog factor f = 255 - trunc(255 / fogDistance x depth); negative is "full
// fog". Multiplying first keeps whole results whole: at depth = fogDistance
// the factor is exactly 0, where 255 / 100 x 100 would round to 254.99...
int64_t fogFactor(double fogDistance, double depth) { return 255 - truncate(255.0 * depth / fogDistance); }

uint32_t packColour(double scaleR, double scaleG, double scaleB, const ClipColour& c) {
  return (wrap32(truncate(scaleR * c.r)) << 16) + (wrap32(truncate(scaleG * c.g)) << 8) +
         wrap32(truncate(scaleB * c.b));
}

uint32_t transparencyAlpha(int transparency) { return wrap32(~static_cast<int64_t>(transparency)) << 24; }

bool isOutside(const ClipPosition& p, int edge, double w, double h) {
  switch (edge) {
    case kLeft: return p.x < 0.0;
    case kRight: return p.x > w;
    case kTop: return p.y < 0.0;
    default: return p.y > h;
  }
}

struct Piece {
  ClipPosition position;
  ClipColour colour;
  ClipUv uv;
};

// The point of segment a -> b on the edge line, interpolated from a.
void intersect(const ClipContext& c, int edge, int a, int b, bool textured, Piece& out) {
  const ClipPosition& pa = *c.corner[a];
  const ClipPosition& pb = *c.corner[b];
  const bool vertical = edge == kLeft || edge == kRight;
  const double e = edge == kLeft || edge == kTop ? 0.0
                   : edge == kRight              ? static_cast<double>(c.viewportWidth)
                                                 : static_cast<double>(c.viewportHeight);
  const double t = vertical ? (e - pa.x) / (pb.x - pa.x) : (e - pa.y) / (pb.y - pa.y);
  if (vertical) {
    out.position.x = e;
    out.position.y = pa.y + t * (pb.y - pa.y);
  } else {
    out.position.y = e;
    out.position.x = pa.x + t * (pb.x - pa.x);
  }
  const double invA = 1.0 / pa.depth, invB = 1.0 / pb.depth;
  const double depth = 1.0 / (invA + t * (invB - invA));
  out.position.depth = depth;
  const ClipColour& ca = *c.cornerColour[a];
  const ClipColour& cb = *c.cornerColour[b];
  out.colour = {ca.r + t * (cb.r - ca.r), ca.g + t * (cb.g - ca.g), ca.b + t * (cb.b - ca.b)};
  if (textured) {
    const ClipUv& ua = *c.cornerUv[a];
    const ClipUv& ub = *c.cornerUv[b];
    out.uv.u = depth * (ua.u * invA + t * (ub.u * invB - ua.u * invA));
    out.uv.v = depth * (ua.v * invA + t * (ub.v * invB - ua.v * invA));
  } else {
    out.uv = {0.0, 0.0};
  }
}

// The three pointers of one corner slot, saved and put back as a unit.
struct Slot {
  ClipPosition* position;
  ClipColour* colour;
  ClipUv* uv;
};

Slot saveSlot(const ClipContext& c, int i) { return {c.corner[i], c.cornerColour[i], c.cornerUv[i]}; }

void setSlot(ClipContext& c, int i, const Slot& s) {
  c.corner[i] = s.position;
  c.cornerColour[i] = s.colour;
  c.cornerUv[i] = s.uv;
}

void setSlot(ClipContext& c, int i, Piece& p, bool textured) {
  c.corner[i] = &p.position;
  c.cornerColour[i] = &p.colour;
  if (textured) c.cornerUv[i] = &p.uv;
}

// Room for three vertices, flushing first when the batch is nearly full.
ScreenVertex* reserveTriangle(ClipContext& c) {
  VertexBatch& b = *c.batch;
  if (b.count >= b.capacity - 3) {
    b.flushTriangles(c.device);
    b.count = 0;
  }
  if (!b.fits(3)) return nullptr;
  return b.vertices + b.count;
}

void emitColoured(ClipContext& c) {
  ScreenVertex* v = reserveTriangle(c);
  if (!v) return;
  const double baseR = (c.baseColour >> 16) & 0xFF, baseG = (c.baseColour >> 8) & 0xFF, baseB = c.baseColour & 0xFF;
  for (int i = 0; i < 3; ++i) {
    const ClipPosition& p = *c.corner[i];
    ScreenVertex& out = v[i];
    out.x = static_cast<float>(p.x);
    out.y = static_cast<float>(p.y);
    out.z = depthValue(p.depth);
    out.rhw = 1.0f;
    if (c.fogDistance != 0.0) {
      const int64_t f = fogFactor(c.fogDistance, p.depth);
      out.specular = f < 0 ? 0u : wrap32(f) << 24;
    } else {
      out.specular = 0;
    }
    out.diffuse = packColour(baseR, baseG, baseB, *c.cornerColour[i]);
    if (c.transparency != -1) out.diffuse += transparencyAlpha(c.transparency);
    out.u = 0.0f;
    out.v = 0.0f;
  }
  c.batch->count += 3;
}

void emitTextured(ClipContext& c) {
  ScreenVertex* v = reserveTriangle(c);
  if (!v) return;
  for (int i = 0; i < 3; ++i) {
    const ClipPosition& p = *c.corner[i];
    ScreenVertex& out = v[i];
    out.x = static_cast<float>(p.x);
    out.y = static_cast<float>(p.y);
    out.z = depthValue(p.depth);
    out.rhw = static_cast<float>(1.0 / p.depth);
    out.diffuse = packColour(255.0, 255.0, 255.0, *c.cornerColour[i]);
    if (c.transparency != -1) out.diffuse += transparencyAlpha(c.transparency);
    out.specular = 0;
    if (c.fogDistance != 0.0) {
      const int64_t f = fogFactor(c.fogDistance, p.depth);
      if (f >= 0) {
        out.specular = wrap32(f) << 24;
        if (c.fogIntoAlpha) out.diffuse += wrap32(f) << 24;
      }
    }
    out.u = static_cast<float>(c.cornerUv[i]->u);
    out.v = static_cast<float>(c.cornerUv[i]->v);
  }
  c.batch->count += 3;
}

void clipTriangle(ClipContext& c, bool textured, int level) {
  if (level > kMaxClipDepth) return;
  const double w = c.viewportWidth, h = c.viewportHeight;
  int outside[kEdgeCount] = {};
  for (int i = 0; i < 3; ++i) {
    for (int e = 0; e < kEdgeCount; ++e) {
      if (isOutside(*c.corner[i], e, w, h)) ++outside[e];
    }
  }
  for (int e = 0; e < kEdgeCount; ++e) {
    if (outside[e] == 3) return;
  }
  for (int e = 0; e < kEdgeCount; ++e) {
    if (outside[e] == 1) {
      int m = 0;
      while (!isOutside(*c.corner[m], e, w, h)) ++m;
      const int q = (m + 1) % 3, r = (m + 2) % 3;
      Piece i1, i2;
      intersect(c, e, m, q, textured, i1);
      intersect(c, e, m, r, textured, i2);
      const Slot savedM = saveSlot(c, m), savedQ = saveSlot(c, q);
      setSlot(c, m, i1, textured);
      clipTriangle(c, textured, level + 1);  // (I1, Q, R)
      setSlot(c, q, i2, textured);
      clipTriangle(c, textured, level + 1);  // (I1, I2, R)
      setSlot(c, m, savedM);
      setSlot(c, q, savedQ);
      return;
    }
    if (outside[e] == 2) {
      int k = 0;
      while (isOutside(*c.corner[k], e, w, h)) ++k;
      const int v = (k + 1) % 3, wIndex = (k + 2) % 3;
      Piece i1, i2;
      intersect(c, e, k, v, textured, i1);
      intersect(c, e, k, wIndex, textured, i2);
      const Slot savedV = saveSlot(c, v), savedW = saveSlot(c, wIndex);
      setSlot(c, v, i1, textured);
      setSlot(c, wIndex, i2, textured);
      clipTriangle(c, textured, level + 1);  // (S, I1, I2)
      setSlot(c, v, savedV);
      setSlot(c, wIndex, savedW);
      return;
    }
  }
  if (textured) {
    emitTextured(c);
  } else {
    emitColoured(c);
  }
}

// A corner whose position is not a finite number, or whose depth is not in
// front of the eye, has no place on the screen: its primitive is dropped
// instead of being cut into not-a-number pieces.
bool usable(const ClipPosition& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.depth) && p.depth > 0;
}

bool ready(const ClipContext& c, bool textured) {
  if (!c.batch) return false;
  for (int i = 0; i < 3; ++i) {
    if (!c.corner[i] || !c.cornerColour[i] || (textured && !c.cornerUv[i])) return false;
    if (!usable(*c.corner[i])) return false;
  }
  return true;
}

struct LineEnd {
  double x, y, depth;
  ClipColour colour;
};

// Moves `moved` onto coordinate `edge` of axis x (alongX) or y, interpolating
// from `other`.
void moveEnd(LineEnd& moved, const LineEnd& other, bool alongX, double edge) {
  const double t = alongX ? (edge - other.x) / (moved.x - other.x) : (edge - other.y) / (moved.y - other.y);
  if (alongX) {
    moved.x = edge;
    moved.y = other.y + t * (moved.y - other.y);
  } else {
    moved.y = edge;
    moved.x = other.x + t * (moved.x - other.x);
  }
  const double invO = 1.0 / other.depth, invM = 1.0 / moved.depth;
  moved.depth = 1.0 / (invO + t * (invM - invO));
  moved.colour.r = other.colour.r + t * (moved.colour.r - other.colour.r);
  moved.colour.g = other.colour.g + t * (moved.colour.g - other.colour.g);
  moved.colour.b = other.colour.b + t * (moved.colour.b - other.colour.b);
}

}  // namespace

void ClipContext::reset() {
  fogIntoAlpha = false;
  transparency = -1;
}

bool ClipContext::isBackFacing() const {
  if (!corner[0] || !corner[1] || !corner[2]) return true;
  const ClipPosition &a = *corner[0], &b = *corner[1], &c = *corner[2];
  const double cross = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
  return !(cross > 0.0);
}

void ClipContext::clipColouredTriangle() {
  if (ready(*this, false)) clipTriangle(*this, false, 0);
}

void ClipContext::clipTexturedTriangle() {
  if (ready(*this, true)) clipTriangle(*this, true, 0);
}

void ClipContext::drawLine(int i, int j) {
  if (i < 0 || i > 2 || j < 0 || j > 2 || !batch) return;
  if (!corner[i] || !corner[j] || !cornerColour[i] || !cornerColour[j]) return;
  const ClipPosition& pa = *corner[i];
  const ClipPosition& pb = *corner[j];
  if (!usable(pa) || !usable(pb)) return;
  if (std::fabs(pa.y - pb.y) < 0.6 && std::fabs(pa.x - pb.x) < 0.6) return;

  VertexBatch& b = *batch;
  if (b.count >= b.capacity - 2) {
    b.flushLines(device);
    b.count = 0;
  }

  LineEnd a{pa.x, pa.y, pa.depth, *cornerColour[i]};
  LineEnd e{pb.x, pb.y, pb.depth, *cornerColour[j]};
  const double right = viewportWidth - 1.0, bottom = viewportHeight - 1.0;
  const auto inside = [&](const LineEnd& p) { return p.x >= 0.0 && p.x <= right && p.y >= 0.0 && p.y <= bottom; };
  if (!(inside(a) && inside(e))) {
    if (a.y < 0.0 && e.y < 0.0) return;
    if (a.y > bottom && e.y > bottom) return;
    if (a.y < 0.0) {
      moveEnd(a, e, false, 0.0);
    } else if (e.y < 0.0) {
      moveEnd(e, a, false, 0.0);
    }
    if (a.y > bottom) {
      moveEnd(a, e, false, bottom);
    } else if (e.y > bottom) {
      moveEnd(e, a, false, bottom);
    }
    if (a.x < 0.0 && e.x < 0.0) return;
    if (a.x > right && e.x > right) return;
    if (a.x < 0.0) {
      moveEnd(a, e, true, 0.0);
    } else if (e.x < 0.0) {
      moveEnd(e, a, true, 0.0);
    }
    if (a.x > right) {
      moveEnd(a, e, true, right);
    } else if (e.x > right) {
      moveEnd(e, a, true, right);
    }
  }

  if (!b.fits(2)) return;
  const double baseR = (baseColour >> 16) & 0xFF, baseG = (baseColour >> 8) & 0xFF, baseB = baseColour & 0xFF;
  ScreenVertex* v = b.vertices + b.count;
  const LineEnd* ends[2] = {&a, &e};
  for (int k = 0; k < 2; ++k) {
    const LineEnd& p = *ends[k];
    ScreenVertex& out = v[k];
    out.x = static_cast<float>(p.x);
    out.y = static_cast<float>(p.y);
    out.z = depthValue(p.depth);
    out.rhw = 1.0f;
    if (fogDistance != 0.0) {
      const int64_t f = fogFactor(fogDistance, p.depth);
      out.specular = f < 0 ? 0u : wrap32(f) << 24;
    } else {
      out.specular = 0;
    }
    out.diffuse = packColour(baseR, baseG, baseB, p.colour);
    out.u = 0.0f;
    out.v = 0.0f;
  }
  b.count += 2;
}

void ClipContext::drawWireTriangle() {
  drawLine(0, 1);
  drawLine(0, 2);
  drawLine(1, 2);
}

}  // namespace sp
