// A small software device for the device tests, made by each test itself.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/device/device.h"
#include "platform/device/device_local.h"

namespace gfx::testing {

struct Vtx {  // fvf::kScreenVertex, 32 bytes
  float x, y, z, rhw;
  uint32_t diffuse, specular;
  float u, v;
};
static_assert(sizeof(Vtx) == 32);

struct TextVtx {  // fvf::kTextVertex, 28 bytes
  float x, y, z, rhw;
  uint32_t diffuse;
  float u, v;
};
static_assert(sizeof(TextVtx) == 28);

inline Vtx vtx(float x, float y, uint32_t diffuse = 0xFFFFFFFF, float u = 0, float v = 0, float z = 0.5f,
               float rhw = 1.0f, uint32_t specular = 0xFF000000) {
  return Vtx{x, y, z, rhw, diffuse, specular, u, v};
}

// The first column of row y where a and b hold other colours, or -1. The X
// byte of X8R8G8B8 is not compared: nothing reads it, and the fast walker
// leaves it where it skips pixels whose colour stays.
inline int firstOtherColour(const Surface& a, const Surface& b, uint32_t y) {
  for (uint32_t x = 0; x < a.width(); ++x)
    if (a.readArgb(x, y) != b.readArgb(x, y)) return static_cast<int>(x);
  return -1;
}

class DeviceRig {
 public:
  explicit DeviceRig(uint32_t w = 16, uint32_t h = 16, Format back = Format::X8R8G8B8, Format depth = Format::D24S8,
                     DeviceSettings settings = {}, const TestSettings& test = {}, Presenter* presenter = nullptr) {
    graphics_ = Graphics::Create(kSdkVersion, settings);
    PresentParameters pp;
    pp.backBufferWidth = w;
    pp.backBufferHeight = h;
    pp.backBufferFormat = back;
    pp.windowed = false;
    pp.enableAutoDepthStencil = depth != Format::Unknown;
    pp.autoDepthStencilFormat = depth;
    EXPECT_EQ(graphics_->CreateDevice(0, presenter, w, h, pp, &device_), kOk);
    useTestSettings(*device_, test);
    // Plain 2D drawing unless a test asks for more.
    device_->SetRenderState(RenderState::CullMode, kCullNone);
    device_->SetRenderState(RenderState::ZEnable, 0);
    device_->SetTextureStageState(0, StageState::ColorArg2, kTaDiffuse);
    device_->SetTextureStageState(0, StageState::AlphaArg1, kTaDiffuse);
    device_->Clear(0, nullptr, clear::kTarget, 0, 1.0f, 0);
  }
  ~DeviceRig() {
    if (vb_) vb_->Release();
    device_->Release();
    graphics_->Release();
  }
  DeviceRig(const DeviceRig&) = delete;
  DeviceRig& operator=(const DeviceRig&) = delete;

  Device& d() { return *device_; }
  Surface& back() { return device_->backBuffer(); }

  template <typename V>
  HResult draw(PrimitiveType type, const std::vector<V>& verts) {
    const uint32_t code = sizeof(V) == 32 ? fvf::kScreenVertex : fvf::kTextVertex;
    const auto bytes = static_cast<uint32_t>(verts.size() * sizeof(V));
    if (vb_ && vb_->length() < bytes) {
      vb_->Release();
      vb_ = nullptr;
    }
    if (!vb_ && device_->CreateVertexBuffer(std::max<uint32_t>(bytes, 32 * 64), usage::kWriteOnly | usage::kDynamic,
                                            code, Pool::Default, &vb_) != kOk) {
      return kFail;
    }
    uint8_t* p = nullptr;
    if (vb_->Lock(0, 0, &p, lock::kDiscard) != kOk) return kFail;
    std::memcpy(p, verts.data(), bytes);
    vb_->Unlock();
    device_->SetVertexShader(code);
    device_->SetStreamSource(0, vb_, sizeof(V));
    const uint32_t per = type == PrimitiveType::PointList ? 1 : type == PrimitiveType::LineList ? 2 : 3;
    return device_->DrawPrimitive(type, 0, static_cast<uint32_t>(verts.size()) / per);
  }
  // Two triangles (x0,y0)-(x1,y1) with u, v from u0,v0 to u1,v1.
  HResult quad(float x0, float y0, float x1, float y1, uint32_t diffuse = 0xFFFFFFFF, float u0 = 0, float v0 = 0,
               float u1 = 1, float v1 = 1, float z = 0.5f) {
    return draw(PrimitiveType::TriangleList,
                std::vector<Vtx>{vtx(x0, y0, diffuse, u0, v0, z), vtx(x1, y0, diffuse, u1, v0, z),
                                 vtx(x1, y1, diffuse, u1, v1, z), vtx(x0, y0, diffuse, u0, v0, z),
                                 vtx(x1, y1, diffuse, u1, v1, z), vtx(x0, y1, diffuse, u0, v1, z)});
  }
  uint32_t pixel(uint32_t x, uint32_t y) { return back().readArgb(x, y) & 0xFFFFFF; }
  uint32_t raw(uint32_t x, uint32_t y) {
    uint32_t v = 0;
    std::memcpy(&v, back().row(y) + x * 4, 4);
    return v;
  }

  // A texture of w x h filled from f(x, y) (ARGB), converted to its format.
  template <typename F>
  Texture* texture(uint32_t w, uint32_t h, Format format, F f) {
    Texture* t = nullptr;
    EXPECT_EQ(device_->CreateTexture(w, h, 1, 0, format, Pool::Managed, &t), kOk);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) t->top().writeArgb(x, y, f(x, y));
    return t;
  }

 private:
  Graphics* graphics_ = nullptr;
  Device* device_ = nullptr;
  VertexBuffer* vb_ = nullptr;
};

}  // namespace gfx::testing
