// The object renderers: one common frame, seven members.
//
// Per polygon: count the corners behind the near plane (z < 0.5; a corner at
// exactly 0.5 is in front), drop the polygon when all are behind, when all
// are at or beyond the fog distance, or (only when none is behind) when all
// projected corners lie off one side of the screen; the flat renderers also
// drop polygons not facing the camera in camera space (edge-on included).
// Clipping against the near plane is done in camera space before projection:
//   one corner k behind: the polygon becomes the quad Eki, Li, Lj, Ekj, drawn
//     as two triangles sharing the diagonal Eki-Lj (Eki on edge k-i, Ekj on
//     edge k-j, both at z = 0.5);
//   two behind, k in front: the triangle Lk, Eki, Ekj.
// Both crossing points come from the corners as they were before any
// replacement; colours and texture coordinates are interpolated with the same
// parameter (linearly in camera space, which is what the old hardware did).
// Flat renderers light each drawn corner at its own (possibly moved) position
// before it is projected in place. The smooth renderers hand the second
// triangle of the one-behind case over with slots 0 and 1 exchanged: its
// slots run against the quad, and the screen-space facing test would reject
// it otherwise.
// Edges: the line and edged renderers draw only a polygon's own edges, never
// the near-plane cut nor the diagonal, nor a side that the object reader's
// split of a larger polygon made (Polygon::ownEdges). A two-corner polygon is a line for the
// line renderer (drawn only when both ends are in front) and is skipped by
// every triangle renderer. Polygons whose corner indices fall outside the
// object's points are skipped.
// Accepted artifacts: interpolation at the near plane is linear in camera
// space, and the viewport clipper interpolates colour linearly on the screen.
#include "render/renderers.h"

#include <algorithm>
#include <cmath>

#include "output/clip.h"
#include "pictures/picture.h"
#include "render/lighting.h"
#include "scene/flare_object.h"

