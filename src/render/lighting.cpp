// Vertex lighting.
//
// One diffuse term per light, no specular and no emissive term. Lights live
// in world space; before a list is drawn each light gets its own copy of the
// world-to-camera transform (the same mapping the object transform applies to
// points) so that lights and points meet in camera space. The contribution is
// the cosine between the normal and the direction to the light; a light with
// a range is scaled by range x 0.1 / distance (a tenth of its colour at
// distance r, more than full closer than r / 10) and reaches no further than
// 2r. The sum is clamped at 1.0 per channel after each contribution, never
// from below, and not at all when a light adds nothing because of distance or
// facing: ambient colours above 1 survive such points.
//
// Smooth shading lights every point once with the summed face normals of the
// polygons around it; flat shading lights each drawn corner with the face
// normal of its polygon (the renderers do that part).
#include "render/lighting.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "scene/object_renderer.h"

namespace sp {

void updateLightView(Light& light) {
  static const Camera kNoCamera;
  const Camera& cam = light.camera ? *light.camera : kNoCamera;
  constexpr double kRad = std::numbers::pi / 180.0;
  const double a = -cam.rotation.pitch * kRad, b = -cam.rotation.heading * kRad, c = -cam.rotation.bank * kRad;
  const double sA = std::sin(a), cA = std::cos(a), sB = std::sin(b), cB = std::cos(b);
  const double sC = std::sin(c), cC = std::cos(c);
  double (&r)[3][3] = light.viewRotation;
  r[0][0] = cB * cC - sA * sB * sC;
  r[0][1] = sA * sB * cC + cB * sC;
  r[0][2] = -cA * sB;
  r[1][0] = -cA * sC;
  r[1][1] = cA * cC;
  r[1][2] = sA;
  r[2][0] = sB * cC + sA * cB * sC;
  r[2][1] = sB * sC - sA * cB * cC;
  r[2][2] = cA * cB;

  double (&t)[4][3] = light.viewTranslation;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) t[i][j] = i == j ? 1.0 : 0.0;
  t[3][0] = -cam.position.x;
  t[3][1] = -cam.position.y;
  t[3][2] = -cam.position.z;

  // (4 x 3 with an implied last column (0, 0, 0, 1)) x R.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) {
      double s = 0;
      for (int k = 0; k < 3; ++k) s += t[i][k] * r[k][j];
      light.viewTransform[i][j] = s;
    }
}

void transformLightPosition(Light& light) {
  const auto& v = light.viewTransform;
  const Vec3 p = light.position;
  light.viewPosition = {p.x * v[0][0] + p.y * v[1][0] + p.z * v[2][0] + v[3][0],
                        p.x * v[0][1] + p.y * v[1][1] + p.z * v[2][1] + v[3][1],
                        p.x * v[0][2] + p.y * v[1][2] + p.z * v[2][2] + v[3][2]};
}

void refreshLights(Light* head) {
  for (Light* light = head; light; light = light->next) {
    updateLightView(*light);
    transformLightPosition(*light);
  }
}

namespace {

void addScaled(Colour& colour, double f, const Light& light) {
  colour.r += f * light.colour.r;
  colour.g += f * light.colour.g;
  colour.b += f * light.colour.b;
  colour.r = std::min(colour.r, 1.0);
  colour.g = std::min(colour.g, 1.0);
  colour.b = std::min(colour.b, 1.0);
}

}  // namespace

void addLightContribution(const Vec3& point, Colour& colour, const Vec3& normal, const Light& light) {
  const Vec3 toLight = light.viewPosition - point;
  const double d = length(toLight);
  const double r = light.range;
  if (r > 0 && d > 2 * r) return;
  double f = 0;
  const double g = length(normal) * d;
  if (g != 0) {
    f = dot(toLight, normal) / g;
    if (r > 0) f = f / d * r * 0.1;
    if (f < 0) return;
  }
  addScaled(colour, f, light);
}

void addLightContributionWithoutNormal(const Vec3& point, Colour& colour, const Light& light) {
  const double d = length(light.viewPosition - point);
  const double r = light.range;
  if (r > 0 && d > 2 * r) return;
  // A point exactly at a ranged light divides by zero; it gets the light's
  // full colour, the limit the clamp would reach anyway.
  const double f = r <= 0 || d == 0 ? 1.0 : r * 0.1 / d;
  addScaled(colour, f, light);
}

Vec3 faceNormal(const MeshObject& object, const Polygon& polygon) {
  const auto n = static_cast<int64_t>(object.cameraPoints.size());
  for (int32_t c : polygon.corner)
    if (c < 0 || c >= n) return {};
  const Vec3 p0 = object.cameraPoints[static_cast<size_t>(polygon.corner[0])];
  const Vec3 e1 = object.cameraPoints[static_cast<size_t>(polygon.corner[1])] - p0;
  const Vec3 e2 = object.cameraPoints[static_cast<size_t>(polygon.corner[2])] - p0;
  return cross(e1, e2);
}

void computeVertexNormals(MeshObject& object) {
  std::fill(object.vertexNormals.begin(), object.vertexNormals.end(), Vec3{});
  const auto n = static_cast<int64_t>(object.vertexNormals.size());
  for (const Polygon& poly : object.polygons) {
    if (poly.isLine()) continue;
    const Vec3 normal = faceNormal(object, poly);
    // A face with a corner at infinity or not a number has no direction: it
    // must not spoil the light of the sound faces that share its corners.
    if (!std::isfinite(normal.x) || !std::isfinite(normal.y) || !std::isfinite(normal.z)) continue;
    for (int32_t c : poly.corner)
      if (c >= 0 && c < n) object.vertexNormals[static_cast<size_t>(c)] = object.vertexNormals[static_cast<size_t>(c)] + normal;
  }
}

void clearVertexLight(MeshObject& object) { fillVertexLight(object, Colour{}); }

void fillVertexLight(MeshObject& object, const Colour& colour) {
  std::fill(object.vertexLight.begin(), object.vertexLight.end(), colour);
}

void lightAllPoints(MeshObject& object, ObjectRenderer& renderer, const Light& light) {
  const size_t n = std::min({object.cameraPoints.size(), object.vertexNormals.size(), object.vertexLight.size()});
  for (size_t i = 0; i < n; ++i)
    object.addLight(renderer, object.cameraPoints[i], object.vertexLight[i], object.vertexNormals[i], light);
}

}  // namespace sp
