/*
 * Carries an object's points from object space to the screen and assigns texture coordinates to
 * its polygons. The order matters: buildTransform fills the matrices from pose and camera,
 * transformPoints turns points into cameraPoints, and projectPoints turns those into screenPoints.
 * The texture mappings borrow the first two steps with a temporary pose, so they overwrite the
 * same matrices and cameraPoints. Lighting and drawing are handed to the renderer.
 */
#include "scene/mesh_object.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "scene/camera.h"
#include "scene/object_renderer.h"
#include "scene/transform_local.h"

namespace sp {

// For row vectors the turns apply as bank, then pitch, then heading. A heading of 90 sends +z, row
// 2, to (1, 0, 0).
void rotationMatrixFor(const Angles& a, double r[3][3]) {
  constexpr double kRad = std::numbers::pi / 180.0;
  const double p = a.pitch * kRad, h = a.heading * kRad, b = a.bank * kRad;
  const double sP = std::sin(p), cP = std::cos(p);
  const double sH = std::sin(h), cH = std::cos(h);
  const double sB = std::sin(b), cB = std::cos(b);
  r[0][0] = cH * cB + sH * sP * sB;
  r[0][1] = cP * sB;
  r[0][2] = sP * cH * sB - sH * cB;
  r[1][0] = sP * sH * cB - cH * sB;
  r[1][1] = cP * cB;
  r[1][2] = sP * cH * cB + sH * sB;
  r[2][0] = cP * sH;
  r[2][1] = -sP;
  r[2][2] = cP * cH;
}

void MeshObject::buildTransform(double sizeFactor) {
  // Stands in for a missing camera: origin, no turn, and a focal length of 0, which leaves the
  // projection zero.
  static const Camera kNoCamera;
  const Camera& cam = camera ? *camera : kNoCamera;
  const int32_t halfW = screenWidth / 2 - 1;
  const int32_t halfH = screenHeight / 2 - 1;

  rotationMatrixFor(rotation, rotationMatrix);
  relativePosition[0] = position.x - cam.position.x;
  relativePosition[1] = position.y - cam.position.y;
  relativePosition[2] = position.z - cam.position.z;
  double camRot[3][3];
  rotationMatrixFor(cam.rotation, camRot);
  // The transpose of a pure rotation is its inverse, so this takes world directions into the
  // camera's axes.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) cameraRotation[i][j] = camRot[j][i];

  const double rowScale[3] = {scale.x * sizeFactor, scale.y * sizeFactor, scale.z * sizeFactor};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double s = 0;
      for (int k = 0; k < 3; ++k) s += rotationMatrix[i][k] * cameraRotation[k][j];
      // Scaling whole rows stretches along the object's own axes, before any turn. Row 3 is left
      // unscaled, so a shrinking object keeps its place.
      viewMatrix[i][j] = s * rowScale[i];
    }
  for (int j = 0; j < 3; ++j) {
    double s = 0;
    for (int k = 0; k < 3; ++k) s += relativePosition[k] * cameraRotation[k][j];
    viewMatrix[3][j] = s;
  }

  // Screen x = halfW + f·aspect·x/z, screen y = halfH − f·y/z. Without a
  // focal length or a screen the projection is left zero (nothing projects).
  for (auto& row : projection)
    for (double& q : row) q = 0;
  const double f = cam.focalLength;
  if (f != 0 && screenHeight != 0) {
    // The factor is 1 at 640 x 480 and 0.75 at 512 x 512. At 640 x 480 with f = 200, the camera
    // point (10, 5, 100) lands on x = 319 + 20 = 339, y = 239 - 10 = 229.
    const double aspect = (screenWidth * 0.0015625) / (screenHeight * 0.0020833333333333333);
    projection[0][0] = aspect;
    projection[2][0] = halfW / f;
    projection[1][1] = -1;
    projection[2][1] = halfH / f;
    projection[2][3] = 1 / f;
  }
}

void MeshObject::updateTransform() { buildTransform(1.0); }

void MeshObject::addLight(ObjectRenderer& renderer, const Vec3& point, Colour& colour, const Vec3& normal,
                          const Light& light) {
  renderer.addLight(*this, point, colour, normal, light);
}