namespace sp {

void SceneRenderer::addLight(const MeshObject&, const Vec3& point, Colour& colour, const Vec3& normal,
                             const Light& light) {
  addLightContribution(point, colour, normal, light);
}

void SceneRenderer::addLightWithoutNormal(const MeshObject&, const Vec3& point, Colour& colour, const Vec3&,
                                          const Light& light) {
  addLightContributionWithoutNormal(point, colour, light);
}

namespace {

enum class Family { SmoothUntextured, SmoothTextured, FlatUntextured, FlatTextured, Line, EdgedUntextured, EdgedTextured };

struct Traits {
  bool textured;      // clipTexturedTriangle, texture bound
  bool smooth;        // colours from lit points (else lit per corner with the face normal)
  bool fills;         // draws filled triangles (all but the line renderer)
  bool edges;         // draws the polygon's edges
  bool screenFacing;  // isBackFacing per screen triangle
  bool cameraFacing;  // face normal against the view direction
  bool setsBase;      // baseColour := polygon colour
};

Traits traitsOf(Family f) {
  switch (f) {
    case Family::SmoothUntextured: return {false, true, true, false, true, false, true};
    case Family::SmoothTextured: return {true, true, true, false, true, false, false};
    case Family::FlatUntextured: return {false, false, true, false, false, true, true};
    case Family::FlatTextured: return {true, false, true, false, false, true, false};
    case Family::Line: return {false, true, false, true, false, false, true};
    case Family::EdgedUntextured: return {false, false, true, true, false, false, true};
    case Family::EdgedTextured: return {true, false, true, true, false, false, true};
  }
  return {};
}

// One corner on its way to the clipper.
struct Corner {
  Vec3 cam;               // camera space
  ClipPosition screen;    // pixels and view depth
  ClipColour colour;
  ClipUv uv;
};

ClipColour toClip(const Colour& c) { return {c.r, c.g, c.b}; }

// Screen x, y of a camera-space corner through the object's projection, as
// the point projection does it; depth := z.
void projectCorner(const MeshObject& o, Corner& c) {
  const auto& q = o.projection;
  const Vec3 p = c.cam;
  const double w = p.x * q[0][3] + p.y * q[1][3] + p.z * q[2][3] + q[3][3];
  c.screen.depth = p.z;
  // No projection (a zero focal length): points stay at the origin, as the
  // point projection leaves them.
  if (w == 0) {
    c.screen.x = c.screen.y = 0;
    return;
  }
  c.screen.x = (p.x * q[0][0] + p.y * q[1][0] + p.z * q[2][0] + q[3][0]) / w;
  c.screen.y = (p.x * q[0][1] + p.y * q[1][1] + p.z * q[2][1] + q[3][1]) / w;
}

// The point of edge a -> b at the near plane, with colour and uv at the same parameter.
Corner nearPlanePoint(const Corner& a, const Corner& b) {
  const double f = (kNearPlaneZ - a.cam.z) / (b.cam.z - a.cam.z);
  Corner e = a;
  e.cam = {a.cam.x + (b.cam.x - a.cam.x) * f, a.cam.y + (b.cam.y - a.cam.y) * f, kNearPlaneZ};
  e.colour = {a.colour.r + (b.colour.r - a.colour.r) * f, a.colour.g + (b.colour.g - a.colour.g) * f,
              a.colour.b + (b.colour.b - a.colour.b) * f};
  e.uv = {a.uv.u + (b.uv.u - a.uv.u) * f, a.uv.v + (b.uv.v - a.uv.v) * f};
  return e;
}

class ObjectDrawer {
 public:
  ObjectDrawer(MeshObject& o, Family f, const Light* lights, ObjectRenderer& r)
      : o_(o), family_(f), t_(traitsOf(f)), lights_(lights), renderer_(r) {
    clip_.reset();
    clip_.viewportWidth = o.screenWidth;
    clip_.viewportHeight = o.screenHeight;
    clip_.fogDistance = o.render.fogDistance;
    clip_.device = o.render.device;
    clip_.batch = o.render.triangleBatch;
    ambient_ = o.render.ambient ? *o.render.ambient : Colour{};
    pointCount_ = static_cast<int64_t>(std::min({o.cameraPoints.size(), o.screenPoints.size(),
                                                 o.vertexLight.size(), o.vertexNormals.size()}));
  }

  void draw() {
    if (!clip_.device || !clip_.batch) return;
    if (t_.smooth) {
      computeVertexNormals(o_);
      if (family_ == Family::SmoothUntextured) clearVertexLight(o_);
      else fillVertexLight(o_, ambient_);
      for (const Light* l = lights_; l; l = l->next) lightAllPoints(o_, renderer_, *l);
    }
    if (t_.textured) clip_.device->SetTexture(0, o_.texture ? o_.texture->texture : nullptr);
    for (const Polygon& poly : o_.polygons) drawPolygon(poly);
    if (t_.textured) {
      clip_.batch->flushTriangles(clip_.device);
      clip_.device->SetTexture(0, nullptr);
      clip_.batch->count = 0;
      if (t_.edges && o_.render.lineBatch) {
        o_.render.lineBatch->flushLines(clip_.device);
        o_.render.lineBatch->count = 0;
      }
    }
  }

 private:
  bool inRange(int32_t c) const { return c >= 0 && c < pointCount_; }

  // Ambient plus every light at the corner's position with the face normal.
  ClipColour flatColour(const Vec3& at) {
    Colour c = ambient_;
    for (const Light* l = lights_; l; l = l->next) o_.addLight(renderer_, at, c, normal_, *l);
    return toClip(c);
  }

  void point(int slot, Corner& c) {
    clip_.corner[slot] = &c.screen;
    clip_.cornerColour[slot] = &c.colour;
    clip_.cornerUv[slot] = &c.uv;
  }

