/*
 * Brings the graphics device up in a fixed order and takes it down again. The display mode decides
 * the windowed back-buffer format, that format decides the depth format, and both must be in the
 * present parameters before the device is made. The context is filled step by step, so after a
 * failure releaseDevice finds whatever was already created.
 */
#include "shell/device_setup.h"

#include <algorithm>
#include <thread>

#include "output/vertex_batch.h"

namespace sp {

int defaultThreads() {
  const unsigned n = std::thread::hardware_concurrency();
  // hardware_concurrency gives 0 when the count is unknown, which becomes one thread; 128
  // processors are cut to 64.
  return n == 0 ? 1 : static_cast<int>(std::min(n, 64u));
}

// Leaves autoDepthStencilFormat unset, because the depth format depends on the back-buffer format
// chosen here; createDevice fills it in afterwards.
gfx::PresentParameters choosePresentParameters(const DeviceRequest& r, const gfx::DisplayMode& mode) {
  gfx::PresentParameters p;
  p.windowed = !r.fullScreen;
  if (r.fullScreen) {
    p.backBufferWidth = static_cast<uint32_t>(r.screenWidth);
    p.backBufferHeight = static_cast<uint32_t>(r.screenHeight);
    // A depth other than 32, 24 included, gives R5G6B5, and through chooseDepthFormat a D16 depth
    // buffer as well.
    p.backBufferFormat = r.colourDepth == 32 ? gfx::Format::X8R8G8B8 : gfx::Format::R5G6B5;
  } else {
    // The requested size is not lost in windowed mode: createDevice hands it to CreateDevice as
    // separate arguments.
    p.backBufferWidth = 0;
    p.backBufferHeight = 0;
    p.backBufferFormat = mode.format;
  }
  p.backBufferCount = 0;
  p.enableAutoDepthStencil = true;
  p.lockableBackBuffer = true;
  return p;
}

gfx::Format chooseDepthFormat(const gfx::Graphics& graphics, gfx::Format backBufferFormat) {
  // The check always names X8R8G8B8 as the adapter format, whatever the mode.
  const gfx::HResult check = graphics.CheckDeviceFormat(0, gfx::Format::X8R8G8B8, gfx::usage::kDepthStencil,
                                                        gfx::ResourceType::Surface, gfx::Format::D24S8);
  if (gfx::failed(check) || backBufferFormat == gfx::Format::R5G6B5) return gfx::Format::D16;
  return gfx::Format::D24S8;
}

gfx::HResult createDevice(const DeviceRequest& r, gfx::Presenter* window, DeviceContext& ctx,
                          VertexBatch& batchA, VertexBatch& batchB) {
  ctx.graphics = gfx::Graphics::Create(gfx::kSdkVersion, r.settings);
  if (!ctx.graphics) return gfx::kFail;
  gfx::DisplayMode mode;
  if (gfx::failed(ctx.graphics->GetAdapterDisplayMode(0, &mode))) return gfx::kFail;
  ctx.present = choosePresentParameters(r, mode);
  ctx.depthFormat = chooseDepthFormat(*ctx.graphics, ctx.present.backBufferFormat);
  ctx.present.autoDepthStencilFormat = ctx.depthFormat;
  if (gfx::failed(ctx.graphics->CreateDevice(0, window, static_cast<uint32_t>(r.screenWidth),
                                             static_cast<uint32_t>(r.screenHeight), ctx.present, &ctx.device))) {
    return gfx::kFail;
  }
  gfx::Device& d = *ctx.device;
  d.SetRenderState(gfx::RenderState::CullMode, gfx::kCullNone);
  d.SetRenderState(gfx::RenderState::Lighting, 0);
  d.SetRenderState(gfx::RenderState::ZEnable, gfx::kZbTrue);
  // Colour is the texture times the vertex colour, so 0.5 by 0.5 gives 0.25. Alpha, set below,
  // comes from the vertex colour alone, and a texture's own alpha has no effect in this stage.
  d.SetTextureStageState(0, gfx::StageState::ColorOp, gfx::kTopModulate);
  d.SetTextureStageState(0, gfx::StageState::ColorArg1, gfx::kTaTexture);
  d.SetTextureStageState(0, gfx::StageState::ColorArg2, gfx::kTaDiffuse);
  d.SetTextureStageState(0, gfx::StageState::MinFilter, gfx::kFilterLinear);
  d.SetTextureStageState(0, gfx::StageState::MagFilter, gfx::kFilterLinear);
  d.SetTextureStageState(0, gfx::StageState::AlphaArg1, gfx::kTaDiffuse);
  d.SetTextureStageState(0, gfx::StageState::AlphaOp, gfx::kTopSelectArg1);
  // The capacity is set before create, so that it is already in place when the buffers are made.
  batchA.capacity = kBatchCapacity;
  batchB.capacity = kBatchCapacity;
  batchA.create(&d);
  batchB.create(&d);
  return gfx::kOk;
}

void releaseDevice(DeviceContext& ctx, VertexBatch& batchA, VertexBatch& batchB) {
  // The buffers were made from the device, so they go before it, and the device goes before the
  // factory that made it. The pointers are cleared so that a second call skips them.
  batchA.release();
  batchB.release();
  if (ctx.device) {
    ctx.device->Release();
    ctx.device = nullptr;
  }
  if (ctx.graphics) {
    ctx.graphics->Release();
    ctx.graphics = nullptr;
  }
}

}  // namespace sp
