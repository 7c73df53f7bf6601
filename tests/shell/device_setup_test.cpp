/*
 * Checks what createDevice makes of a DeviceRequest: the formats of the back buffer and depth
 * buffer, the first render states, the two vertex batches, and what is left when creation fails.
 * The request's settings state the desktop format and depth support, so the expected formats are
 * fixed by each case. A test creates into a DeviceContext and two batches, looks at them, and
 * hands the same three to releaseDevice. That call is needed after a failure too.
 */
#include "shell/device_setup.h"

#include <gtest/gtest.h>

#include <ostream>

#include "output/vertex_batch.h"

namespace sp {
namespace {

// The first four fields go into the request, the last two are the formats expected from it.
struct FormatCase {
  bool fullScreen;
  int32_t depth;
  gfx::Format desktop;
  bool depth24Supported;
  gfx::Format backBuffer;
  gfx::Format depthFormat;
};

// Prints the inputs only, the desktop format as its number, so a failing row can be told from the
// others.
void PrintTo(const FormatCase& c, std::ostream* os) {
  *os << (c.fullScreen ? "full" : "window") << c.depth << "_desktop" << static_cast<int>(c.desktop)
      << (c.depth24Supported ? "_d24" : "_nod24");
}

class DeviceFormats : public testing::TestWithParam<FormatCase> {};

TEST_P(DeviceFormats, BackBufferAndDepthFollowModeAndDepth) {
  const FormatCase& c = GetParam();
  DeviceRequest r;
  r.screenWidth = 64;
  r.screenHeight = 48;
  r.colourDepth = c.depth;
  r.fullScreen = c.fullScreen;
  r.settings.displayMode.format = c.desktop;
  r.settings.depth24Supported = c.depth24Supported;
  DeviceContext ctx;
  VertexBatch a, b;
  // Stops the test on failure, because the lines below go through ctx.device.
  ASSERT_EQ(createDevice(r, nullptr, ctx, a, b), gfx::kOk);
  EXPECT_EQ(ctx.device->backBuffer().format(), c.backBuffer);
  EXPECT_EQ(ctx.depthFormat, c.depthFormat);
  ASSERT_NE(ctx.device->depthStencil(), nullptr);
  EXPECT_EQ(ctx.device->depthStencil()->format(), c.depthFormat);
  EXPECT_EQ(ctx.device->backBuffer().width(), 64u);
  EXPECT_EQ(ctx.device->backBuffer().height(), 48u);
  releaseDevice(ctx, a, b);
}

// In these rows D24S8 needs both an X8R8G8B8 back buffer and 24-bit depth support. The window
// asked for at depth 16 still gets it, because its back buffer follows the 32-bit desktop; the
// window on an R5G6B5 desktop gets D16 despite the support.
INSTANTIATE_TEST_SUITE_P(
    DeviceSetup, DeviceFormats,
    testing::Values(
        FormatCase{true, 32, gfx::Format::X8R8G8B8, true, gfx::Format::X8R8G8B8, gfx::Format::D24S8},
        // Any depth other than 32 is 16-bit, with a 16-bit depth buffer even when 24 bits exist.
        FormatCase{true, 16, gfx::Format::X8R8G8B8, true, gfx::Format::R5G6B5, gfx::Format::D16},
        FormatCase{true, 24, gfx::Format::X8R8G8B8, true, gfx::Format::R5G6B5, gfx::Format::D16},
        FormatCase{true, 32, gfx::Format::X8R8G8B8, false, gfx::Format::X8R8G8B8, gfx::Format::D16},
        // A window takes the desktop's format; the depth setting has no effect there.
        FormatCase{false, 16, gfx::Format::X8R8G8B8, true, gfx::Format::X8R8G8B8, gfx::Format::D24S8},
        FormatCase{false, 32, gfx::Format::R5G6B5, true, gfx::Format::R5G6B5, gfx::Format::D16},
        FormatCase{false, 32, gfx::Format::X8R8G8B8, false, gfx::Format::X8R8G8B8, gfx::Format::D16}));

TEST(DeviceSetup, SetsTheDefaultStatesAndBatches) {
  DeviceRequest r;
  r.fullScreen = false;
  DeviceContext ctx;
  VertexBatch a, b;
  ASSERT_EQ(createDevice(r, nullptr, ctx, a, b), gfx::kOk);
  const gfx::DeviceState& s = ctx.device->state();
  EXPECT_EQ(s.get(gfx::RenderState::CullMode), gfx::kCullNone);
  EXPECT_EQ(s.get(gfx::RenderState::Lighting), 0u);
  EXPECT_EQ(s.get(gfx::RenderState::ZEnable), gfx::kZbTrue);
  EXPECT_EQ(s.get(gfx::RenderState::ZWriteEnable), 1u);
  EXPECT_EQ(s.get(gfx::RenderState::AlphaBlendEnable), 0u);
  // The texture's colour is multiplied by the vertex colour.
  EXPECT_EQ(s.get(0, gfx::StageState::ColorOp), gfx::kTopModulate);
  EXPECT_EQ(s.get(0, gfx::StageState::ColorArg1), gfx::kTaTexture);
  EXPECT_EQ(s.get(0, gfx::StageState::ColorArg2), gfx::kTaDiffuse);
  EXPECT_EQ(s.get(0, gfx::StageState::MinFilter), gfx::kFilterLinear);
  EXPECT_EQ(s.get(0, gfx::StageState::MagFilter), gfx::kFilterLinear);
  // Alpha is the vertex's alone: SelectArg1 passes the first argument through, so the texture's
  // alpha has no effect until a caller changes this stage.
  EXPECT_EQ(s.get(0, gfx::StageState::AlphaArg1), gfx::kTaDiffuse);
  EXPECT_EQ(s.get(0, gfx::StageState::AlphaOp), gfx::kTopSelectArg1);
  EXPECT_EQ(s.get(0, gfx::StageState::AddressU), gfx::kAddressWrap);
  // With no shader program set, this slot holds the vertex format code, as in Direct3D 8.
  EXPECT_EQ(s.vertexShader, gfx::fvf::kScreenVertex);
  for (VertexBatch* batch : {&a, &b}) {
    EXPECT_EQ(batch->capacity, 12000);
    ASSERT_NE(batch->vertexBuffer, nullptr);
    // Room for 12000 vertices of 32 bytes, 384000 bytes in all. A change to the vertex layout or
    // the capacity has to be made here as well.
    EXPECT_EQ(batch->vertexBuffer->length(), 12000u * 32u);
    EXPECT_NE(batch->vertices, nullptr);
  }
  releaseDevice(ctx, a, b);
  EXPECT_EQ(ctx.device, nullptr);
  releaseDevice(ctx, a, b);  // a second release finds nothing to release
}

TEST(DeviceSetup, FailedCreationReportsFailAndReleasesWhatExists) {
  DeviceRequest r;
  r.settings.failDeviceCreation = true;
  DeviceContext ctx;
  VertexBatch a, b;
  EXPECT_EQ(createDevice(r, nullptr, ctx, a, b), gfx::kFail);
  EXPECT_EQ(ctx.device, nullptr);
  // The graphics object is made before the device and outlives the failure: createDevice does not
  // clean up after itself, so the caller has to release even when it reports kFail.
  EXPECT_NE(ctx.graphics, nullptr);
  releaseDevice(ctx, a, b);
  EXPECT_EQ(ctx.graphics, nullptr);
  // A repeated release after a failed creation must also find nothing left to do.
  releaseDevice(ctx, a, b);
}

}  // namespace
}  // namespace sp
