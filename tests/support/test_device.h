// A software device set up the way the player sets up its own: culling off,
// lighting off, Z on with a depth buffer, stage 0 modulating texture by
// vertex colour with alpha from the vertex, linear filters.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/device/device.h"

namespace sp::testing {

class TestDevice {
 public:
  explicit TestDevice(uint32_t width = 64, uint32_t height = 48, gfx::DeviceSettings settings = {}) {
    graphics = gfx::Graphics::Create(gfx::kSdkVersion, settings);
    gfx::PresentParameters params;
    params.backBufferWidth = width;
    params.backBufferHeight = height;
    params.backBufferFormat = gfx::Format::X8R8G8B8;
    params.enableAutoDepthStencil = true;
    params.autoDepthStencilFormat = gfx::Format::D24S8;
    if (graphics) graphics->CreateDevice(0, nullptr, width, height, params, &device);
    if (!device) return;
    device->SetRenderState(gfx::RenderState::CullMode, gfx::kCullNone);
    device->SetRenderState(gfx::RenderState::Lighting, 0);
    device->SetRenderState(gfx::RenderState::ZEnable, gfx::kZbTrue);
    device->SetTextureStageState(0, gfx::StageState::ColorOp, gfx::kTopModulate);
    device->SetTextureStageState(0, gfx::StageState::ColorArg1, gfx::kTaTexture);
    device->SetTextureStageState(0, gfx::StageState::ColorArg2, gfx::kTaDiffuse);
    device->SetTextureStageState(0, gfx::StageState::MinFilter, gfx::kFilterLinear);
    device->SetTextureStageState(0, gfx::StageState::MagFilter, gfx::kFilterLinear);
    device->SetTextureStageState(0, gfx::StageState::AlphaArg1, gfx::kTaDiffuse);
    device->SetTextureStageState(0, gfx::StageState::AlphaOp, gfx::kTopSelectArg1);
  }
  ~TestDevice() {
    if (device) device->Release();
    if (graphics) graphics->Release();
  }
  TestDevice(const TestDevice&) = delete;
  TestDevice& operator=(const TestDevice&) = delete;

  gfx::Device* operator->() const { return device; }
  gfx::Device* get() const { return device; }

  gfx::Graphics* graphics = nullptr;
  gfx::Device* device = nullptr;
};

}  // namespace sp::testing
