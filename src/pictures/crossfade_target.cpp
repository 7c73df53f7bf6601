/*
 * Mixes two scenes by drawing the new one to the screen, passing one of the two images through a
 * texture and laying that over the screen as two blended triangles. setUp picks the route once and
 * records it in copyFallback; drawCrossfade reads it to decide which image the texture holds and
 * therefore which way the opacity runs. The texture size from setUp also fixes the texture
 * coordinates, so setUp must come first.
 */
#include "pictures/crossfade_target.h"

#include "output/clip.h"
#include "output/vertex_batch.h"

namespace sp {

int powerOfTwoAtLeast(int n) {
  int p = 1;
  while (p < n && p < (1 << 30)) p <<= 1;
  return p;
}

CrossfadeTarget::~CrossfadeTarget() {
  if (texture) texture->Release();
  if (depthSurface) depthSurface->Release();
}

LoadResult CrossfadeTarget::setUp(gfx::Device& dev, gfx::Format depth, int w, int h) {
  depthFormat = depth;
  gfx::DisplayMode mode;
  dev.GetDisplayMode(&mode);
  textureWidth = powerOfTwoAtLeast(w);
  textureHeight = powerOfTwoAtLeast(h);
  const auto tw = static_cast<uint32_t>(textureWidth), th = static_cast<uint32_t>(textureHeight);
  if (gfx::succeeded(dev.CreateTexture(tw, th, 1, gfx::usage::kRenderTarget, mode.format, gfx::Pool::Default,
                                        &texture))) {
    // On failure the texture stays in its member, and the destructor releases it.
    if (gfx::failed(dev.CreateDepthStencilSurface(tw, th, depthFormat, 0, &depthSurface)))
      return LoadResult::failure("", "no depth surface for the cross-fade texture");
    copyFallback = 0;
    return LoadResult::success();
  }
  if (gfx::failed(dev.CreateTexture(tw, th, 1, 0, mode.format, gfx::Pool::Default, &texture)))
    return LoadResult::failure("", "no texture for cross-fades");
  copyFallback = 1;
  return LoadResult::success();
}

void CrossfadeTarget::drawCrossfade(const FrameContext& frame, Scene& from, double fromTime, Scene& to, double toTime,
                                    int weight, const SceneDrawer& draw) const {
  // Drawn before the target is switched, so it lands on the back buffer, where the fallback can
  // copy it.
  draw(to, toTime);
  gfx::Device* device = frame.device;
  VertexBatch* batch = frame.triangles;
  if (weight >= 255 || !device || !texture || !batch) return;
  weight = weight < 0 ? 0 : weight;
  const int width = frame.screenWidth, height = frame.screenHeight;

  ClipContext clip;
  clip.reset();

  gfx::Surface* savedTarget = nullptr;
  gfx::Surface* textureSurface = nullptr;
  device->GetRenderTarget(&savedTarget);
  texture->GetSurfaceLevel(0, &textureSurface);
  if (!copyFallback) {
    gfx::Surface* savedDepth = nullptr;
    device->GetDepthStencilSurface(&savedDepth);
    if (gfx::succeeded(device->SetRenderTarget(textureSurface, depthSurface))) {
      draw(from, fromTime);
      device->SetRenderTarget(savedTarget, savedDepth);
    }
    // The texture holds the old scene, so its alpha is 255 - weight: weight 64 gives 191.
    clip.transparency = weight;
    if (savedDepth) savedDepth->Release();
  } else {
    if (savedTarget && textureSurface) device->CopyRects(savedTarget, nullptr, 0, textureSurface, nullptr);
    draw(from, fromTime);
    // Here the texture holds the new scene, so the alpha must be weight itself: weight 64 gives
    // transparency 191 and alpha 64, leaving the old scene 191 / 255 as before.
    clip.transparency = 255 - weight;
  }
  if (savedTarget) savedTarget->Release();
  if (textureSurface) textureSurface->Release();

  device->SetRenderState(gfx::RenderState::ZEnable, gfx::kZbFalse);
  device->SetRenderState(gfx::RenderState::ZWriteEnable, 0);
  device->SetRenderState(gfx::RenderState::AlphaBlendEnable, 1);
  device->SetRenderState(gfx::RenderState::SrcBlend, gfx::kBlendSrcAlpha);
  device->SetRenderState(gfx::RenderState::DestBlend, gfx::kBlendInvSrcAlpha);
  device->SetTextureStageState(0, gfx::StageState::MinFilter, gfx::kFilterPoint);
  device->SetTextureStageState(0, gfx::StageState::MagFilter, gfx::kFilterPoint);
  device->SetTexture(0, texture);

  // The texture's top-left width x height pixels over the whole screen.
  clip.device = device;
  clip.viewportWidth = width;
  clip.viewportHeight = height;
  clip.batch = batch;
  clip.baseColour = 0xFFFFFF;
  // Only the part of the texture that the screen fills is sampled: width 800 in 1024 texels gives
  // 801 / 1025, about 0.781.
  const double umax = (width + 1.0) / (textureWidth + 1.0), vmax = (height + 1.0) / (textureHeight + 1.0);
  ClipPosition pos[3] = {{0, 0, 1000}, {static_cast<double>(width), 0, 1000},
                         {static_cast<double>(width), static_cast<double>(height), 1000}};
  ClipColour colour[3] = {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}};
  ClipUv uv[3] = {{0, 0}, {umax, 0}, {umax, vmax}};
  for (int i = 0; i < 3; ++i) {
    clip.corner[i] = &pos[i];
    clip.cornerColour[i] = &colour[i];
    clip.cornerUv[i] = &uv[i];
  }
  clip.clipTexturedTriangle();
  // The corner pointers still refer to these arrays, so rewriting entry 1 turns the upper right
  // triangle into the lower left one.
  pos[1] = {0, static_cast<double>(height), 1000};
  uv[1] = {0, vmax};
  clip.clipTexturedTriangle();
  // The triangles are drawn only now, so this must precede restoring the states and unbinding the
  // texture.
  batch->flushTriangles(device);
  batch->count = 0;

  device->SetRenderState(gfx::RenderState::ZEnable, gfx::kZbTrue);
  device->SetRenderState(gfx::RenderState::ZWriteEnable, 1);
  device->SetRenderState(gfx::RenderState::AlphaBlendEnable, 0);
  device->SetTextureStageState(0, gfx::StageState::MinFilter, gfx::kFilterLinear);
  device->SetTextureStageState(0, gfx::StageState::MagFilter, gfx::kFilterLinear);
  device->SetTexture(0, nullptr);
}

}  // namespace sp
