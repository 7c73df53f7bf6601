// The five list drivers and the renderer the scene's objects dispatch to.
//
// A list driver refreshes the lights into camera space, sets its list's
// blend states, copies the list's render inputs into each object and draws
// the untextured objects in one pass (sharing one batch flush) and the
// textured ones in a second (one flush each, since the texture changes).
// On return: blending off, depth writes on, no texture bound, batch counts 0
// for what the driver flushed.
#pragma once

#include "scene/object_renderer.h"
#include "scene/scene.h"

namespace sp {

// The light model and the object drawing behind the objects' virtual
// addLight, addLightWithoutNormal and draw. Holds no state of its own.
class SceneRenderer : public ObjectRenderer {
 public:
  void addLight(const MeshObject& object, const Vec3& point, Colour& colour, const Vec3& normal,
                const Light& light) override;
  void addLightWithoutNormal(const MeshObject& object, const Vec3& point, Colour& colour, const Vec3& normal,
                             const Light& light) override;
  // Flat-shaded, textured: the draw of a plain object in the solid and
  // transparent lists.
  void drawTexturedObject(MeshObject& object, const Light* lights) override;
  // Depth probe, fades and the additive quad (flare_draw.cpp).
  void drawFlare(FlareObject& flare, const Light* lights) override;
};

// The drivers. `lights` is the scene's light list (head); each refreshes its
// view positions. Preconditions: the list's context is filled and its
// objects transformed for this frame. A list whose context has no device or
// no triangle batch draws nothing.
// Opaque, smooth-shaded; untextured objects lit from black, textured from ambient.
void drawSmoothList(ObjectList& list, Light* lights, SceneRenderer& renderer);
// Opaque, flat-shaded; flares are drawn (after the plain objects) by their own draw.
void drawSolidList(ObjectList& list, Light* lights, SceneRenderer& renderer);
// Added to the screen without depth writes, flat-shaded.
void drawTransparentList(ObjectList& list, Light* lights, SceneRenderer& renderer);
// Added, both sides filled, each polygon's own edges drawn into the line batch.
void drawOutlineTransparentList(ObjectList& list, Light* lights, SceneRenderer& renderer);
// Added, edges only (smooth-shaded lines into the triangle batch), textures ignored.
void drawOutlineList(ObjectList& list, Light* lights, SceneRenderer& renderer);

// The near plane of camera space: corners with z below it are behind the camera.
inline constexpr double kNearPlaneZ = 0.5;

}  // namespace sp
