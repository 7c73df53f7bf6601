// Values of the graphics device interface: formats, states, flags and the
// plain records the device hands back. The numbers are the ones the show's
// original platform used, so a value written in a script or a test means the
// same thing here.
#pragma once

#include <cstdint>

namespace gfx {

// HRESULT-style result: 0 is success, negative values are failures.
using HResult = int32_t;
inline constexpr HResult kOk = 0;
inline constexpr HResult kFail = static_cast<HResult>(0x80004005u);
inline constexpr HResult kInvalidCall = static_cast<HResult>(0x8876086Cu);
inline constexpr HResult kOutOfVideoMemory = static_cast<HResult>(0x8876017Cu);
inline constexpr HResult kNotAvailable = static_cast<HResult>(0x8876086Au);
inline constexpr HResult kOutOfMemory = static_cast<HResult>(0x8007000Eu);
inline bool succeeded(HResult r) { return r >= 0; }
inline bool failed(HResult r) { return r < 0; }

enum class Format : uint32_t {
  Unknown = 0,
  A8R8G8B8 = 21,
  X8R8G8B8 = 22,
  R5G6B5 = 23,
  X1R5G5B5 = 24,
  A1R5G5B5 = 25,
  A4R4G4B4 = 26,
  D24S8 = 75,
  D16 = 80,
};

// Bytes per pixel of a format; 0 for Unknown.
int bytesPerPixel(Format f);
bool isDepthFormat(Format f);

enum class Pool : uint32_t { Default = 0, Managed = 1, SystemMem = 2 };

namespace usage {
inline constexpr uint32_t kRenderTarget = 0x1;
inline constexpr uint32_t kDepthStencil = 0x2;
inline constexpr uint32_t kWriteOnly = 0x8;
inline constexpr uint32_t kDynamic = 0x200;
}  // namespace usage

namespace lock {
inline constexpr uint32_t kReadOnly = 0x10;
inline constexpr uint32_t kNoOverwrite = 0x1000;
inline constexpr uint32_t kDiscard = 0x2000;
}  // namespace lock

namespace clear {
inline constexpr uint32_t kTarget = 0x1;
inline constexpr uint32_t kZBuffer = 0x2;
inline constexpr uint32_t kStencil = 0x4;
}  // namespace clear

// Vertex formats the show draws with.
namespace fvf {
inline constexpr uint32_t kXyzRhw = 0x004;
inline constexpr uint32_t kDiffuse = 0x040;
inline constexpr uint32_t kSpecular = 0x080;
inline constexpr uint32_t kTex1 = 0x100;
// x, y, z, rhw, diffuse, specular, u, v: 32 bytes.
inline constexpr uint32_t kScreenVertex = kXyzRhw | kDiffuse | kSpecular | kTex1;  // 0x1C4
// x, y, z, rhw, diffuse, u, v: 28 bytes.
inline constexpr uint32_t kTextVertex = kXyzRhw | kDiffuse | kTex1;  // 0x144
}  // namespace fvf

// Size in bytes of one vertex of a pre-transformed format; 0 if unsupported.
uint32_t vertexStride(uint32_t fvf);

enum class ResourceType : uint32_t { Surface = 1, Texture = 3, VertexBuffer = 6 };

enum class PrimitiveType : uint32_t { PointList = 1, LineList = 2, TriangleList = 4 };

enum class RenderState : uint32_t {
  ZEnable = 7,
  FillMode = 8,
  ShadeMode = 9,
  ZWriteEnable = 14,
  AlphaTestEnable = 15,
  LastPixel = 16,
  SrcBlend = 19,
  DestBlend = 20,
  CullMode = 22,
  ZFunc = 23,
  AlphaRef = 24,
  AlphaFunc = 25,
  DitherEnable = 26,
  AlphaBlendEnable = 27,
  FogEnable = 28,
  SpecularEnable = 29,
  FogColor = 34,
  EdgeAntialias = 40,
  StencilEnable = 52,
  Clipping = 136,
  Lighting = 137,
  VertexBlend = 151,
  ClipPlaneEnable = 152,
  IndexedVertexBlendEnable = 167,
};
inline constexpr uint32_t kRenderStateCount = 256;

enum class StageState : uint32_t {
  ColorOp = 1,
  ColorArg1 = 2,
  ColorArg2 = 3,
  AlphaOp = 4,
  AlphaArg1 = 5,
  AlphaArg2 = 6,
  TexCoordIndex = 11,
  AddressU = 13,
  AddressV = 14,
  MagFilter = 16,
  MinFilter = 17,
  MipFilter = 18,
  TextureTransformFlags = 24,
};
inline constexpr uint32_t kStageStateCount = 32;
inline constexpr uint32_t kStageCount = 8;

// Values of the states above.
enum : uint32_t { kFillSolid = 3 };
enum : uint32_t { kShadeGouraud = 2 };
enum : uint32_t { kCullNone = 1, kCullCW = 2, kCullCCW = 3 };
enum : uint32_t {
  kCmpNever = 1, kCmpLess = 2, kCmpEqual = 3, kCmpLessEqual = 4,
  kCmpGreater = 5, kCmpNotEqual = 6, kCmpGreaterEqual = 7, kCmpAlways = 8,
};
enum : uint32_t {
  kBlendZero = 1, kBlendOne = 2, kBlendSrcColor = 3, kBlendInvSrcColor = 4,
  kBlendSrcAlpha = 5, kBlendInvSrcAlpha = 6, kBlendDestAlpha = 7, kBlendInvDestAlpha = 8,
  kBlendDestColor = 9, kBlendInvDestColor = 10,
};
enum : uint32_t { kTopDisable = 1, kTopSelectArg1 = 2, kTopSelectArg2 = 3, kTopModulate = 4 };
enum : uint32_t { kTaDiffuse = 0, kTaCurrent = 1, kTaTexture = 2 };
enum : uint32_t { kAddressWrap = 1, kAddressClamp = 3 };
enum : uint32_t { kFilterNone = 0, kFilterPoint = 1, kFilterLinear = 2 };
enum : uint32_t { kZbFalse = 0, kZbTrue = 1 };

struct Rect {
  int32_t left, top, right, bottom;
};

struct Point {
  int32_t x, y;
};

struct SurfaceDesc {
  Format format = Format::Unknown;
  ResourceType type = ResourceType::Surface;
  uint32_t usage = 0;
  Pool pool = Pool::Default;
  uint32_t size = 0;  // bytes
  uint32_t width = 0, height = 0;
};

struct LockedRect {
  int32_t pitch = 0;  // bytes from one row to the next
  void* bits = nullptr;
};

struct DisplayMode {
  uint32_t width = 0, height = 0;
  uint32_t refreshRate = 0;
  Format format = Format::Unknown;
};

struct Caps {
  uint32_t maxTextureWidth = 4096;
  uint32_t maxTextureHeight = 4096;
};

// Largest surface side the device accepts; larger requests fail.
inline constexpr uint32_t kMaxSurfaceSide = 16384;

}  // namespace gfx
