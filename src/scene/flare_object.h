// A lens flare: a camera-facing two-sided textured quad that follows its
// light and shrinks or grows over 500 ms of real time when it is hidden or
// revealed (slow mode). The renderer's flare drawing decides visibility and
// starts the fades; updateTransform turns them into the current size.
#pragma once

#include <cstdint>

#include "scene/mesh_object.h"

namespace sp {

// A flare's fade, which playing changes (kept and put back as a whole, as
// ObjectPlayState is).
struct FlareFadeState {
  double sizeFactor = 1.0;      // full size relative to the built size (scene's flareSize)
  double fadeOutStart = -1;     // ms when the current shrink began; -1 = not shrinking
  double fadeInStart = -1;      // ms when the current growth began; -1 = not growing
  double currentFactor = 1.0;   // factor applied by the last updateTransform
  double fadeStartValue = 0;    // currentFactor when the current fade began
  uint8_t slow = 0;             // scene's slowFlares: fade instead of switching
};

class FlareObject : public MeshObject, public FlareFadeState {
 public:
  // A quad of size × size units (FlareIntensity × 600) mapped with the lens
  // texture (may be null) across its whole face.
  FlareObject(double size, Picture* lensTexture);
  ~FlareObject() override = default;

  int kind() const override { return 1; }
  // As MeshObject's, with the fade factor applied to the scale; the time is
  // render.realTimeMs.
  void updateTransform() override;
  // Flares are not lit.
  void addLight(ObjectRenderer&, const Vec3&, Colour&, const Vec3&, const Light&) override {}
  // ObjectRenderer::drawFlare.
  void draw(ObjectRenderer& renderer, const Light* lights) override;

  // Size factor for real time `nowMs`, from the fade state (no change to it).
  double fadeFactorAt(double nowMs) const;

  static constexpr double kFadePerMs = 0.002;  // a full fade takes 500 ms
};

}  // namespace sp