  void fill(Corner& a, Corner& b, Corner& c) {
    if (!t_.fills) return;
    point(0, a);
    point(1, b);
    point(2, c);
    if (t_.screenFacing && clip_.isBackFacing()) return;
    if (t_.textured) clip_.clipTexturedTriangle();
    else clip_.clipColouredTriangle();
  }

  // Lines between slot pairs of L[0..2]; each pair names the polygon side
  // (by its slots before near-plane clipping) that the line shows, and is
  // left out when that side is a diagonal of a split polygon.
  struct Edge {
    int i, j;          // slots the line joins
    int sideA, sideB;  // the polygon side it lies on
  };
  void edges(Corner* l, uint8_t own, std::initializer_list<Edge> list) {
    if (!t_.edges) return;
    point(0, l[0]);
    point(1, l[1]);
    point(2, l[2]);
    if (t_.fills) clip_.batch = o_.render.lineBatch;
    for (const Edge& e : list)
      if (own & Polygon::edgeBit(e.sideA, e.sideB)) clip_.drawLine(e.i, e.j);
    clip_.batch = o_.render.triangleBatch;
  }

  void drawLinePolygon(const Polygon& poly) {
    const int32_t a = poly.corner[0], b = poly.corner[1];
    if (!inRange(a) || !inRange(b)) return;
    const Vec3 pa = o_.screenPoints[static_cast<size_t>(a)], pb = o_.screenPoints[static_cast<size_t>(b)];
    if (!(o_.cameraPoints[static_cast<size_t>(a)].z >= kNearPlaneZ) ||
        !(o_.cameraPoints[static_cast<size_t>(b)].z >= kNearPlaneZ))
      return;
    Corner l[3]{};
    l[0].screen = {pa.x, pa.y, pa.z};
    l[0].colour = toClip(o_.vertexLight[static_cast<size_t>(a)]);
    l[1].screen = {pb.x, pb.y, pb.z};
    l[1].colour = toClip(o_.vertexLight[static_cast<size_t>(b)]);
    l[2] = l[1];
    clip_.baseColour = poly.colour;
    edges(l, Polygon::kAllEdges, {{1, 0, 1, 0}});
  }

