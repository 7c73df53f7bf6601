#include "pictures/crossfade_target.h"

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

LoadResult CrossfadeTarget::setUp(gfx::Device* dev, gfx::Format depth, VertexBatch* b, int w, int h) {
  device = dev;
  depthFormat = depth;
  batch = b;
  width = w;
  height = h;
  gfx::DisplayMode mode;
  dev->GetDisplayMode(&mode);
  textureWidth = powerOfTwoAtLeast(w);
  textureHeight = powerOfTwoAtLeast(h);
  const auto tw = static_cast<uint32_t>(textureWidth), th = static_cast<uint32_t>(textureHeight);
  if (gfx::succeeded(dev->CreateTexture(tw, th, 1, gfx::usage::kRenderTarget, mode.format, gfx::Pool::Default,
                                        &texture))) {
    if (gfx::failed(dev->CreateDepthStencilSurface(tw, th, depthFormat, 0, &depthSurface)))
      return LoadResult::failure("", "no depth surface for the cross-fade texture");
    copyFallback = 0;
    return LoadResult::success();
  }
  if (gfx::failed(dev->CreateTexture(tw, th, 1, 0, mode.format, gfx::Pool::Default, &texture)))
    return LoadResult::failure("", "no texture for cross-fades");
  copyFallback = 1;
  return LoadResult::success();
}

}  // namespace sp
