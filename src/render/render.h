// The 3D renderer's public entry points.
//
//   drawScene               one scene into the current render target
//   renderSceneIntoPicture  one scene into a 512 x 512 picture
//
// Both require an active device scene (between BeginScene and EndScene) and
// draw only through the frame's device and two batches and the scene's flare
// probe; they leave the device in its default states with fog off. Render-to-
// picture lives here rather than with the pictures because it needs the scene
// pass, and the scenes already depend on the pictures.
#pragma once

#include <cstdint>

#include "output/frame_context.h"
#include "platform/device/device.h"

namespace sp {

class Picture;
class Scene;

// Draws `scene` at `time` (scene frames, before wrapping at lastFrame) into
// the current render target at the scene's screenWidth x screenHeight: clears
// target and depth to the fog colour, animates and transforms every object,
// light and the camera, and draws the five lists. Stores `time` in
// scene.time. `realTimeMs` is the real-time clock (milliseconds) that flare
// fades run on. A lastFrame of 0 or less does not wrap.
void drawScene(const FrameContext& frame, Scene& scene, double time, double realTimeMs);

// What rendering into pictures needs from the show.
struct PictureRenderSetup {
  gfx::Surface* depthSurface = nullptr;  // 512 x 512 depth for render-target pictures
  bool copyFallback = false;             // pictures are plain textures, filled by copying
  int32_t screenWidth = 0;               // back-buffer pixels, restored on the scene afterwards
  int32_t screenHeight = 0;
};

// Draws `scene` at `sceneTime` with a 512 x 512 projection into level 0 of
// picture.texture: directly when the picture is a render target, else into
// the current target and then copied (its top-left 512 x 512, or as much of
// it as the target has). Restores the render target and depth surface, and
// sets the scene's screen size back to setup's. A picture without a texture
// draws nothing; device results are otherwise not checked.
void renderSceneIntoPicture(const FrameContext& frame, Scene& scene, const Picture& picture, double sceneTime,
                            const PictureRenderSetup& setup, double realTimeMs);

// Size of every picture a scene is rendered into.
inline constexpr int32_t kPictureRenderSize = 512;

}  // namespace sp
