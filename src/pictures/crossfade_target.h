// The screen-sized texture a cross-fade draws its old scene into, laid over
// the new scene with a falling opacity. Made during loading only when the
// script has a crossfade.
#pragma once

#include <cstdint>
#include <functional>

#include "common/load_result.h"
#include "output/frame_context.h"
#include "platform/device/device.h"

namespace sp {

class Scene;

class CrossfadeTarget {
 public:
  CrossfadeTarget() = default;
  CrossfadeTarget(const CrossfadeTarget&) = delete;
  CrossfadeTarget& operator=(const CrossfadeTarget&) = delete;
  ~CrossfadeTarget();

  // A render-target texture of the smallest powers of two not below the
  // screen size, in the display format, with its own depth surface; or, when
  // the device makes no render-target textures, a plain texture filled by
  // copying (copyFallback 1). Fails when no texture or no depth surface is made.
  LoadResult setUp(gfx::Device& device, gfx::Format depthFormat, int width, int height);

  // Draws a scene at a scene time into the current render target (the
  // renderer's scene pass; passed in because the renderer depends on us).
  using SceneDrawer = std::function<void(Scene& scene, double sceneTime)>;

  // One cross-fade frame onto frame's current target (the back buffer):
  // `to` at `toTime`, and unless weight >= 255, `from` at `fromTime` laid
  // over it at opacity (255 - weight) / 255 (weight below 0 counts as 0).
  // Render-target case: `from` is drawn into `texture` and laid over `to`;
  // copy fallback: `to` is copied into `texture`, `from` drawn onto the back
  // buffer and the copy laid over it at weight / 255. Restores the render
  // target, the default states and an unbound texture; flushes frame's
  // triangle batch (count 0). Precondition: setUp succeeded on frame's
  // device with frame's screen size; inside BeginScene / EndScene.
  void drawCrossfade(const FrameContext& frame, Scene& from, double fromTime, Scene& to, double toTime, int weight,
                     const SceneDrawer& draw) const;

  gfx::Texture* texture = nullptr;       // owned reference
  gfx::Surface* depthSurface = nullptr;  // owned reference; null in the copy fallback
  int textureWidth = 0, textureHeight = 0;  // texels: powers of two holding the screen
  int32_t copyFallback = 0;
  gfx::Format depthFormat = gfx::Format::Unknown;
};

// The smallest power of two not below n (n >= 1).
int powerOfTwoAtLeast(int n);

}  // namespace sp
