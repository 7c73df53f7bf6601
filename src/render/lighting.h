// The light model: lights brought into camera space, the per-point light
// contribution, face and point normals, and the per-point colour resets.
//
// Lighting is done on the CPU in doubles, before near-plane clipping; the
// device's own lighting stays off. Colours are triples with 1.0 = full; a
// contribution clamps each channel at 1.0 from above only.
#pragma once

#include "common/geometry.h"
#include "scene/camera.h"
#include "scene/mesh_object.h"

namespace sp {

class ObjectRenderer;

// Rebuilds light.viewRotation, viewTranslation and viewTransform from
// light.camera (no camera: the identity transform).
void updateLightView(Light& light);
// light.viewPosition := light.position through light.viewTransform.
void transformLightPosition(Light& light);
// Both, for every light of a light list (head, linked by next), in order.
void refreshLights(Light* head);

// The contribution of `light` (viewPosition current) at camera-space `point`
// with `normal` (any length), added to `colour`: the cosine towards the
// light, divided by distance / (range x 0.1) when the light has a range;
// nothing beyond twice the range or when the point faces away. Channels are
// then clamped at 1.0 from above.
void addLightContribution(const Vec3& point, Colour& colour, const Vec3& normal, const Light& light);
// The same without a facing test: full colour, or range x 0.1 / distance.
void addLightContributionWithoutNormal(const Vec3& point, Colour& colour, const Light& light);

// (P1 - P0) x (P2 - P0) of the polygon's camera-space corners, unnormalised;
// points towards the camera for a polygon facing it. A two-corner polygon, or
// one whose corners are out of range, gives (0, 0, 0).
Vec3 faceNormal(const MeshObject& object, const Polygon& polygon);
// vertexNormals := per point the sum of the face normals of the polygons
// using it (two-corner polygons add nothing).
void computeVertexNormals(MeshObject& object);
// Every vertexLight entry := (0, 0, 0), or := `colour`.
void clearVertexLight(MeshObject& object);
void fillVertexLight(MeshObject& object, const Colour& colour);
// For every point: the object's own addLight (virtual) at its camera-space
// position and vertex normal, into its vertexLight entry.
void lightAllPoints(MeshObject& object, ObjectRenderer& renderer, const Light& light);

}  // namespace sp
