// The fast walker against the reference walker on seeded random triangles:
// for every state combination below and every rig (each span set, and
// threaded bands), two devices draw the same scene and must end with the
// same bytes in colour and depth.
#include <cmath>
#include <cstring>
#include <string>
#include <tuple>

#include "device_fixture.h"
#include "support/span_sets.h"

namespace gfx::testing {
namespace {

// One row of the state table. The defaults describe a plain Gouraud draw: no depth, no texture, no
// fog, no alpha test and no blending, so a row in configs() only has to set what differs from
// that.
struct Config {
  const char* name;
  Format target = Format::X8R8G8B8;
  Format depth = Format::Unknown;  // Unknown: depth off
  uint32_t zfunc = kCmpLessEqual;
  bool zwrite = true;
  Format texture = Format::Unknown;  // Unknown: none bound
  // The default width is not a power of two, so wrapping across it cannot be done with a bit mask.
  // Rows that want the masked path set both sizes to powers of two.
  uint32_t texWidth = 13, texHeight = 8;
  uint32_t filter = kFilterPoint;
  uint32_t address = kAddressWrap;
  uint32_t colorOp = kTopModulate, alphaOp = kTopSelectArg1, alphaArg1 = kTaDiffuse;
  bool fog = false;
  bool alphaTest = false;
  bool blend = false;
  uint32_t src = kBlendOne, dst = kBlendZero;
  bool varyRhw = false;
  bool flatColour = false;
  bool extremeColours = false;  // every channel 0 or 255: clamps at both ends
  bool farCoords = false;       // texture coordinates past 2^20 texels, some past the clamp at 2^24
  bool gathered = false;        // no texel pairs: the perspective spans gather
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Config. A failing case then prints its name instead of a dump of the struct's bytes.
void PrintTo(const Config& c, std::ostream* os) { *os << c.name; }

using sp::testing::FastRig;

// The parameter is a tuple because Combine below pairs each config with each rig: element 0 is the
// state, element 1 the way the fast device is set up.
class FastMatchesReference : public ::testing::TestWithParam<std::tuple<Config, FastRig>> {};

// Builds 60 triangles, 180 vertices, from the seed alone. Two calls with the same arguments give
// the same scene, so a failure can be repeated from the seed in its message.
std::vector<Vtx> randomScene(uint32_t seed, const Config& c, int w, int h) {
  // A linear congruential step on the by-value seed parameter. The unsigned product wraps modulo
  // 2^32, which is well defined and so gives the same sequence on every platform.
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return seed;
  };
  // Uses the upper 24 bits, which a float holds exactly, as a fraction of 2^24. For example
  // 0x80000000 >> 8 is 8388608, half of 16777216, and gives the middle of lo and hi.
  auto range = [&](float lo, float hi) { return lo + (hi - lo) * static_cast<float>(next() >> 8) / 16777216.0f; };
  std::vector<Vtx> v;
  // The set bit keeps the flat colour's alpha at 0x20 or more, so blended layers that take alpha
  // from the diffuse colour are never wholly transparent.
  const uint32_t flat = next() | 0x20000000u;
  for (int i = 0; i < 60; ++i) {
    // First true at i = 8, when 24 vertices are already there, so a previous triangle always
    // exists to copy.
    if (i % 9 == 8) {
      // The previous triangle again in other colours: equal depths decide.
      for (int k = 0; k < 3; ++k) {
        // Each push moves size() - 3 on by one: with 24 vertices the three passes read 21, 22 and
        // 23, the whole last triangle in its order. Position, depth, rhw and specular are copied
        // exactly, so LESSEQUAL passes on the repeat where GREATER rejects it.
        Vtx p = v[v.size() - 3];
        p.diffuse = c.flatColour ? flat : next();
        v.push_back(p);
      }
      continue;
    }
    // Mostly ordinary triangles, some slivers and some far past the edges.
    const float spread = i % 10 == 0 ? 4.0f : 1.2f;
    for (int k = 0; k < 3; ++k) {
      Vtx p{};
      // For a width of 61, ordinary corners fall between about -7 and 73, and those with spread 4
      // between about -24 and 244. Both kinds cross the target's edges, so clipping to the target
      // is part of the comparison.
      p.x = range(-0.1f * w * spread, w * spread);
      p.y = range(-0.1f * h * spread, h * spread);
      // The third corner is placed within 0.3 pixels sideways and 40 pixels up or down of the
      // second, which was pushed just before. That edge is nearly vertical, so tiny differences in
      // edge arithmetic decide which pixels it covers.
      if (i % 7 == 0 && k == 2) {  // sliver
        p.x = v[v.size() - 1].x + range(-0.3f, 0.3f);
        p.y = v[v.size() - 1].y + range(-40, 40);
      }
      // Runs 0.05 past both ends of the depth range, so the handling of depths below 0 and above 1
      // is compared as well.
      p.z = range(-0.05f, 1.05f);
      // An equal rhw at all three corners makes interpolation affine. Values from 0.01 to 2 give
      // strong perspective, up to 200 to 1 within a triangle.
      p.rhw = c.varyRhw ? range(0.01f, 2.0f) : 0.5f;
      // The mask leaves one bit per byte, and multiplying by 0xFF spreads it over that byte
      // without a carry: 0x01000100 becomes 0xFF00FF00.
      p.diffuse = c.flatColour ? flat : c.extremeColours ? (next() & 0x01010101u) * 0xFF : next();
      // Only the alpha byte is kept here. It is the fog factor, so a corner has either no fog
      // (255) or nothing but fog (0).
      p.specular = c.extremeColours ? (next() & 0x01000000u) * 0xFF : next();
      p.u = c.farCoords ? range(-2e6f, 2e6f) : range(-1.5f, 2.5f);
      p.v = c.farCoords ? range(-2e6f, 2e6f) : range(-1.5f, 2.5f);
      v.push_back(p);
    }
  }
  return v;
}

// Both rigs must get their state through this one function, or a difference in setup would look
// like a difference between the walkers. It runs once per rig before the first draw, and its
// clears are not repeated between seeds.
void configure(DeviceRig& rig, const Config& c, Texture* t) {
  Device& d = rig.d();
  // Four different channel values, none of them zero, so a blend that reads the wrong destination
  // channel, or destination alpha as zero, gives another result.
  d.Clear(0, nullptr, clear::kTarget, 0x40302010, 1, 0);
  if (c.depth != Format::Unknown) {
    // 0.6 lies inside the range of the random depths, so the ordered compare functions both pass
    // and fail on the first triangles. The stencil value gives D24S8 words a nonzero low byte, and
    // a depth write that disturbs it shows in the byte comparison.
    d.Clear(0, nullptr, clear::kZBuffer | clear::kStencil, 0, 0.6f, 0x33);
    d.SetRenderState(RenderState::ZEnable, 1);
    d.SetRenderState(RenderState::ZFunc, c.zfunc);
    d.SetRenderState(RenderState::ZWriteEnable, c.zwrite);
  }
  d.SetTexture(0, t);
  d.SetTextureStageState(0, StageState::MinFilter, c.filter);
  d.SetTextureStageState(0, StageState::MagFilter, c.filter);
  d.SetTextureStageState(0, StageState::AddressU, c.address);
  d.SetTextureStageState(0, StageState::AddressV, c.address);
  d.SetTextureStageState(0, StageState::ColorOp, c.colorOp);
  d.SetTextureStageState(0, StageState::AlphaOp, c.alphaOp);
  d.SetTextureStageState(0, StageState::AlphaArg1, c.alphaArg1);
  d.SetRenderState(RenderState::FogEnable, c.fog);
  d.SetRenderState(RenderState::FogColor, 0x8040C0);
  d.SetRenderState(RenderState::AlphaTestEnable, c.alphaTest);
  d.SetRenderState(RenderState::AlphaRef, 0x70);
  // With the reference at 0x70, alpha 0x71 and above passes. Both values are set for every config
  // but matter only where the alpha test is enabled.
  d.SetRenderState(RenderState::AlphaFunc, kCmpGreater);
  d.SetRenderState(RenderState::AlphaBlendEnable, c.blend);
  d.SetRenderState(RenderState::SrcBlend, c.src);
  d.SetRenderState(RenderState::DestBlend, c.dst);
}

// Draws seven scenes on both rigs and compares after each one. fastTest is taken by value because
// the config's texel pair choice is written into it.
void expectSameAsReference(const Config& c, const DeviceSettings& fastSettings, TestSettings fastTest) {
  // Both sizes are odd, so whole rows never divide evenly into blocks of 2, 4, 8 or 16 pixels and
  // the code for the remainder is used too.
  const int w = 61, h = 47;
  TestSettings ref;
  ref.referenceRaster = true;
  fastTest.texelPairs = !c.gathered;
  // Configs without depth still get a D16 surface, so the row comparison below has bytes to
  // compare for each of them.
  const Format depth = c.depth == Format::Unknown ? Format::D16 : c.depth;
  DeviceRig fast(w, h, c.target, depth, fastSettings, fastTest), slow(w, h, c.target, depth, {}, ref);
  // A hash of the position with wrapping products. Neighbouring texels differ strongly, so a
  // sample taken one texel off or with a wrong weight changes the colour. It depends on x and y
  // only, which makes both rigs' textures equal.
  auto texel = [](uint32_t x, uint32_t y) { return (x * 0x9E3779B9u) ^ (y * 0x85EBCA6Bu) ^ (x * y * 0x27D4EB2Fu); };
  Texture* tf = c.texture == Format::Unknown ? nullptr : fast.texture(c.texWidth, c.texHeight, c.texture, texel);
  Texture* ts = c.texture == Format::Unknown ? nullptr : slow.texture(c.texWidth, c.texHeight, c.texture, texel);
  configure(fast, c, tf);
  configure(slow, c, ts);
  // The targets are not cleared between seeds, so each scene is drawn over the results of the
  // earlier ones and blending and depth tests start from varied contents.
  for (uint32_t seed = 1; seed <= 7; ++seed) {
    std::vector<Vtx> scene = randomScene(seed, c, w, h);
    if (seed == 7) {
      // Raw bit patterns: NaNs, infinities, huge and tiny values.
      uint32_t bits = 0xC0FFEEu;
      for (Vtx& p : scene) {
        uint32_t words[8];
        for (uint32_t& word : words) word = bits = bits * 1664525u + 1013904223u;
        // One bit of the last word decides whether this vertex is replaced, so broken and ordinary
        // corners mix within triangles. The copy fills position, rhw, both colours and texture
        // coordinates, and memcpy keeps the bit patterns as they are, which a conversion to float
        // would not.
        if (bits & 0x100) std::memcpy(&p, words, sizeof words);
      }
    }
    ASSERT_EQ(fast.draw(PrimitiveType::TriangleList, scene), kOk);
    ASSERT_EQ(slow.draw(PrimitiveType::TriangleList, scene), kOk);
    for (int y = 0; y < h; ++y) {
      ASSERT_EQ(firstOtherColour(fast.back(), slow.back(), static_cast<uint32_t>(y)), -1)
          << "colour row " << y << " seed " << seed;
      Surface* zf = fast.d().depthStencil();
      Surface* zs = slow.d().depthStencil();
      // Compares the stored bytes, so the stencil bits of D24S8 count as well. The length covers
      // the pixels of the row and leaves out any padding behind them.
      ASSERT_EQ(std::memcmp(zf->row(static_cast<uint32_t>(y)), zs->row(static_cast<uint32_t>(y)),
                            static_cast<size_t>(w * bytesPerPixel(depth))),
                0)
          << "depth row " << y << " seed " << seed;
    }
    // The next seed draws other texels: nothing made from these may be kept.
    for (Texture* t : {tf, ts}) {
      // The null check skips configs without a texture, where both pointers are null. The factor
      // is applied to the original texel and not to the last contents: texel (1, 0), 0x9E3779B9,
      // becomes 0x3C6EF372 after seed 1, the doubled value wrapped to 32 bits.
      for (uint32_t ty = 0; t && ty < c.texHeight; ++ty)
        for (uint32_t tx = 0; tx < c.texWidth; ++tx) t->top().writeArgb(tx, ty, texel(tx, ty) * (seed + 1));
    }
  }
  fast.d().SetTexture(0, nullptr);
  slow.d().SetTexture(0, nullptr);
  if (tf) tf->Release();
  if (ts) ts->Release();
}

// A rig that cannot be set up here is reported as skipped together with its reason, so it shows up
// in the results instead of passing silently.
TEST_P(FastMatchesReference, OnRandomTriangles) {
  DeviceSettings settings;
  TestSettings test;
  std::string whyNot;
  if (!sp::testing::fastRigSettings(std::get<1>(GetParam()), settings, test, whyNot)) GTEST_SKIP() << whyNot;
  expectSameAsReference(std::get<0>(GetParam()), settings, test);
}

Config make(const char* name) {
  Config c;
  c.name = name;
  return c;
}

// Order matters in this list. A row that starts with make() begins from the defaults, while one
// that only changes c.name inherits every field of the row before it. Adding or changing a row can
// therefore alter the ones below it. The names end up in the test names and must be unique.
std::vector<Config> configs() {
  std::vector<Config> out;
  Config c = make("Gouraud");
  out.push_back(c);
  c = make("FlatDiffuseR5G6B5");
  c.target = Format::R5G6B5;
  c.flatColour = true;
  out.push_back(c);
  // Alpha is texture alpha times diffuse alpha here, and all triangles of a scene share one
  // diffuse colour.
  c = make("PictureLayer");
  c.texture = Format::A8R8G8B8;
  c.filter = kFilterLinear;
  c.address = kAddressClamp;
  c.alphaOp = kTopModulate;
  c.alphaArg1 = kTaTexture;
  c.blend = true;
  c.src = kBlendSrcAlpha;
  c.dst = kBlendInvSrcAlpha;
  c.flatColour = true;
  out.push_back(c);
  c.name = "PictureLayerGouraudA8";
  c.flatColour = false;
  c.target = Format::A8R8G8B8;
  out.push_back(c);
  c = make("AdditiveLayer");
  c.texture = Format::X8R8G8B8;
  c.filter = kFilterLinear;
  c.address = kAddressClamp;
  c.blend = true;
  c.src = kBlendSrcAlpha;
  c.dst = kBlendOne;
  out.push_back(c);
  c = make("AdditiveLayerFlatWrapA8");
  c.target = Format::A8R8G8B8;
  c.texture = Format::A8R8G8B8;
  c.filter = kFilterLinear;
  c.alphaOp = kTopSelectArg1;
  c.alphaArg1 = kTaTexture;
  c.blend = true;
  c.src = kBlendSrcAlpha;
  c.dst = kBlendOne;
  c.flatColour = true;
  out.push_back(c);
  // Inherits bilinear filtering, wrapping, blending by source alpha and the flat colour from the
  // row above. Target and texture lose their alpha channel, so the alpha that blends comes from
  // the diffuse colour alone.
  c.name = "BlendLayerFlatWrapDiffuseAlpha";
  c.target = Format::X8R8G8B8;
  c.texture = Format::X8R8G8B8;
  c.alphaArg1 = kTaDiffuse;
  c.dst = kBlendInvSrcAlpha;
  out.push_back(c);
  c = make("FoggedMeshD24");
  c.depth = Format::D24S8;
  c.fog = true;
  out.push_back(c);
  c.name = "FoggedMeshExtremeColours";
  c.extremeColours = true;
  out.push_back(c);
  c.name = "FoggedMeshFlat";
  // Has to be switched off again, since this row builds on the previous one.
  c.extremeColours = false;
  c.flatColour = true;
  out.push_back(c);
  c = make("FoggedMeshD16Greater");
  c.depth = Format::D16;
  c.zfunc = kCmpGreater;
  c.fog = true;
  c.varyRhw = true;
  out.push_back(c);
  c = make("AlwaysD24");  // depth beyond 1.0 is written clamped
  c.depth = Format::D24S8;
  c.zfunc = kCmpAlways;
  out.push_back(c);
  c = make("TexturedPerspectiveWrapFog");
  c.depth = Format::D24S8;
  c.texture = Format::R5G6B5;
  c.filter = kFilterLinear;
  c.fog = true;
  c.varyRhw = true;
  out.push_back(c);
  // Power-of-two sizes: the wide perspective span wraps with a mask.
  c.name = "TexturedPerspectiveWrapFogPow2";
  c.texture = Format::X8R8G8B8;
  // The height stays 8, so both sizes are now powers of two: wrapping column 17 is 17 & 15 = 1.
  c.texWidth = 16;
  out.push_back(c);
  c.name = "TexturedPerspectiveWrapFogPow2FarCoords";
  // A u of 2e6 on 16 texels is 32 million texels, past the clamp at 2^24, about 16.8 million.
  c.farCoords = true;
  out.push_back(c);
  c.name = "TexturedPerspectiveWrapFogPow2Gathered";
  c.farCoords = false;
  // expectSameAsReference turns this into texelPairs = false. Far coordinates are switched off, so
  // the row differs from the plain Pow2 one only in how texels are fetched.
  c.gathered = true;
  out.push_back(c);
  c = make("TexturedPerspectiveClampFlatAlphaPow2");
  c.depth = Format::D24S8;
  c.texture = Format::A8R8G8B8;
  c.texWidth = 8;
  c.texHeight = 32;
  c.filter = kFilterLinear;
  c.address = kAddressClamp;
  c.alphaOp = kTopModulate;
  c.alphaArg1 = kTaTexture;
  c.flatColour = true;
  c.varyRhw = true;
  out.push_back(c);
  c.name = "TexturedPerspectiveClampFlatAlphaPow2FarCoords";
  c.farCoords = true;
  out.push_back(c);
  c.name = "TexturedPerspectiveClampFlatAlphaPow2Gathered";
  c.farCoords = false;
  c.gathered = true;
  out.push_back(c);
  c = make("TexturedPerspectivePointNoZWrite");
  c.depth = Format::D16;
  // The depth bytes are compared here as well, so a span that writes depth after a passed test,
  // despite this state, is found.
  c.zwrite = false;
  c.texture = Format::A1R5G5B5;
  c.varyRhw = true;
  c.alphaOp = kTopSelectArg1;
  c.alphaArg1 = kTaTexture;
  out.push_back(c);
  c = make("GlyphsAlphaTestDepth");
  c.depth = Format::D24S8;
  c.texture = Format::A4R4G4B4;
  c.alphaOp = kTopModulate;
  c.alphaArg1 = kTaTexture;
  // Depth writes stay on, so a pixel rejected by the alpha test must leave the depth buffer alone
  // as well as the colour.
  c.alphaTest = true;
  c.blend = true;
  c.src = kBlendSrcAlpha;
  c.dst = kBlendInvSrcAlpha;
  out.push_back(c);
  c = make("OddBlendR5G6B5");
  c.target = Format::R5G6B5;
  c.texture = Format::X1R5G5B5;
  c.colorOp = kTopSelectArg1;
  c.blend = true;
  // Both factors are colours, so each channel has its own factor, and the source factor depends on
  // how the 16-bit target is widened when read back.
  c.src = kBlendDestColor;
  c.dst = kBlendInvSrcColor;
  c.varyRhw = true;
  out.push_back(c);
  c = make("DestAlphaA8");
  c.target = Format::A8R8G8B8;
  c.blend = true;
  // The factors read the target's own alpha, which starts at 0x40 from the clear and changes with
  // each blended triangle, so an error in stored alpha spreads into later colours.
  c.src = kBlendInvDestAlpha;
  c.dst = kBlendDestAlpha;
  c.alphaTest = true;
  c.depth = Format::D16;
  out.push_back(c);
  return out;
}

// A cleared target and a bilinear picture layer of tex, modulated and
// blended by source alpha; the destination blend and alpha are the test's.
void pictureLayerState(Device& d, Texture* tex) {
  d.Clear(0, nullptr, clear::kTarget, 0x40302010, 1, 0);
  d.SetTexture(0, tex);
  d.SetRenderState(RenderState::AlphaBlendEnable, 1);
  d.SetRenderState(RenderState::SrcBlend, kBlendSrcAlpha);
  d.SetTextureStageState(0, StageState::ColorOp, kTopModulate);
  d.SetTextureStageState(0, StageState::ColorArg1, kTaTexture);
  d.SetTextureStageState(0, StageState::MinFilter, kFilterLinear);
  d.SetTextureStageState(0, StageState::MagFilter, kFilterLinear);
}

// Picture layers as the show draws them (a quad of one flat colour,
// bilinear, blended) under maps that magnify, shrink, rotate and mirror a
// texture wider than the blocks the wide span paths take, layered over each
// other so that any wrong pixel stays in the result.
// Each fast rig against the reference walker.
class PictureLayers : public ::testing::TestWithParam<FastRig> {
 protected:
  // Skipping in SetUp keeps the test body from running, so the bodies can rely on the settings
  // being filled in.
  void SetUp() override {
    std::string whyNot;
    if (!sp::testing::fastRigSettings(GetParam(), fastSettings, fastTest, whyNot)) GTEST_SKIP() << whyNot;
    ref.referenceRaster = true;
  }
  DeviceSettings fastSettings;
  TestSettings fastTest, ref;
};

TEST_P(PictureLayers, WideSpansMatchReferenceUnderAffineMaps) {
  // The scale is in pixels per texel: 2.7 magnifies, stepping about 0.37 texels per pixel, and
  // 0.45 shrinks, stepping about 2.2.
  struct Map {
    float scale, angle;
    bool mirror;
  };
  const Map maps[] = {{1.0f, 0, false}, {2.7f, 0, false}, {0.45f, 0, false}, {1.3f, 0.5f, false}, {1.9f, -2.0f, true}};
  // The three sources of layer alpha: texture times diffuse, texture alone and diffuse alone.
  const uint32_t alphaArgs[][2] = {{kTopModulate, kTaTexture}, {kTopSelectArg1, kTaTexture}, {kTopSelectArg1, kTaDiffuse}};
  const int w = 150, h = 100;
  for (Format target : {Format::X8R8G8B8, Format::A8R8G8B8}) {
    DeviceRig fast(w, h, target, Format::Unknown, fastSettings, fastTest), slow(w, h, target, Format::Unknown, {}, ref);
    DeviceRig* rigs[2] = {&fast, &slow};
    for (DeviceRig* r : rigs) {
      DeviceRig& rig = *r;
      Device& d = rig.d();
      // Patches of black and of transparent texels, which change nothing
      // under additive and blended layers, beside noise.
      Texture* tex = rig.texture(67, 45, Format::A8R8G8B8, [](uint32_t x, uint32_t y) {
        const uint32_t noise = (x * 0x9E3779B9u) ^ (y * 0x85EBCA6Bu) ^ (x * y * 0x27D4EB2Fu);
        // Blocks of 9 by 7 texels take turns: the one at (0, 0) is black with noisy alpha, the one
        // at (9, 0) has colour but zero alpha, and the one at (18, 0) is full noise.
        const uint32_t patch = (x / 9 + y / 7) % 3;
        return patch == 0 ? noise & 0xFF000000u : patch == 1 ? noise & 0x00FFFFFFu : noise;
      });
      pictureLayerState(d, tex);
      // Set inside the rig loop, so each rig steps through the same sequence of layer colours.
      uint32_t colour = 0x9080C0E0;
      // 5 maps, 3 alpha sources, 2 address modes and 2 destination blends make 60 layers on each
      // target, which are compared only once all of them are drawn.
      for (const Map& m : maps) {
        for (const auto& alpha : alphaArgs) {
          // At scale 1 the 150 pixels span more than two widths of the 67-texel picture, with u
          // from about -0.63 to 1.61, so clamping and wrapping give different pictures.
          for (uint32_t address : {kAddressClamp, kAddressWrap}) {
            for (uint32_t dst : {kBlendInvSrcAlpha, kBlendOne}) {
              d.SetRenderState(RenderState::DestBlend, dst);
              d.SetTextureStageState(0, StageState::AlphaOp, alpha[0]);
              d.SetTextureStageState(0, StageState::AlphaArg1, alpha[1]);
              d.SetTextureStageState(0, StageState::AddressU, address);
              d.SetTextureStageState(0, StageState::AddressV, address);
              colour = colour * 1664525u + 1013904223u;
              // Texture coordinates of the screen corners under the map.
              const float c = std::cos(m.angle) / m.scale, sn = std::sin(m.angle) / m.scale;
              auto corner = [&](float x, float y) {
                // The map turns about the middle of the target, which lands on the middle of the
                // texture, u = v = 0.5. Mirroring flips u about that same point.
                const float cx = x - w / 2.0f, cy = y - h / 2.0f;
                const float u = (c * cx - sn * cy) / 67.0f * (m.mirror ? -1.0f : 1.0f) + 0.5f;
                const float v = (sn * cx + c * cy) / 45.0f + 0.5f;
                return vtx(x, y, colour, u, v);
              };
              // Pixel centres lie at whole coordinates, so corners moved out by half a pixel cover
              // the whole target, and pixel (x, y) gets the coordinates that corner(x, y) would
              // give.
              const Vtx a = corner(-0.5f, -0.5f), b = corner(w - 0.5f, -0.5f), cc = corner(w - 0.5f, h - 0.5f),
                        e = corner(-0.5f, h - 0.5f);
              ASSERT_EQ(rig.draw(PrimitiveType::TriangleList, std::vector<Vtx>{a, b, cc, a, cc, e}), kOk);
            }
          }
        }
      }
      d.SetTexture(0, nullptr);
      tex->Release();
    }
    for (int y = 0; y < h; ++y)
      ASSERT_EQ(firstOtherColour(fast.back(), slow.back(), static_cast<uint32_t>(y)), -1) << "row " << y;
  }
}

// A picture layer drawn again unchanged blends colours kept from its first
// draw (and is not shaded anew); a change of texels, colour or map must
// shade anew. The sparse picture is clear but for dots and a stripe, so
// only short runs of its colours are kept and blended.
TEST_P(PictureLayers, RepeatedDrawsMatchReference) {
  const int w = 150, h = 100;
  for (const bool sparse : {false, true}) {
    for (Format target : {Format::X8R8G8B8, Format::A8R8G8B8}) {
      // Fresh rigs for each picture and target, so the counts of shadings below do not depend on
      // layers kept in an earlier round.
      DeviceRig fast(w, h, target, Format::Unknown, fastSettings, fastTest), slow(w, h, target, Format::Unknown, {}, ref);
      DeviceRig* rigs[2] = {&fast, &slow};
      Texture* textures[2];
      for (int r = 0; r < 2; ++r) {
        Device& d = rigs[r]->d();
        textures[r] = rigs[r]->texture(67, 45, Format::A8R8G8B8, [sparse](uint32_t x, uint32_t y) {
          const uint32_t noise = (x * 0x9E3779B9u) ^ (y * 0x85EBCA6Bu);
          // The sparse picture shows column 40 and 12 single texels, at x = 5, 28, 51 and y = 3,
          // 14, 25, 36. The other one alternates clear and visible blocks of 9 by 7 texels.
          const bool clear = sparse ? !(x == 40 || (x % 23 == 5 && y % 11 == 3)) : (x / 9 + y / 7) % 2 == 0;
          return clear ? noise & 0x00FFFFFFu : noise;
        });
        pictureLayerState(d, textures[r]);
        d.SetTextureStageState(0, StageState::AlphaOp, kTopSelectArg1);
        d.SetTextureStageState(0, StageState::AlphaArg1, kTaTexture);
      }
      struct Step {
        const char* what;
        uint32_t dst, colour;
        float turn;
        bool touchTexels;
        bool shadesAnew;
      };
      // The last step goes back to the colour and map of "new map" after two additive draws with
      // others, so a layer must stay kept while a different one is in use.
      const Step steps[] = {
          {"first", kBlendInvSrcAlpha, 0xC0FFE0D0, 0.3f, false, true},
          {"again", kBlendInvSrcAlpha, 0xC0FFE0D0, 0.3f, false, false},
          {"third", kBlendInvSrcAlpha, 0xC0FFE0D0, 0.3f, false, false},
          {"new texels", kBlendInvSrcAlpha, 0xC0FFE0D0, 0.3f, true, true},
          {"new colour", kBlendInvSrcAlpha, 0xC080FFD0, 0.3f, false, true},
          {"new map", kBlendInvSrcAlpha, 0xC080FFD0, 0.4f, false, true},
          {"additive", kBlendOne, 0xB0FFFFFF, 0.0f, false, true},
          {"additive again", kBlendOne, 0xB0FFFFFF, 0.0f, false, false},
          {"blended again", kBlendInvSrcAlpha, 0xC080FFD0, 0.4f, false, false},
      };
      for (const Step& step : steps) {
        // The counter runs on over the device's life, so each step looks at its growth.
        const uint64_t shadings = fast.d().stats().layerShadings;
        for (int r = 0; r < 2; ++r) {
          DeviceRig& rig = *rigs[r];
          rig.d().SetRenderState(RenderState::DestBlend, step.dst);
          // Changes a single texel in both rigs' textures before the draw. One texel has to be
          // enough to make the kept colours stale.
          if (step.touchTexels) textures[r]->top().writeArgb(30, 20, 0xFF00FF00);
          // At 2.2 pixels per texel the 67 by 45 picture is about 147 by 99 pixels, nearly the
          // whole target when it is not turned.
          const float c = std::cos(step.turn) / 2.2f, sn = std::sin(step.turn) / 2.2f;
          auto corner = [&](float x, float y) {
            const float cx = x - w / 2.0f, cy = y - h / 2.0f;
            return vtx(x, y, step.colour, (c * cx - sn * cy) / 67.0f + 0.5f, (sn * cx + c * cy) / 45.0f + 0.5f);
          };
          const Vtx a = corner(-0.5f, -0.5f), b = corner(w - 0.5f, -0.5f), cc = corner(w - 0.5f, h - 0.5f),
                    e = corner(-0.5f, h - 0.5f);
          ASSERT_EQ(rig.draw(PrimitiveType::TriangleList, std::vector<Vtx>{a, b, cc, a, cc, e}), kOk);
        }
        // Right pixels alone would not show whether kept colours were used, since shading again
        // gives the same picture. The count tells the two apart.
        EXPECT_EQ(fast.d().stats().layerShadings - shadings, step.shadesAnew ? 1u : 0u) << step.what;
        for (int y = 0; y < h; ++y) {
          ASSERT_EQ(firstOtherColour(fast.back(), slow.back(), static_cast<uint32_t>(y)), -1)
              << step.what << (sparse ? ", sparse" : "") << ", row " << y;
        }
      }
      for (int r = 0; r < 2; ++r) {
        rigs[r]->d().SetTexture(0, nullptr);
        textures[r]->Release();
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rigs, PictureLayers, ::testing::ValuesIn(sp::testing::kFastRigs),
                         [](const auto& i) { return sp::testing::fastRigName(i.param); });

// Every config runs on every rig, so a row added to configs() adds one test per rig.
INSTANTIATE_TEST_SUITE_P(States, FastMatchesReference,
                         ::testing::Combine(::testing::ValuesIn(configs()), ::testing::ValuesIn(sp::testing::kFastRigs)),
                         [](const auto& i) {
                           // Yields names such as Gouraud_ followed by the rig. GoogleTest accepts
                           // only letters, digits and underscores here, and no name twice.
                           return std::string(std::get<0>(i.param).name) + "_" +
                                  sp::testing::fastRigName(std::get<1>(i.param));
                         });

}  // namespace
}  // namespace gfx::testing