void MeshObject::addLightWithoutNormal(ObjectRenderer& renderer, const Vec3& point, Colour& colour,
                                       const Vec3& normal, const Light& light) {
  renderer.addLightWithoutNormal(*this, point, colour, normal, light);
}

void MeshObject::draw(ObjectRenderer& renderer, const Light* lights) { renderer.drawTexturedObject(*this, lights); }

void MeshObject::allocatePoints(size_t n) {
  points.assign(n, Vec3{});
  cameraPoints.assign(n, Vec3{});
  screenPoints.assign(n, Vec3{});
  vertexNormals.assign(n, Vec3{});
  vertexLight.assign(n, Colour{});
}

void MeshObject::transformPoints() {
  const auto& m = viewMatrix;
  const size_t n = std::min(points.size(), cameraPoints.size());
  for (size_t i = 0; i < n; ++i) {
    const Vec3 p = points[i];
    cameraPoints[i] = {p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0],
                       p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1],
                       p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2]};
  }
}

void MeshObject::projectPoints() {
  const auto& q = projection;
  const size_t n = std::min(cameraPoints.size(), screenPoints.size());
  for (size_t i = 0; i < n; ++i) {
    const Vec3 p = cameraPoints[i];
    // Written as a negation so that a NaN depth is skipped too.
    if (!(p.z > 0)) continue;
    const double w = p.x * q[0][3] + p.y * q[1][3] + p.z * q[2][3] + q[3][3];
    // An all-zero projection gives w = 0 for each point, so the old screen entries stay.
    if (w == 0) continue;
    const double x = p.x * q[0][0] + p.y * q[1][0] + p.z * q[2][0] + q[3][0];
    const double y = p.x * q[0][1] + p.y * q[1][1] + p.z * q[2][1] + q[3][1];
    screenPoints[i] = {x / w, y / w, p.z};
  }
}

// Measured about the origin, not between the outermost points: x from -3 to 5 gives 10, not 8.
void MeshObject::computeExtent() {
  Vec3 m;
  for (const Vec3& p : points) {
    m.x = std::max(m.x, std::fabs(p.x));
    m.y = std::max(m.y, std::fabs(p.y));
    m.z = std::max(m.z, std::fabs(p.z));
  }
  extent = m * 2.0;
}

// The second four points repeat the face 0.01 further along z, and their triangles wind the other
// way, giving the back side. New polygons carry no texture and extent is not updated, so mapping
// and computeExtent have to come afterwards.
void MeshObject::buildQuad(double w, double h, uint32_t colour) {
  const double a = w / 2, b = h / 2;
  allocatePoints(8);
  const Vec3 quad[8] = {{-a, b, 0},    {a, b, 0},    {a, -b, 0},    {-a, -b, 0},
                        {-a, b, 0.01}, {a, b, 0.01}, {a, -b, 0.01}, {-a, -b, 0.01}};
  std::copy(std::begin(quad), std::end(quad), points.begin());
  static constexpr int32_t kCorners[4][3] = {{0, 1, 2}, {0, 2, 3}, {5, 4, 7}, {5, 7, 6}};
  polygons.assign(4, Polygon{});
  for (int i = 0; i < 4; ++i) {
    polygons[i].corner = {kCorners[i][0], kCorners[i][1], kCorners[i][2]};
    polygons[i].colour = colour;
    polygons[i].owner = this;
  }
  sourcePolygonCount = 4;
  position = {};
  rotation = {};
}

// ---- texture mapping ----

bool MeshObject::polygonInRange(const Polygon& poly) const {
  const auto n = static_cast<int64_t>(cameraPoints.size());
  // A line's third corner of -1 fails here as well.
  for (int32_t c : poly.corner)
    if (c < 0 || c >= n) return false;
  return true;
}