  void drawPolygon(const Polygon& poly) {
    if (poly.isLine()) {
      if (family_ == Family::Line) drawLinePolygon(poly);
      return;
    }
    if (!inRange(poly.corner[0]) || !inRange(poly.corner[1]) || !inRange(poly.corner[2])) return;
    size_t idx[3];
    double z[3];
    int behind = 0;
    for (int m = 0; m < 3; ++m) {
      idx[m] = static_cast<size_t>(poly.corner[static_cast<size_t>(m)]);
      z[m] = o_.cameraPoints[idx[m]].z;
      if (z[m] < kNearPlaneZ) ++behind;
    }
    if (behind == 3) return;

    const double fog = o_.render.fogDistance;
    const bool fogCull = family_ != Family::EdgedUntextured || o_.render.hideTransparentInFog;
    if (fog != 0 && fogCull && z[0] >= fog && z[1] >= fog && z[2] >= fog) return;

    if (behind == 0) {
      const Vec3& s0 = o_.screenPoints[idx[0]];
      const Vec3& s1 = o_.screenPoints[idx[1]];
      const Vec3& s2 = o_.screenPoints[idx[2]];
      const double right = o_.screenWidth - 1, bottom = o_.screenHeight - 1;
      if (s0.x > right && s1.x > right && s2.x > right) return;
      if (s0.x < 0 && s1.x < 0 && s2.x < 0) return;
      if (s0.y > bottom && s1.y > bottom && s2.y > bottom) return;
      if (s0.y < 0 && s1.y < 0 && s2.y < 0) return;
    }

    if (!t_.smooth) normal_ = faceNormal(o_, poly);
    if (t_.cameraFacing) {
      const Vec3 a = o_.cameraPoints[idx[0]];
      const double g = length(normal_) * length(a);
      if (!(g != 0 && dot(normal_, a) / g < 0)) return;
    }
    if (t_.setsBase) clip_.baseColour = poly.colour;

    Corner l[3];
    for (int m = 0; m < 3; ++m) {
      l[m].cam = o_.cameraPoints[idx[m]];
      l[m].colour = toClip(o_.vertexLight[idx[m]]);
      l[m].uv = {poly.uv[static_cast<size_t>(m)].u, poly.uv[static_cast<size_t>(m)].v};
    }

    if (behind == 0) {
      for (int m = 0; m < 3; ++m) {
        const Vec3& s = o_.screenPoints[idx[m]];
        l[m].screen = {s.x, s.y, s.z};
        if (!t_.smooth) {
          const ClipColour c = flatColour(l[m].cam);
          o_.vertexLight[idx[m]] = {c.r, c.g, c.b};
          l[m].colour = c;
        }
      }
      fill(l[0], l[1], l[2]);
      edges(l, poly.ownEdges, {{0, 1, 0, 1}, {0, 2, 0, 2}, {1, 2, 1, 2}});
      return;
    }

    const auto lightAndProject = [&](Corner& c) {
      if (!t_.smooth) c.colour = flatColour(c.cam);
      projectCorner(o_, c);
    };

    if (behind == 1) {
      int k = 2;
      while (!(z[k] < kNearPlaneZ)) --k;
      const int i = (k + 1) % 3, j = (k + 2) % 3;
      const Corner eki = nearPlanePoint(l[k], l[i]);
      const Corner ekj = nearPlanePoint(l[k], l[j]);
      l[k] = eki;
      for (Corner& c : l) lightAndProject(c);
      fill(l[0], l[1], l[2]);
      edges(l, poly.ownEdges, {{k, i, k, i}, {i, j, i, j}});
      l[i] = ekj;
      lightAndProject(l[i]);
      if (t_.screenFacing) fill(l[1], l[0], l[2]);
      else fill(l[0], l[1], l[2]);
      edges(l, poly.ownEdges, {{i, j, j, k}});  // now the visible part of side j-k
      return;
    }

    int k = 2;
    while (z[k] < kNearPlaneZ) --k;
    const int i = (k + 1) % 3, j = (k + 2) % 3;
    const Corner eki = nearPlanePoint(l[k], l[i]);
    const Corner ekj = nearPlanePoint(l[k], l[j]);
    l[i] = eki;
    l[j] = ekj;
    for (Corner& c : l) lightAndProject(c);
    fill(l[0], l[1], l[2]);
    edges(l, poly.ownEdges, {{k, i, k, i}, {k, j, k, j}});
  }

