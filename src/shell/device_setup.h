// Creation and release of the graphics device, with the back-buffer and
// depth formats the show chooses and the default states every drawer starts
// from and returns to.
#pragma once

#include <cstdint>

#include "platform/device/device.h"

namespace sp {

class VertexBatch;

struct DeviceRequest {
  int32_t screenWidth = 640, screenHeight = 480;
  int32_t colourDepth = 32;
  bool fullScreen = true;
  gfx::DeviceSettings settings;  // the machine the software device stands for
};

// What device creation made; everything is released by releaseDevice.
struct DeviceContext {
  gfx::Graphics* graphics = nullptr;
  gfx::Device* device = nullptr;
  gfx::Format depthFormat = gfx::Format::Unknown;
  gfx::PresentParameters present;  // as passed to CreateDevice
};

// Rasterizer threads when the command line names none: one per processor.
int defaultThreads();

// The vertex capacity of each of the two global batches.
inline constexpr int kBatchCapacity = 12000;

// Fills the present parameters from the request and the adapter's mode.
gfx::PresentParameters choosePresentParameters(const DeviceRequest& request, const gfx::DisplayMode& mode);
// D24S8 unless the adapter lacks it or the back buffer is R5G6B5.
gfx::Format chooseDepthFormat(const gfx::Graphics& graphics, gfx::Format backBufferFormat);

// Returns kOk, or kFail when the factory, the display mode or the device is
// not obtained (what was made is kept in ctx for releaseDevice). window may
// be null (headless). The batches get their capacity and buffers; their
// results are not examined, as on the original.
gfx::HResult createDevice(const DeviceRequest& request, gfx::Presenter* window, DeviceContext& ctx,
                          VertexBatch& batchA, VertexBatch& batchB);

// Releases the batches' buffers, the device and the factory, each only if it
// exists. Safe to call twice.
void releaseDevice(DeviceContext& ctx, VertexBatch& batchA, VertexBatch& batchB);

}  // namespace sp
