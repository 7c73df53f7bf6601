// The scene pass and rendering into pictures.
#include <algorithm>
#include <cmath>

#include "pictures/picture.h"
#include "render/render.h"
#include "render/renderers.h"
#include "scene/scene.h"

namespace sp {

namespace {

// t reduced by whole lastFrames while above lastFrame; a time equal to
// lastFrame stays. fmod gives the same result as repeated subtraction without
// a loop that a huge time would make endless.
double wrapTime(double t, int32_t lastFrame) {
  if (lastFrame <= 0 || !(t > lastFrame)) return t;
  const double r = std::fmod(t, static_cast<double>(lastFrame));
  return r == 0 ? static_cast<double>(lastFrame) : r;
}

}  // namespace

void drawScene(const FrameContext& frame, Scene& scene, double time, double realTimeMs) {
  scene.time = time;
  gfx::Device* device = frame.device;
  if (!device) return;
  device->Clear(0, nullptr, gfx::clear::kTarget | gfx::clear::kZBuffer, scene.fogColour & 0xFFFFFF, 1.0f, 0);
  const double t = wrapTime(time, scene.lastFrame);

  if (scene.fogDistance != 0) {
    device->SetRenderState(gfx::RenderState::FogEnable, 1);
    device->SetRenderState(gfx::RenderState::FogColor, scene.fogColour);
  }

  for (ObjectList* list : scene.lists()) {
    ListRenderContext& c = list->context;
    c.screenWidth = scene.screenWidth;
    c.screenHeight = scene.screenHeight;
    c.inputs.device = device;
    c.inputs.triangleBatch = frame.triangles;
    c.inputs.lineBatch = list == &scene.outlineTransparentList ? frame.lines : nullptr;
    c.inputs.ambient = &scene.ambient;
    c.inputs.fogDistance = scene.fogDistance;
    c.inputs.realTimeMs = realTimeMs;
    if (list == &scene.solidList) {
      c.flareSize = scene.flareSize;
      c.slowFlares = scene.slowFlares;
      c.inputs.probeSurface = scene.flareProbe;
    }
    evaluateMotion(*list, t);
  }

  evaluateLights(scene.lights.head, t);
  scene.camera.focalLength = scene.screenWidth * scene.zoomFactor / 3.23;
  evaluateCamera(scene.camera, t);
  for (ObjectList* list : scene.lists()) updateListTransforms(*list);

  SceneRenderer renderer;
  drawSmoothList(scene.smoothList, scene.lights.head, renderer);
  drawSolidList(scene.solidList, scene.lights.head, renderer);
  // The blended lists add their colour; fogging them towards black makes
  // them fade out with distance instead of adding the fog colour.
  if (scene.hideTransparentInFog) device->SetRenderState(gfx::RenderState::FogColor, 0);
  scene.outlineList.context.inputs.hideTransparentInFog = scene.hideTransparentInFog;
  scene.transparentList.context.inputs.hideTransparentInFog = scene.hideTransparentInFog;
  scene.outlineTransparentList.context.inputs.hideTransparentInFog = scene.hideTransparentInFog;
  drawOutlineList(scene.outlineList, scene.lights.head, renderer);
  drawOutlineTransparentList(scene.outlineTransparentList, scene.lights.head, renderer);
  drawTransparentList(scene.transparentList, scene.lights.head, renderer);

  device->SetRenderState(gfx::RenderState::FogEnable, 0);
}

void renderSceneIntoPicture(const FrameContext& frame, Scene& scene, const Picture& picture, double sceneTime,
                            const PictureRenderSetup& setup, double realTimeMs) {
  gfx::Device* device = frame.device;
  if (!device || !picture.texture) return;
  scene.screenWidth = kPictureRenderSize;
  scene.screenHeight = kPictureRenderSize;

  gfx::Surface* savedTarget = nullptr;
  gfx::Surface* pictureSurface = nullptr;
  device->GetRenderTarget(&savedTarget);
  picture.texture->GetSurfaceLevel(0, &pictureSurface);

  if (!setup.copyFallback) {
    gfx::Surface* savedDepth = nullptr;
    device->GetDepthStencilSurface(&savedDepth);
    // A picture that is no render target draws nothing rather than into the
    // back buffer.
    if (pictureSurface && gfx::succeeded(device->SetRenderTarget(pictureSurface, setup.depthSurface))) {
      drawScene(frame, scene, sceneTime, realTimeMs);
      device->SetRenderTarget(savedTarget, savedDepth);
    }
    if (savedDepth) savedDepth->Release();
  } else {
    drawScene(frame, scene, sceneTime, realTimeMs);
    if (savedTarget && pictureSurface) {
      // The scene covers the top-left 512 x 512; a smaller target holds only
      // its top-left part, and that is what is copied.
      const auto w = static_cast<int32_t>(std::min({savedTarget->width(), pictureSurface->width(),
                                                    static_cast<uint32_t>(kPictureRenderSize)}));
      const auto h = static_cast<int32_t>(std::min({savedTarget->height(), pictureSurface->height(),
                                                    static_cast<uint32_t>(kPictureRenderSize)}));
      const gfx::Rect r{0, 0, w, h};
      const gfx::Point at{0, 0};
      device->CopyRects(savedTarget, &r, 1, pictureSurface, &at);
    }
  }

  if (savedTarget) savedTarget->Release();
  if (pictureSurface) pictureSurface->Release();
  scene.screenWidth = setup.screenWidth;
  scene.screenHeight = setup.screenHeight;
}

}  // namespace sp