  MeshObject& o_;
  Family family_;
  Traits t_;
  const Light* lights_;
  ObjectRenderer& renderer_;
  ClipContext clip_;
  Colour ambient_;
  Vec3 normal_;
  int64_t pointCount_ = 0;
};

void renderObject(MeshObject& o, Family f, const Light* lights, ObjectRenderer& r) {
  ObjectDrawer(o, f, lights, r).draw();
}

void blendOn(gfx::Device& d) {
  d.SetRenderState(gfx::RenderState::AlphaBlendEnable, 1);
  d.SetRenderState(gfx::RenderState::SrcBlend, gfx::kBlendSrcColor);
  d.SetRenderState(gfx::RenderState::DestBlend, gfx::kBlendOne);
  d.SetRenderState(gfx::RenderState::ZWriteEnable, 0);
}

void blendOff(gfx::Device& d) {
  d.SetRenderState(gfx::RenderState::AlphaBlendEnable, 0);
  d.SetRenderState(gfx::RenderState::ZWriteEnable, 1);
}

bool usable(const ObjectList& list) {
  return list.context.inputs.device != nullptr && list.context.inputs.triangleBatch != nullptr;
}

void copyInputs(const ObjectList& list, MeshObject& o) { o.render = list.context.inputs; }

// Flares always take the textured pass: their draw probes and fades even
// when the lens texture is missing.
bool takesTexturedPass(const MeshObject& o) { return o.texture != nullptr || o.kind() == 1; }

// Untextured objects through `family`, then one flush of the triangle batch.
void untexturedPass(ObjectList& list, Family family, const Light* lights, ObjectRenderer& r) {
  for (MeshObject* o = list.head; o; o = o->next) {
    if (takesTexturedPass(*o)) continue;
    copyInputs(list, *o);
    renderObject(*o, family, lights, r);
  }
  VertexBatch& batch = *list.context.inputs.triangleBatch;
  batch.flushTriangles(list.context.inputs.device);
  batch.count = 0;
}

}  // namespace

void SceneRenderer::drawTexturedObject(MeshObject& object, const Light* lights) {
  renderObject(object, Family::FlatTextured, lights, *this);
}

void drawSmoothList(ObjectList& list, Light* lights, SceneRenderer& renderer) {
  refreshLights(lights);
  if (!usable(list)) return;
  untexturedPass(list, Family::SmoothUntextured, lights, renderer);
  for (MeshObject* o = list.head; o; o = o->next) {
    if (!takesTexturedPass(*o)) continue;
    copyInputs(list, *o);
    renderObject(*o, Family::SmoothTextured, lights, renderer);
  }
}

void drawSolidList(ObjectList& list, Light* lights, SceneRenderer& renderer) {
  refreshLights(lights);
  if (!usable(list)) return;
  untexturedPass(list, Family::FlatUntextured, lights, renderer);
  for (MeshObject* o = list.head; o; o = o->next) {
    if (!takesTexturedPass(*o)) continue;
    copyInputs(list, *o);
    if (o->kind() == 1) {
      auto* flare = static_cast<FlareObject*>(o);
      flare->sizeFactor = list.context.flareSize;
      flare->slow = list.context.slowFlares;
    }
    o->draw(renderer, lights);
  }
}

void drawTransparentList(ObjectList& list, Light* lights, SceneRenderer& renderer) {
  refreshLights(lights);
  if (!usable(list)) return;
  gfx::Device& d = *list.context.inputs.device;
  blendOn(d);
  untexturedPass(list, Family::FlatUntextured, lights, renderer);
  for (MeshObject* o = list.head; o; o = o->next) {
    if (!takesTexturedPass(*o)) continue;
    copyInputs(list, *o);
    o->draw(renderer, lights);
  }
  blendOff(d);
}

void drawOutlineTransparentList(ObjectList& list, Light* lights, SceneRenderer& renderer) {
  refreshLights(lights);
  if (!usable(list)) return;
  gfx::Device& d = *list.context.inputs.device;
  blendOn(d);
  untexturedPass(list, Family::EdgedUntextured, lights, renderer);
  if (VertexBatch* lines = list.context.inputs.lineBatch) {
    lines->flushLines(&d);
    lines->count = 0;
  }
  for (MeshObject* o = list.head; o; o = o->next) {
    if (!takesTexturedPass(*o)) continue;
    copyInputs(list, *o);
    renderObject(*o, Family::EdgedTextured, lights, renderer);
  }
  blendOff(d);
}

void drawOutlineList(ObjectList& list, Light* lights, SceneRenderer& renderer) {
  refreshLights(lights);
  if (!usable(list)) return;
  gfx::Device& d = *list.context.inputs.device;
  blendOn(d);
  for (MeshObject* o = list.head; o; o = o->next) {
    copyInputs(list, *o);
    renderObject(*o, Family::Line, lights, renderer);
  }
  VertexBatch& batch = *list.context.inputs.triangleBatch;
  batch.flushLines(&d);
  batch.count = 0;
  blendOff(d);
}

}  // namespace sp
