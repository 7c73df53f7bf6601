#include "scene/flare_object.h"

#include <algorithm>

#include "scene/object_renderer.h"

namespace sp {

FlareObject::FlareObject(double size, Picture* lensTexture) {
  texture = lensTexture;
  buildQuad(size, size, 0xFFFFFF);
  sizeFactor = 1.0;
  computeExtent();
  // With no camera yet the mapping space is the object's own: the texture
  // spans the quad with about half a percent to spare on each side.
  applyPlanarMapping(lensTexture, Angles{}, extent.x * 1.01, extent.y * 1.01);
}

double FlareObject::fadeFactorAt(double nowMs) const {
  if (fadeOutStart >= 0) return std::max(0.0, fadeStartValue - (nowMs - fadeOutStart) * kFadePerMs * sizeFactor);
  if (fadeInStart >= 0)
    return std::min(sizeFactor, fadeStartValue + (nowMs - fadeInStart) * kFadePerMs * sizeFactor);
  return sizeFactor;
}

void FlareObject::updateTransform() {
  currentFactor = fadeFactorAt(render.realTimeMs);
  buildTransform(currentFactor);
}

void FlareObject::draw(ObjectRenderer& renderer, const Light* lights) { renderer.drawFlare(*this, lights); }

}  // namespace sp