// The object's real camera may be shared with the scene, so its pose is borrowed and put back. The
// matrices and cameraPoints are not restored; they must be rebuilt before drawing.
template <typename Fn>
void MeshObject::inMappingSpace(const Angles& angles, Fn&& fn) {
  Camera temporary;
  Camera* const savedCameraPtr = camera;
  Camera& cam = camera ? *camera : temporary;
  const Vec3 savedPosition = position, savedScale = scale, savedCamPosition = cam.position;
  const Angles savedRotation = rotation, savedCamRotation = cam.rotation;

  camera = &cam;
  position = {};
  // With a mapping heading of 90, the object's +x axis turns onto +z, the projection axis.
  rotation = {-angles.pitch, -angles.heading, -angles.bank};
  scale = {1, 1, 1};
  cam.position = {};
  cam.rotation = {};
  // The qualified call bypasses a flare's override, which would scale the points by its fade
  // factor and change currentFactor.
  MeshObject::updateTransform();
  transformPoints();
  fn();

  position = savedPosition;
  rotation = savedRotation;
  scale = savedScale;
  cam.position = savedCamPosition;
  cam.rotation = savedCamRotation;
  // Must happen before returning, since camera may point at the local temporary.
  camera = savedCameraPtr;
}

void MeshObject::applyPlanarMapping(Picture* picture, const Angles& angles, double sizeU, double sizeV) {
  if (sizeU == 0 || sizeV == 0) return;
  inMappingSpace(angles, [&] {
    for (Polygon& poly : polygons) {
      if (poly.isLine() || !polygonInRange(poly)) continue;
      const Vec3 p0 = cameraPoints[poly.corner[0]];
      const Vec3 p1 = cameraPoints[poly.corner[1]];
      const Vec3 p2 = cameraPoints[poly.corner[2]];
      const Vec3 n = cross(p1 - p0, p2 - p0);
      // The normal is not normalised: its z is twice the triangle's area as seen along the axis,
      // so tiny triangles are skipped along with edge-on ones. Skipped polygons keep their earlier
      // texture and coordinates.
      if (!(std::fabs(n.z) >= 0.01)) continue;
      for (int i = 0; i < 3; ++i) {
        const Vec3 p = cameraPoints[poly.corner[i]];
        // With sizeU = 200, x = -100 gives u = 0 and x = 50 gives 0.75; v runs downwards, so the
        // top edge is 0.
        poly.uv[i] = {p.x / sizeU + 0.5, 0.5 - p.y / sizeV};
      }
      poly.texture = picture;
    }
  });
}

// Latitude comes from y and longitude from x and z around the y axis. Longitude runs from -π/2 to
// 3π/2, so +x maps to u = 0.25, +z to 0.5 and -x to 0.75, with the seam at -z.
void MeshObject::applySphericalMapping(Picture* picture, const Angles& angles) {
  constexpr double kPi = std::numbers::pi;
  inMappingSpace(angles, [&] {
    for (Polygon& poly : polygons) {
      if (poly.isLine() || !polygonInRange(poly)) continue;
      double latitude[3], longitude[3];
      bool farSide = false, nearNegative = false;
      for (int i = 0; i < 3; ++i) {
        const Vec3 p = cameraPoints[poly.corner[i]];
        double r = length(p);
        if (r == 0) r = 0.0001;
        // Rounding could push the ratio just past 1, where asin returns NaN, hence the clamp.
        double lat = std::asin(std::clamp(p.y / r, -1.0, 1.0));
        // Moves a point off the pole so the division below has a nonzero divisor.
        if (std::cos(lat) == 0) lat *= 0.9999000099990001;
        double lon = std::asin(std::clamp(p.z / (r * std::cos(lat)), -1.0, 1.0));
        // asin covers only the half with positive x; this mirrors the result into the other half.
        if (p.x <= 0) lon = kPi - lon;
        latitude[i] = lat;
        longitude[i] = lon;
        farSide = farSide || (lon > kPi && lon <= 1.5 * kPi);
        nearNegative = nearNegative || (lon >= -0.5 * kPi && lon < 0);
      }
      for (int i = 0; i < 3; ++i) {
        double lon = longitude[i];
        // A triangle across the seam would otherwise stretch over nearly the whole picture.
        // Corners at 1.4π and -0.4π become 1.4π and 1.6π, so u runs from 0.95 to 1.05 instead of
        // back to 0.05.
        if (farSide && nearNegative && lon >= -0.5 * kPi && lon < 0) lon += 2 * kPi;
        poly.uv[i] = {(lon + kPi / 2) / (2 * kPi), (kPi / 2 - latitude[i]) / kPi};
      }
      poly.texture = picture;
    }
  });
}

}  // namespace sp
