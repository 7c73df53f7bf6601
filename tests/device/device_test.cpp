// The software device without drawing: surfaces and their layouts, textures
// and levels, clears, states and their defaults, state blocks, targets,
// reference counts, copies and bad input.
#include <cstring>
#include <limits>
#include <string>

#include "device_fixture.h"
#include "platform/device/pixel_format.h"

namespace gfx::testing {
namespace {

// Writes one raw pixel through a lock and reads it back as ARGB, which ties each format's bit
// layout to the colour it stands for. The same surface then checks the lock rules: one lock at a
// time, and rectangles must lie inside the surface.
TEST(Surface, LockShowsTheFormatsOwnLayoutAndPitch) {
  struct Case {
    Format format;
    int bpp;
    uint32_t stored;  // raw pixel value written through the lock
    uint32_t argb;    // what it reads as
  };
  // Narrow channels widen to the full 8 bits. In A4R4G4B4, 0x8F00 has alpha 8, which becomes 0x88,
  // and red 0xF, which becomes 0xFF. In A1R5G5B5, 0x03E0 is full green with the alpha bit clear,
  // so alpha reads 0. Formats without alpha read as opaque, whatever their spare bits hold.
  const Case cases[] = {
      {Format::A8R8G8B8, 4, 0x80FF4020u, 0x80FF4020u}, {Format::X8R8G8B8, 4, 0x00FF4020u, 0xFFFF4020u},
      {Format::R5G6B5, 2, 0xF800u, 0xFFFF0000u},      {Format::X1R5G5B5, 2, 0x001Fu, 0xFF0000FFu},
      {Format::A1R5G5B5, 2, 0x03E0u, 0x0000FF00u},    {Format::A4R4G4B4, 2, 0x8F00u, 0x88FF0000u},
  };
  DeviceRig rig;
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    Surface* s = nullptr;
    ASSERT_EQ(rig.d().CreateImageSurface(7, 3, c.format, &s), kOk);
    LockedRect lr;
    ASSERT_EQ(s->LockRect(&lr, nullptr, 0), kOk);
    EXPECT_EQ(lr.pitch, 7 * c.bpp);
    auto* base = static_cast<uint8_t*>(lr.bits);
    // Row 2, column 5: with 2 bytes per pixel the pitch is 14 and the offset 2 * 14 + 5 * 2 = 38.
    // Copying the first bpp bytes of a 32-bit value takes its low bits only on a little-endian
    // machine.
    std::memcpy(base + 2 * lr.pitch + 5 * c.bpp, &c.stored, static_cast<size_t>(c.bpp));
    EXPECT_EQ(s->LockRect(&lr, nullptr, 0), kInvalidCall);  // already locked
    ASSERT_EQ(s->UnlockRect(), kOk);
    EXPECT_EQ(s->readArgb(5, 2), c.argb);
    // A rectangle lock points at its first pixel with the same pitch.
    const Rect r{5, 2, 6, 3};
    ASSERT_EQ(s->LockRect(&lr, &r, 0), kOk);
    // base was taken under the earlier lock, so this also requires that the pixels stay at the
    // same address from one lock to the next.
    EXPECT_EQ(static_cast<uint8_t*>(lr.bits), base + 2 * lr.pitch + 5 * c.bpp);
    s->UnlockRect();
    // The right edge 8 is past the width of 7. The refused call takes no lock, so no UnlockRect
    // follows it.
    const Rect outside{5, 2, 8, 3};
    EXPECT_EQ(s->LockRect(&lr, &outside, 0), kInvalidCall);
    SurfaceDesc desc;
    s->GetDesc(&desc);
    // Rows carry no padding: 7 x 3 pixels of 2 bytes are 42 bytes, the same as three rows of pitch
    // 14.
    EXPECT_EQ(desc.size, 7u * 3u * static_cast<uint32_t>(c.bpp));
    s->Release();
  }
}

TEST(Texture, MipChainLevelsHalveDownToOne) {
  DeviceRig rig;
  Texture* t = nullptr;
  // Asking for 0 levels gives the whole chain. The width needs eight halvings from 256 to 1, hence
  // 9 levels; the height gets to 1 at level 6 and stays there while the width goes on shrinking.
  ASSERT_EQ(rig.d().CreateTexture(256, 64, 0, 0, Format::R5G6B5, Pool::Managed, &t), kOk);
  ASSERT_EQ(t->GetLevelCount(), 9u);
  const uint32_t sizes[9][2] = {{256, 64}, {128, 32}, {64, 16}, {32, 8}, {16, 4}, {8, 2}, {4, 1}, {2, 1}, {1, 1}};
  for (uint32_t i = 0; i < 9; ++i) {
    SurfaceDesc d;
    ASSERT_EQ(t->GetLevelDesc(i, &d), kOk);
    EXPECT_EQ(d.width, sizes[i][0]);
    EXPECT_EQ(d.height, sizes[i][1]);
    EXPECT_EQ(d.format, Format::R5G6B5);
  }
  SurfaceDesc d;
  EXPECT_EQ(t->GetLevelDesc(9, &d), kInvalidCall);
  LockedRect lr;
  EXPECT_EQ(t->LockRect(9, &lr, nullptr, 0), kInvalidCall);
  EXPECT_EQ(t->UnlockRect(9), kInvalidCall);
  Surface* s = nullptr;
  EXPECT_EQ(t->GetSurfaceLevel(9, &s), kInvalidCall);
  t->Release();

  // An explicit count cuts the chain short: 64, 32 and 16, although 64 x 64 could go on down to 1
  // x 1.
  ASSERT_EQ(rig.d().CreateTexture(64, 64, 3, 0, Format::A8R8G8B8, Pool::Managed, &t), kOk);
  EXPECT_EQ(t->GetLevelCount(), 3u);
  t->Release();
}

TEST(Device, ClearFillsColourAndEachDepthFormat) {
  for (Format depth : {Format::D16, Format::D24S8}) {
    DeviceRig rig(8, 4, Format::R5G6B5, depth);
    ASSERT_EQ(rig.d().Clear(0, nullptr, clear::kTarget | clear::kZBuffer | clear::kStencil, 0x00FF0000, 0.5f, 7), kOk);
    EXPECT_EQ(rig.back().readArgb(7, 3), 0xFFFF0000u);
    Surface* z = rig.d().depthStencil();
    uint32_t word = 0;
    // This is the last pixel of the 8 x 4 surface, so the fill must have reached the far corner.
    // word starts at 0 because D16 overwrites only two of its four bytes, and the comparison below
    // looks at all four.
    std::memcpy(&word, z->row(3) + 7 * bytesPerPixel(depth), static_cast<size_t>(bytesPerPixel(depth)));
    if (depth == Format::D16) {
      EXPECT_EQ(word, 32768u);  // round(0.5 * 65535)
    } else {
      EXPECT_EQ(word, 0x80000007u);  // round(0.5 * (2^24 - 1)) << 8 | stencil
    }
    // A rectangle list clears only its rectangles.
    const Rect r{1, 1, 3, 2};
    // Right and bottom edges are exclusive: the rectangle covers (1, 1) and (2, 1) only, so (3, 1)
    // and (1, 2) must still show the red of the full clear.
    ASSERT_EQ(rig.d().Clear(1, &r, clear::kTarget, 0x000000FF, 1.0f, 0), kOk);
    EXPECT_EQ(rig.back().readArgb(1, 1), 0xFF0000FFu);
    EXPECT_EQ(rig.back().readArgb(3, 1), 0xFFFF0000u);
    EXPECT_EQ(rig.back().readArgb(1, 2), 0xFFFF0000u);
  }
  // Stencil alone keeps the depth of D24S8 and leaves D16 untouched.
  for (Format depth : {Format::D16, Format::D24S8}) {
    DeviceRig rig(2, 2, Format::X8R8G8B8, depth);
    rig.d().Clear(0, nullptr, clear::kZBuffer | clear::kStencil, 0, 0.25f, 1);
    // The depth argument of 1.0 must be ignored here, since only kStencil is asked for. The stored
    // depth stays at 0.25: round(0.25 * 65535) = 16384 in D16 and round(0.25 * (2^24 - 1)) =
    // 4194304 in D24S8.
    ASSERT_EQ(rig.d().Clear(0, nullptr, clear::kStencil, 0, 1.0f, 0x42), kOk);
    uint32_t word = 0;
    std::memcpy(&word, rig.d().depthStencil()->row(1), static_cast<size_t>(bytesPerPixel(depth)));
    EXPECT_EQ(word, depth == Format::D16 ? 16384u : (4194304u << 8 | 0x42));
    // The reverse case: clearing depth alone fills the upper 24 bits of D24S8 and must keep the
    // 0x42 written to the stencil just before.
    ASSERT_EQ(rig.d().Clear(0, nullptr, clear::kZBuffer, 0, 1.0f, 0), kOk);
    std::memcpy(&word, rig.d().depthStencil()->row(1), static_cast<size_t>(bytesPerPixel(depth)));
    EXPECT_EQ(word, depth == Format::D16 ? 65535u : (0xFFFFFFu << 8 | 0x42));
  }
  // Depth clears without a depth buffer fail.
  DeviceRig none(4, 4, Format::X8R8G8B8, Format::Unknown);
  EXPECT_EQ(none.d().Clear(0, nullptr, clear::kZBuffer, 0, 1.0f, 0), kInvalidCall);
}

// A clear of a whole surface that sets what an earlier one set fills only
// what was written since; whatever came between, every word ends as the
// clear makes it. With and without drawing threads, in both depth formats.
TEST(Device, RepeatedClearsRestoreWhateverWasWrittenBetween) {
  // These have to be constants: the lambdas below use kW and kH but may not capture anything,
  // because only a lambda without captures converts to the plain function pointer in Between.
  constexpr uint32_t kColour = 0x00336699, kW = 24, kH = 20;
  using Between = void (*)(DeviceRig&);
  struct Case {
    const char* name;
    Between between;
  };
  const Case cases[] = {
      {"nothing", [](DeviceRig&) {}},
      {"a small quad", [](DeviceRig& r) { r.quad(3, 2, 9, 7, 0xFFFF0000u); }},
      {"a quad writing depth",
       [](DeviceRig& r) {
         // The rig starts with ZEnable off, so depth is written only while this turns it on. The
         // quad at 0.25 is nearer than the cleared 1.0 and passes the default less-or-equal test.
         // Afterwards ZEnable goes back to the rig's own setting.
         r.d().SetRenderState(RenderState::ZEnable, 1);
         r.d().SetRenderState(RenderState::ZWriteEnable, 1);
         r.quad(10, 5, 20, 15, 0xFF00FF00u, 0, 0, 1, 1, 0.25f);
         r.d().SetRenderState(RenderState::ZEnable, 0);
       }},
      {"a line", [](DeviceRig& r) { r.draw(PrimitiveType::LineList, std::vector<Vtx>{vtx(1, 1), vtx(20, 18)}); }},
      {"a clear of part in another colour",
       [](DeviceRig& r) {
         const Rect part{4, 4, 12, 9};
         r.d().Clear(1, &part, clear::kTarget | clear::kZBuffer, 0x00FFFFFF, 0.5f, 0);
       }},
      {"a whole clear in another colour", [](DeviceRig& r) { r.d().Clear(0, nullptr, clear::kTarget, 0xFF, 1.0f, 0); }},
      {"a lock of the target",
       [](DeviceRig& r) {
         LockedRect locked;
         ASSERT_EQ(r.back().LockRect(&locked, nullptr, 0), kOk);
         // Changes pixel (7, 5) through the raw pointer, with no drawing call involved. The device
         // can learn of it only from the lock itself, so a lock has to count as a write to the
         // surface.
         std::memset(static_cast<uint8_t*>(locked.bits) + 5 * locked.pitch + 7 * 4, 0xAB, 4);
         r.back().UnlockRect();
       }},
      {"a pixel written", [](DeviceRig& r) { r.back().writeArgb(kW - 1, kH - 1, 0xFF123456u); }},
      {"a copy into the target",
       [](DeviceRig& r) {
         Surface* src = nullptr;
         ASSERT_EQ(r.d().CreateImageSurface(2, 2, Format::X8R8G8B8, &src), kOk);
         src->writeArgb(0, 0, 0xFFFEDCBAu);
         const Point at{15, 3};
         r.d().CopyRects(src, nullptr, 0, &r.back(), &at);
         src->Release();
       }},
      {"a lock of the depth buffer",
       [](DeviceRig& r) {
         LockedRect locked;
         Surface& z = *r.d().depthStencil();
         ASSERT_EQ(z.LockRect(&locked, nullptr, 0), kOk);
         // Depth 0, the stencil kept.
         const uint32_t near = z.format() == Format::D16 ? 0u : 0x5Au;
         // In D24S8 the word 0x5A is depth 0 with stencil 0x5A. The stencil has to be kept because
         // the repeated clears leave out kStencil and would not bring it back, while the final
         // check expects it in each word.
         std::memcpy(static_cast<uint8_t*>(locked.bits) + 3 * locked.pitch, &near,
                     static_cast<size_t>(bytesPerPixel(z.format())));
         z.UnlockRect();
       }},
  };
  DeviceSettings threaded;
  threaded.threads = 2;
  threaded.threadRows = 4;
  threaded.threadMinPixels = 0;
  for (const DeviceSettings& settings : {DeviceSettings{}, threaded}) {
    for (Format depth : {Format::D24S8, Format::D16}) {
      for (const Case& c : cases) {
        DeviceRig rig(kW, kH, Format::X8R8G8B8, depth, settings);
        Device& d = rig.d();
        // Only this first clear sets the stencil. The clears in the loop cover colour and depth,
        // so in D24S8 each word must end as depth 0xFFFFFF above stencil 0x5A, which is the
        // 0xFFFFFF5A compared below.
        d.Clear(0, nullptr, clear::kTarget | clear::kZBuffer | clear::kStencil, kColour, 1.0f, 0x5A);
        // The second round makes the same change again after a clear has already repaired the
        // surface. Whatever the device remembers about written areas must therefore be right after
        // a repeated clear too, not just after the first one.
        for (int round = 0; round < 2; ++round) {
          c.between(rig);
          d.Clear(0, nullptr, clear::kTarget | clear::kZBuffer, kColour, 1.0f, 0);
        }
        const std::string what = std::string(c.name) + (depth == Format::D16 ? ", D16" : ", D24S8") +
                                 (settings.threads > 1 ? ", threads" : "");
        const uint32_t word = depth == Format::D16 ? 0xFFFFu : 0xFFFFFF5Au;
        Surface* z = d.depthStencil();
        for (uint32_t y = 0; y < kH; ++y) {
          for (uint32_t x = 0; x < kW; ++x) {
            ASSERT_EQ(rig.pixel(x, y), kColour) << what << " at " << x << ", " << y;
            uint32_t got = 0;
            std::memcpy(&got, z->row(y) + x * bytesPerPixel(depth), static_cast<size_t>(bytesPerPixel(depth)));
            ASSERT_EQ(got, word) << what << ": depth at " << x << ", " << y;
          }
        }
      }
    }
  }
}

TEST(Device, StoresEveryStateAndStartsFromThePlatformDefaults) {
  // Made without DeviceRig, whose constructor changes the cull mode, ZEnable and two stage states
  // and would hide the defaults this test is about.
  Graphics* g = Graphics::Create(kSdkVersion);
  PresentParameters pp;
  pp.enableAutoDepthStencil = true;
  pp.autoDepthStencilFormat = Format::D16;
  Device* d = nullptr;
  ASSERT_EQ(g->CreateDevice(0, nullptr, 32, 16, pp, &d), kOk);
  struct RsCase {
    RenderState s;
    uint32_t value;
  };
  const RsCase defaults[] = {
      {RenderState::ZEnable, kZbTrue},         {RenderState::ZWriteEnable, 1},   {RenderState::ZFunc, kCmpLessEqual},
      {RenderState::AlphaBlendEnable, 0},      {RenderState::SrcBlend, kBlendOne}, {RenderState::DestBlend, kBlendZero},
      {RenderState::AlphaTestEnable, 0},       {RenderState::AlphaFunc, kCmpAlways}, {RenderState::AlphaRef, 0},
      {RenderState::CullMode, kCullCCW},       {RenderState::FogEnable, 0},      {RenderState::FogColor, 0},
      {RenderState::LastPixel, 1},             {RenderState::Lighting, 1},       {RenderState::FillMode, kFillSolid},
      {RenderState::ShadeMode, kShadeGouraud}, {RenderState::DitherEnable, 0},   {RenderState::StencilEnable, 0},
  };
  for (const RsCase& c : defaults) {
    // Starts at 99 so that a getter which reports success without storing anything cannot match
    // the expected value by chance, as it could with 0.
    uint32_t v = 99;
    ASSERT_EQ(d->GetRenderState(c.s, &v), kOk);
    EXPECT_EQ(v, c.value) << static_cast<int>(c.s);
  }
  uint32_t v = 0;
  d->GetTextureStageState(0, StageState::ColorOp, &v);
  EXPECT_EQ(v, kTopModulate);
  d->GetTextureStageState(1, StageState::ColorOp, &v);
  EXPECT_EQ(v, kTopDisable);
  d->GetTextureStageState(0, StageState::AlphaOp, &v);
  EXPECT_EQ(v, kTopSelectArg1);
  d->GetTextureStageState(0, StageState::AddressU, &v);
  EXPECT_EQ(v, kAddressWrap);
  d->GetTextureStageState(0, StageState::MagFilter, &v);
  EXPECT_EQ(v, kFilterPoint);
  // This default depends on the stage: each stage starts with the texture coordinate set of its
  // own number, so stage 3 gives 3.
  d->GetTextureStageState(3, StageState::TexCoordIndex, &v);
  EXPECT_EQ(v, 3u);

  // Any state, even one the drawing ignores, is stored as given.
  EXPECT_EQ(d->SetRenderState(static_cast<RenderState>(200), 1234), kOk);
  d->GetRenderState(static_cast<RenderState>(200), &v);
  EXPECT_EQ(v, 1234u);
  EXPECT_EQ(d->SetTextureStageState(7, StageState::MipFilter, 2), kOk);
  d->GetTextureStageState(7, StageState::MipFilter, &v);
  EXPECT_EQ(v, 2u);
  // Storing any value does not mean accepting any index: state 256 is refused where 200 was taken,
  // and stage 8 where 7 was.
  EXPECT_EQ(d->SetRenderState(static_cast<RenderState>(256), 1), kInvalidCall);
  EXPECT_EQ(d->SetTextureStageState(8, StageState::ColorOp, 1), kInvalidCall);
  d->Release();
  g->Release();
}

TEST(Device, StateBlocksRecordCaptureAndApplyExactlyTheirStates) {
  DeviceRig rig;
  Device& d = rig.d();
  Texture* a = rig.texture(2, 2, Format::A8R8G8B8, [](uint32_t, uint32_t) { return 0u; });
  Texture* b = rig.texture(2, 2, Format::A8R8G8B8, [](uint32_t, uint32_t) { return 0u; });
  d.SetRenderState(RenderState::AlphaRef, 1);
  d.SetRenderState(RenderState::FogColor, 0x123456);

  ASSERT_EQ(d.BeginStateBlock(), kOk);
  // Recordings do not nest. The refused call must leave the open recording as it was, since the
  // states set next still have to end up in the block.
  EXPECT_EQ(d.BeginStateBlock(), kInvalidCall);
  d.SetRenderState(RenderState::AlphaRef, 8);
  d.SetTextureStageState(0, StageState::MinFilter, kFilterLinear);
  d.SetTexture(0, a);
  uint32_t token = 0;
  ASSERT_EQ(d.EndStateBlock(&token), kOk);
  ASSERT_NE(token, 0u);
  // Recording does not change the device.
  uint32_t v = 0;
  d.GetRenderState(RenderState::AlphaRef, &v);
  EXPECT_EQ(v, 1u);
  EXPECT_EQ(d.state().texture[0], nullptr);

  ASSERT_EQ(d.ApplyStateBlock(token), kOk);
  d.GetRenderState(RenderState::AlphaRef, &v);
  EXPECT_EQ(v, 8u);
  d.GetTextureStageState(0, StageState::MinFilter, &v);
  EXPECT_EQ(v, kFilterLinear);
  EXPECT_EQ(d.state().texture[0], a);

  // Capture re-reads the recorded states only.
  d.SetRenderState(RenderState::AlphaRef, 20);
  d.SetRenderState(RenderState::FogColor, 0x654321);
  d.SetTexture(0, b);
  // The block now takes over AlphaRef 20 and texture b in place of 8 and a. FogColor was never
  // recorded, so its new value is not picked up. The three states are then changed again, so that
  // the apply has something to restore and FogColor can show that it stays at 0.
  ASSERT_EQ(d.CaptureStateBlock(token), kOk);
  d.SetRenderState(RenderState::AlphaRef, 0);
  d.SetRenderState(RenderState::FogColor, 0);
  d.SetTexture(0, nullptr);
  ASSERT_EQ(d.ApplyStateBlock(token), kOk);
  d.GetRenderState(RenderState::AlphaRef, &v);
  EXPECT_EQ(v, 20u);
  d.GetRenderState(RenderState::FogColor, &v);
  EXPECT_EQ(v, 0u);  // not in the block
  EXPECT_EQ(d.state().texture[0], b);

  EXPECT_EQ(d.ApplyStateBlock(token + 1), kInvalidCall);
  EXPECT_EQ(d.DeleteStateBlock(token), kOk);
  EXPECT_EQ(d.ApplyStateBlock(token), kInvalidCall);
  // With the block deleted above and stage 0 emptied here, nothing in the device should hold
  // either texture. Both steps come before the Release calls because those expect to give back the
  // last reference.
  d.SetTexture(0, nullptr);
  // Only our references remain: each Release brings the count to 0.
  EXPECT_EQ(a->Release(), 0u);
  EXPECT_EQ(b->Release(), 0u);
}

TEST(Device, RenderTargetGetSetAndReferenceCounts) {
  DeviceRig rig(8, 8);
  Device& d = rig.d();
  Surface* back = nullptr;
  Surface* depth = nullptr;
  // The getters add a reference for the caller, so back, depth and later now each need a Release
  // of their own. Holding back and depth also allows the original pair to be set again after the
  // switch to the texture.
  ASSERT_EQ(d.GetRenderTarget(&back), kOk);
  ASSERT_EQ(d.GetDepthStencilSurface(&depth), kOk);
  EXPECT_EQ(back, &rig.back());

  Texture* rt = nullptr;
  ASSERT_EQ(d.CreateTexture(4, 4, 1, usage::kRenderTarget, Format::X8R8G8B8, Pool::Default, &rt), kOk);
  Surface* level = nullptr;
  ASSERT_EQ(rt->GetSurfaceLevel(0, &level), kOk);
  Surface* rtDepth = nullptr;
  ASSERT_EQ(d.CreateDepthStencilSurface(4, 4, Format::D16, 0, &rtDepth), kOk);
  ASSERT_EQ(d.SetRenderTarget(level, rtDepth), kOk);
  Surface* now = nullptr;
  d.GetRenderTarget(&now);
  EXPECT_EQ(now, level);
  now->Release();
  // A depth surface smaller than the target, or a plain image surface as target, is refused.
  Surface* tiny = nullptr;
  d.CreateDepthStencilSurface(2, 2, Format::D16, 0, &tiny);
  // The depth surface is 2 x 2 and the target 8 x 8. The next refusal has another cause: the image
  // surface is not made for use as a target, whatever its size.
  EXPECT_EQ(d.SetRenderTarget(back, tiny), kInvalidCall);
  Surface* image = nullptr;
  d.CreateImageSurface(4, 4, Format::X8R8G8B8, &image);
  EXPECT_EQ(d.SetRenderTarget(image, nullptr), kInvalidCall);

  // Has to come before the counts below: while level and rtDepth are the current pair the device
  // holds references to them, and the Release results would be higher.
  ASSERT_EQ(d.SetRenderTarget(back, depth), kOk);
  // The device gave its references back: ours are the last.
  EXPECT_EQ(level->Release(), 1u);  // the texture's own reference
  EXPECT_EQ(rt->Release(), 0u);
  EXPECT_EQ(rtDepth->Release(), 0u);
  EXPECT_EQ(tiny->Release(), 0u);
  EXPECT_EQ(image->Release(), 0u);
  back->Release();
  depth->Release();

  // Render-target textures fail when the device setting says so.
  DeviceSettings s;
  s.failRenderTargetTextures = true;
  DeviceRig weak(8, 8, Format::X8R8G8B8, Format::D24S8, s);
  Texture* t = nullptr;
  // The setting affects only textures with render-target usage. The failed call must leave t null,
  // and the same size and format without that usage still succeeds.
  EXPECT_TRUE(failed(weak.d().CreateTexture(4, 4, 1, usage::kRenderTarget, Format::X8R8G8B8, Pool::Default, &t)));
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(weak.d().CreateTexture(4, 4, 1, 0, Format::X8R8G8B8, Pool::Managed, &t), kOk);
  t->Release();
}

TEST(Device, CopyRectsConvertsBetweenFormats) {
  DeviceRig rig;
  Device& d = rig.d();
  Surface* src = nullptr;
  ASSERT_EQ(d.CreateImageSurface(4, 2, Format::A8R8G8B8, &src), kOk);
  const uint32_t colours[4] = {0x80FF0000u, 0xFF00FF00u, 0x000000FFu, 0xFF7F7F7Fu};
  for (uint32_t x = 0; x < 4; ++x) {
    src->writeArgb(x, 0, colours[x]);
    // Row 1 holds the inverse of row 0, so a copy that takes the wrong row gives visibly different
    // colours.
    src->writeArgb(x, 1, ~colours[x]);
  }
  struct Case {
    Format format;
    uint32_t expect[4];  // row 0 read back as ARGB
  };
  // Conversion rounds to the nearest step. For A4R4G4B4, alpha 0x80 * 15 / 255 = 7.5 and a little
  // more, giving 8 and reading back as 0x88, while 0x7F gives 7.47, so 7 and 0x77. For A1R5G5B5,
  // alpha 0x80 is just over one half, so the bit is set and reads as 0xFF.
  const Case cases[] = {
      {Format::A8R8G8B8, {0x80FF0000u, 0xFF00FF00u, 0x000000FFu, 0xFF7F7F7Fu}},
      {Format::X8R8G8B8, {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFF7F7F7Fu}},
      // 0x7F * 31 / 255 = 15.4 -> 15 -> 0x7B; * 63 / 255 = 31.4 -> 31 -> 0x7D
      {Format::R5G6B5, {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFF7B7D7Bu}},
      {Format::A1R5G5B5, {0xFFFF0000u, 0xFF00FF00u, 0x000000FFu, 0xFF7B7B7Bu}},
      {Format::A4R4G4B4, {0x88FF0000u, 0xFF00FF00u, 0x000000FFu, 0xFF777777u}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    Surface* dst = nullptr;
    ASSERT_EQ(d.CreateImageSurface(4, 2, c.format, &dst), kOk);
    ASSERT_EQ(d.CopyRects(src, nullptr, 0, dst, nullptr), kOk);
    for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(dst->readArgb(x, 0), c.expect[x]) << x;
    dst->Release();
  }
  // A rectangle list with destination points.
  Surface* dst = nullptr;
  ASSERT_EQ(d.CreateImageSurface(3, 3, Format::X8R8G8B8, &dst), kOk);
  const Rect rects[2] = {{1, 0, 2, 1}, {3, 1, 4, 2}};
  const Point points[2] = {{0, 0}, {2, 2}};
  // Each rectangle is one pixel paired with the point of the same index: the green at (1, 0) goes
  // to (0, 0), and the inverted grey at (3, 1) goes to (2, 2), where it reads as 0xFF808080
  // because X8R8G8B8 has no alpha.
  ASSERT_EQ(d.CopyRects(src, rects, 2, dst, points), kOk);
  EXPECT_EQ(dst->readArgb(0, 0), 0xFF00FF00u);
  EXPECT_EQ(dst->readArgb(2, 2), (~0xFF7F7F7Fu) | 0xFF000000u);
  // Rectangles without points land where they were; a bad one copies nothing.
  const Rect bad[2] = {{0, 0, 1, 1}, {0, 0, 9, 1}};
  dst->writeArgb(0, 0, 0);
  // The first rectangle is good and the second reaches x = 9 in a source 4 wide. The black marker
  // at (0, 0) must survive, so the whole list has to be checked before any pixel is copied;
  // otherwise the source's red would show there.
  EXPECT_EQ(d.CopyRects(src, bad, 2, dst, nullptr), kInvalidCall);
  EXPECT_EQ(dst->readArgb(0, 0), 0xFF000000u);
  EXPECT_EQ(d.CopyRects(src, nullptr, 0, src, nullptr), kInvalidCall);
  LockedRect lr;
  dst->LockRect(&lr, nullptr, 0);
  EXPECT_EQ(d.CopyRects(src, nullptr, 0, dst, nullptr), kInvalidCall);  // locked
  dst->UnlockRect();
  dst->Release();
  src->Release();
}

TEST(Device, QueriesFollowTheDeviceSettings) {
  DeviceSettings s;
  s.caps.maxTextureWidth = 256;
  s.caps.maxTextureHeight = 256;
  s.availableTextureMem = 4u << 20;
  s.displayMode = DisplayMode{800, 600, 75, Format::R5G6B5};
  // The back buffer is 8 x 8 in X8R8G8B8, unlike the display mode of 800 x 600 in R5G6B5, so the
  // mode query cannot pass by describing the back buffer.
  DeviceRig rig(8, 8, Format::X8R8G8B8, Format::D24S8, s);
  Caps caps;
  ASSERT_EQ(rig.d().GetDeviceCaps(&caps), kOk);
  EXPECT_EQ(caps.maxTextureWidth, 256u);
  EXPECT_EQ(rig.d().GetAvailableTextureMem(), 4u << 20);
  DisplayMode mode;
  ASSERT_EQ(rig.d().GetDisplayMode(&mode), kOk);
  EXPECT_EQ(mode.format, Format::R5G6B5);
  EXPECT_EQ(mode.width, 800u);
  Texture* t = nullptr;
  EXPECT_EQ(rig.d().CreateTexture(512, 16, 1, 0, Format::A8R8G8B8, Pool::Managed, &t), kInvalidCall);
  // The size limit is inclusive: 256 is allowed where 512 was refused just before.
  EXPECT_EQ(rig.d().CreateTexture(256, 16, 1, 0, Format::A8R8G8B8, Pool::Managed, &t), kOk);
  t->Release();
}

TEST(VertexBuffer, LocksCheckTheirRangeAndDrawsNeedItUnlocked) {
  DeviceRig rig;
  VertexBuffer* vb = nullptr;
  ASSERT_EQ(rig.d().CreateVertexBuffer(8400, usage::kWriteOnly | usage::kDynamic, 0, Pool::Default, &vb), kOk);
  uint8_t* p = nullptr;
  // The buffer holds 300 vertices of 28 bytes, 8400 in all. Offset 8400 leaves no room for even
  // one byte, and 8000 + 401 ends one byte past the end.
  EXPECT_EQ(vb->Lock(8400, 1, &p, 0), kInvalidCall);
  EXPECT_EQ(vb->Lock(8000, 401, &p, 0), kInvalidCall);
  ASSERT_EQ(vb->Lock(8000, 0, &p, lock::kDiscard), kOk);  // size 0: to the end
  EXPECT_EQ(p, vb->data() + 8000);
  EXPECT_EQ(vb->Lock(0, 0, &p, 0), kInvalidCall);  // already locked
  rig.d().SetVertexShader(fvf::kTextVertex);
  rig.d().SetStreamSource(0, vb, 28);
  // One triangle would easily fit, so the open lock is the reason for the refusal. The same buffer
  // draws once it is unlocked.
  EXPECT_EQ(rig.d().DrawPrimitive(PrimitiveType::TriangleList, 0, 1), kInvalidCall);
  ASSERT_EQ(vb->Unlock(), kOk);
  EXPECT_EQ(vb->Unlock(), kInvalidCall);
  EXPECT_EQ(rig.d().DrawPrimitive(PrimitiveType::TriangleList, 0, 100), kOk);  // 300 vertices of 28 bytes
  // 101 triangles need 303 vertices or 8484 bytes, more than the 8400 there are, while the 100
  // above use the buffer to its last byte.
  EXPECT_EQ(rig.d().DrawPrimitive(PrimitiveType::TriangleList, 0, 101), kInvalidCall);
  // Taking the buffer off the stream first leaves the test's own reference as the last one, so
  // Release can report 0.
  rig.d().SetStreamSource(0, nullptr, 28);
  EXPECT_EQ(vb->Release(), 0u);
}

TEST(Device, BadInputFailsWithoutDrawing) {
  DeviceRig rig(8, 8);
  Device& d = rig.d();
  Surface* s = nullptr;
  EXPECT_EQ(d.CreateImageSurface(0, 4, Format::X8R8G8B8, &s), kInvalidCall);
  EXPECT_EQ(d.CreateImageSurface(16385, 4, Format::X8R8G8B8, &s), kInvalidCall);
  EXPECT_EQ(d.CreateDepthStencilSurface(4, 20000, Format::D16, 0, &s), kInvalidCall);
  EXPECT_EQ(s, nullptr);
  Texture* t = nullptr;
  EXPECT_EQ(d.CreateTexture(0, 4, 1, 0, Format::A8R8G8B8, Pool::Managed, &t), kInvalidCall);
  EXPECT_EQ(d.CreateTexture(8192, 4, 1, 0, Format::A8R8G8B8, Pool::Managed, &t), kInvalidCall);  // over the caps
  EXPECT_EQ(d.CreateTexture(4, 4, 1, 0, Format::D16, Pool::Managed, &t), kInvalidCall);
  VertexBuffer* vb = nullptr;
  EXPECT_EQ(d.CreateVertexBuffer(0, 0, fvf::kScreenVertex, Pool::Default, &vb), kInvalidCall);

  // Draws past the end of the buffer.
  std::vector<Vtx> quad = {vtx(0, 0), vtx(8, 0), vtx(8, 8)};
  // This draw also sets things up for the calls below: it creates the rig's buffer, at least 32 *
  // 64 bytes, and leaves it bound with its vertex format and stride. The clear that follows
  // removes the triangle, so the later check for black pixels sees only what the next calls draw.
  ASSERT_EQ(rig.draw(PrimitiveType::TriangleList, quad), kOk);
  rig.d().Clear(0, nullptr, clear::kTarget, 0, 1, 0);
  const uint32_t capacity = 64;  // the rig's buffer holds 64 vertices
  // 62 + 3 = 65 vertices and 22 * 3 = 66 are both over 64. The next two would pass if the sums
  // wrapped in 32 bits: 0xFFFFFFFF + 3 becomes 2, and 0x80000000 lines * 2 vertices becomes 0.
  EXPECT_EQ(d.DrawPrimitive(PrimitiveType::TriangleList, capacity - 2, 1), kInvalidCall);
  EXPECT_EQ(d.DrawPrimitive(PrimitiveType::TriangleList, 0, 22), kInvalidCall);
  EXPECT_EQ(d.DrawPrimitive(PrimitiveType::TriangleList, 0xFFFFFFFFu, 1), kInvalidCall);
  EXPECT_EQ(d.DrawPrimitive(PrimitiveType::LineList, 0, 0x80000000u), kInvalidCall);
  EXPECT_EQ(d.DrawPrimitive(static_cast<PrimitiveType>(5), 0, 1), kInvalidCall);
  EXPECT_EQ(d.SetVertexShader(0x142), kInvalidCall);
  // Uses vertices 3 to 62, beyond the three that were copied in, so the call succeeds but must
  // still leave the target black. It also needs the earlier vertex format to be in force after the
  // refused SetVertexShader.
  EXPECT_EQ(d.DrawPrimitive(PrimitiveType::TriangleList, 3, 20), kOk);  // the last whole triangle fits
  d.SetStreamSource(0, nullptr, 32);
  EXPECT_EQ(d.DrawPrimitive(PrimitiveType::TriangleList, 0, 1), kInvalidCall);
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x) ASSERT_EQ(rig.pixel(x, y), 0u);

  // Absurd positions draw nothing and do not crash; absurd depth, rhw and
  // texture coordinates at sound positions count as 0, 1 and 0: the
  // triangle is drawn in its colour and nothing outside it.
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  struct Absurd {
    const char* what;
    PrimitiveType type;
    std::vector<Vtx> vertices;
    bool coversUpperLeftHalf;  // white at pixels with x + y < 8, inside (0,0) (8,0) (0,8)
  };
  const Absurd cases[] = {
      {"a NaN corner", PrimitiveType::TriangleList, {vtx(nan, 0), vtx(8, 0), vtx(8, 8)}, false},
      {"corners far beyond the target", PrimitiveType::TriangleList, {vtx(-1e30f, 0), vtx(1e30f, 0), vtx(0, 1e30f)}, false},
      {"NaN and infinite depth, rhw and texture coordinates", PrimitiveType::TriangleList,
       {vtx(0, 0, ~0u, nan, inf, nan, nan), vtx(8, 0, ~0u, 1e30f, -1e30f, inf, -1.0f), vtx(0, 8)}, true},
      {"lines from NaN and far beyond", PrimitiveType::LineList,
       {vtx(nan, 0), vtx(4, 4), vtx(-1e30f, 2), vtx(1e30f, 2)}, false},
      {"points outside", PrimitiveType::PointList, {vtx(inf, 0), vtx(-5, 3), vtx(3, 100)}, false},
  };
  for (const Absurd& c : cases) {
    rig.d().Clear(0, nullptr, clear::kTarget, 0, 1, 0);
    // Absurd vertex values are not errors: the call succeeds, unlike the bad ranges above, and
    // only the pixels tell what was drawn.
    EXPECT_EQ(rig.draw(c.type, c.vertices), kOk) << c.what;
    for (uint32_t y = 0; y < 8; ++y) {
      for (uint32_t x = 0; x < 8; ++x) {
        // Pixels are sampled at whole coordinates: (4, 3) sums to 7 and is inside, while (4, 4)
        // lies exactly on the slanted edge and is left out.
        const uint32_t expected = c.coversUpperLeftHalf && x + y < 8 ? 0xFFFFFFu : 0u;
        ASSERT_EQ(rig.pixel(x, y), expected) << c.what << " at " << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace gfx::testing
