// The seam between the scene's objects and the 3D renderer. Objects own the
// dispatch (their virtual addLight, addLightWithoutNormal and draw); the
// light model and the drawing live in the renderer, which implements this
// interface and passes itself to those operations. A FlareObject is not lit
// (its addLight adds nothing) and is drawn through drawFlare.
#pragma once

#include "common/geometry.h"

namespace sp {

class FlareObject;
class Light;
class MeshObject;

class ObjectRenderer {
 public:
  virtual ~ObjectRenderer() = default;

  // `light`'s contribution at camera-space `point` with `normal` (any length),
  // added to `colour`. `light.viewPosition` must be current.
  virtual void addLight(const MeshObject& object, const Vec3& point, Colour& colour, const Vec3& normal,
                        const Light& light) = 0;
  // The same without a facing test; `normal` is ignored.
  virtual void addLightWithoutNormal(const MeshObject& object, const Vec3& point, Colour& colour,
                                     const Vec3& normal, const Light& light) = 0;
  // Draws a textured object flat-shaded (the draw of a plain MeshObject).
  virtual void drawTexturedObject(MeshObject& object, const Light* lights) = 0;
  // Probes and draws a lens flare (the draw of a FlareObject).
  virtual void drawFlare(FlareObject& flare, const Light* lights) = 0;
};

}  // namespace sp
