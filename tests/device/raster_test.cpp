// Drawing on the software device, pixel-exact where the platform's rule is
// exact: coverage, sampling, stage 0, fog, alpha and depth tests, blending,
// target quantisation, render targets, lines and points.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "device_fixture.h"
#include "platform/device/pixel_format.h"
#include "platform/device/raster_spans.h"
#include "platform/device/raster_local.h"

namespace gfx::testing {
namespace {

// Every pixel counts how often it was drawn: additive ONE/ONE of 1 per channel.
void countCoverage(Device& d) {
  // On a target cleared to zero, a pixel drawn once with 0x01010101 reads 0x010101, one drawn
  // twice 0x020202 and a missed one 0, so overlaps and gaps can be told apart.
  d.SetRenderState(RenderState::AlphaBlendEnable, 1);
  d.SetRenderState(RenderState::SrcBlend, kBlendOne);
  d.SetRenderState(RenderState::DestBlend, kBlendOne);
}

// Runs through the whole input range instead of samples, because a replacement for division may be
// off by one at just a few values.
TEST(Raster, ArithmeticHelpersAreExact) {
  // The range ends at 65534. The largest sum that mul8's formula produces, 255 * 255 + 127 =
  // 65152, lies within it.
  for (uint32_t x = 0; x < 65535; ++x) ASSERT_EQ(raster::div255(x), x / 255) << x;
  // Adding 127 before the division rounds to the nearest value: 1 * 127 gives 254 / 255 = 0, and 1
  // * 128 gives 255 / 255 = 1.
  for (uint32_t a = 0; a < 256; ++a)
    for (uint32_t b = 0; b < 256; ++b) ASSERT_EQ(raster::mul8(a, b), (a * b + 127) / 255);
}

#if defined(__SSE2__)
// The lane helpers of the SSE2 spans, eight lanes of different values a call.
TEST(Raster, LaneHelpersAreExact) {
  // Copies a register into an array so that single lanes can be compared. The store is the
  // unaligned one because the local array has no promised 16-byte alignment.
  auto lanes = [](__m128i v) {
    std::array<uint16_t, 8> out;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out.data()), v);
    return out;
  };
  for (uint32_t x = 0; x < 65535; x += 8) {
    alignas(16) std::array<uint16_t, 8> in;
    // The last block starts at 65528 and would reach 65535, one past the tested range, so its last
    // lane repeats 65534.
    for (uint32_t k = 0; k < 8; ++k) in[k] = static_cast<uint16_t>(std::min(x + k, 65534u));
    // The aligned load requires a 16-byte boundary, which is why the input array is declared with
    // alignas(16).
    const auto got = lanes(raster::div255x(_mm_load_si128(reinterpret_cast<const __m128i*>(in.data()))));
    for (uint32_t k = 0; k < 8; ++k) ASSERT_EQ(got[k], in[k] / 255) << in[k];
  }
  // One factor is the same in all eight lanes while the other counts up, so 32 calls cover all 256
  // partners of each a. With eight different products per call, a helper that mixes up lanes is
  // noticed.
  for (uint32_t a = 0; a < 256; ++a) {
    for (uint32_t b = 0; b < 256; b += 8) {
      alignas(16) std::array<uint16_t, 8> va, vb;
      for (uint32_t k = 0; k < 8; ++k) {
        va[k] = static_cast<uint16_t>(a);
        vb[k] = static_cast<uint16_t>(b + k);
      }
      const auto got = lanes(raster::mul8x(_mm_load_si128(reinterpret_cast<const __m128i*>(va.data())),
                                           _mm_load_si128(reinterpret_cast<const __m128i*>(vb.data()))));
      for (uint32_t k = 0; k < 8; ++k) ASSERT_EQ(got[k], (a * vb[k] + 127) / 255) << a << " x " << vb[k];
    }
  }
}
#endif

// Checks the rule for edges on a quad of two triangles. The shared diagonal must not count a pixel
// twice, and the outer edges must include the left and top but not the right and bottom.
TEST(Raster, QuadOverTheWholeTargetCoversEachPixelOnce) {
  // At 0 the left edge runs exactly through the centres of column 0, which are in. At -0.5 the
  // whole target is still covered. At 0.25 column 0 and row 0 drop out, their centres lying
  // outside.
  for (const float shift : {0.0f, -0.5f, 0.25f}) {
    DeviceRig rig(13, 7);
    countCoverage(rig.d());
    // Shifted quads cover the pixels whose centres are inside, each once.
    ASSERT_EQ(rig.quad(shift, shift, 13 + shift, 7 + shift, 0x01010101), kOk);
    for (uint32_t y = 0; y < 7; ++y) {
      for (uint32_t x = 0; x < 13; ++x) {
        // The comparison is on x itself, not x + 0.5, because a pixel's centre is at its whole
        // coordinates here.
        const bool inside = x >= shift && x < 13 + shift && y >= shift && y < 7 + shift;
        ASSERT_EQ(rig.pixel(x, y), inside ? 0x010101u : 0u) << shift << " " << x << "," << y;
      }
    }
  }
}

// Reads every pixel for its count, so a crack along an inner edge shows as 0 and a doubled edge as
// 0x020202, even where the picture would look right.
TEST(Raster, TrianglesSharingEdgesNeitherOverlapNorLeaveGaps) {
  // A rectangle cut into four triangles around an inner point, for many
  // rectangles and points, covers exactly the pixels the rectangle covers.
  uint32_t seed = 7;
  auto rnd = [&](float lo, float hi) {
    seed = seed * 1664525u + 1013904223u;
    return lo + (hi - lo) * static_cast<float>(seed >> 8) / 16777216.0f;
  };
  DeviceRig rig(24, 24);
  countCoverage(rig.d());
  for (int round = 0; round < 200; ++round) {
    // The rig and its blend state are reused for all rounds, so the counts must go back to zero
    // before each one.
    rig.d().Clear(0, nullptr, clear::kTarget, 0, 1, 0);
    // The rectangle starts up to 2 pixels outside the target and is between 0.1 and 14 pixels wide
    // and high, so some cover no pixel centre at all. The inner point is drawn from within the
    // rectangle.
    const float x0 = rnd(-2, 10), y0 = rnd(-2, 10), x1 = x0 + rnd(0.1f, 14), y1 = y0 + rnd(0.1f, 14);
    const float px = rnd(x0, x1), py = rnd(y0, y1);
    const float cx[4] = {x0, x1, x1, x0}, cy[4] = {y0, y0, y1, y1};
    std::vector<Vtx> v;
    // Triangle i joins corner i, the next corner and the inner point, and i = 3 wraps round to
    // corner 0. All four go round the same way.
    for (int i = 0; i < 4; ++i) {
      v.push_back(vtx(cx[i], cy[i], 0x01010101));
      v.push_back(vtx(cx[(i + 1) % 4], cy[(i + 1) % 4], 0x01010101));
      v.push_back(vtx(px, py, 0x01010101));
    }
    ASSERT_EQ(rig.draw(PrimitiveType::TriangleList, v), kOk);
    // Snapped to 1/256 as the device does, then the top-left rule.
    auto snap = [](float c) { return std::floor(c * 256.0 + 0.5) / 256.0; };
    for (uint32_t y = 0; y < 24; ++y) {
      for (uint32_t x = 0; x < 24; ++x) {
        // The expectation uses snapped edges, since a centre near an edge can change sides by
        // snapping: 1.2 becomes 307 / 256, about 1.1992. The inner point is not needed, as the
        // pixels covered must not depend on it.
        const bool inside = x >= snap(x0) && x < snap(x1) && y >= snap(y0) && y < snap(y1);
        ASSERT_EQ(rig.pixel(x, y), inside ? 0x010101u : 0u) << round << ": " << x << "," << y;
      }
    }
  }
}

// With the quad moved by half a pixel, pixel x gets u = (x + 0.5) / 9, the centre of texel x.
// Bilinear weights then fall entirely on that texel, so both filters must return the picture
// unchanged.
TEST(Raster, HalfPixelShiftedQuadMapsTexelsOneToOne) {
  for (const uint32_t filter : {kFilterPoint, kFilterLinear}) {
    DeviceRig rig(9, 5);
    // Each channel stays within its byte, with a largest value of 224, 200 and 224 for red, green
    // and blue, so texels differ by position and nothing spills into the next channel.
    auto colour = [](uint32_t x, uint32_t y) { return 0xFF000000u | (x * 28) << 16 | (y * 50) << 8 | (x * y * 7); };
    Texture* t = rig.texture(9, 5, Format::A8R8G8B8, colour);
    rig.d().SetTexture(0, t);
    rig.d().SetTextureStageState(0, StageState::MinFilter, filter);
    rig.d().SetTextureStageState(0, StageState::MagFilter, filter);
    ASSERT_EQ(rig.quad(-0.5f, -0.5f, 8.5f, 4.5f), kOk);
    for (uint32_t y = 0; y < 5; ++y)
      for (uint32_t x = 0; x < 9; ++x) ASSERT_EQ(rig.pixel(x, y), colour(x, y) & 0xFFFFFF) << x << "," << y;
    rig.d().SetTexture(0, nullptr);
    t->Release();
  }
}

TEST(Raster, SamplesPointAndLinearWithWrapAndClamp) {
  // A 4 x 1 grey ramp; a row of 8 pixels with u running from -1 to 1, so the
  // pixel centre x sits at texel coordinate s = u * 4 - 0.5 = x - 4.5.
  const uint32_t ramp[4] = {0x00, 0x40, 0x80, 0xFF};
  struct Case {
    uint32_t filter, address;
    uint32_t expect[8];
  };
  // The expected value halfway between two texels, with a weight of 128 / 256 on each side and
  // rounding before the shift: mid(0, 1) is (0 + 64 + 1) / 2 = 32, and mid(2, 3) is (128 + 255 +
  // 1) / 2 = 192.
  auto mid = [&](int a, int b) { return (ramp[a] * 128 * 256 + ramp[b] * 128 * 256 + 32768) >> 16; };
  const Case cases[] = {
      // POINT: texel floor(u * 4) = floor(x - 4 + 0.5) -> x - 4 for integer x.
      {kFilterPoint, kAddressWrap, {ramp[0], ramp[1], ramp[2], ramp[3], ramp[0], ramp[1], ramp[2], ramp[3]}},
      {kFilterPoint, kAddressClamp, {ramp[0], ramp[0], ramp[0], ramp[0], ramp[0], ramp[1], ramp[2], ramp[3]}},
      // LINEAR: halfway between texels x - 5 and x - 4.
      {kFilterLinear, kAddressWrap, {mid(3, 0), mid(0, 1), mid(1, 2), mid(2, 3), mid(3, 0), mid(0, 1), mid(1, 2), mid(2, 3)}},
      {kFilterLinear, kAddressClamp, {ramp[0], ramp[0], ramp[0], ramp[0], ramp[0], mid(0, 1), mid(1, 2), mid(2, 3)}},
  };
  for (const Case& c : cases) {
    DeviceRig rig(8, 1);
    Texture* t = rig.texture(4, 1, Format::X8R8G8B8, [&](uint32_t x, uint32_t) { return ramp[x] * 0x010101u; });
    Device& d = rig.d();
    d.SetTexture(0, t);
    // Passes the texture colour on alone, so the result is the sampler's output without a product
    // with the diffuse colour.
    d.SetTextureStageState(0, StageState::ColorOp, kTopSelectArg1);
    d.SetTextureStageState(0, StageState::MinFilter, c.filter);
    d.SetTextureStageState(0, StageState::MagFilter, c.filter);
    d.SetTextureStageState(0, StageState::AddressU, c.address);
    d.SetTextureStageState(0, StageState::AddressV, c.address);
    // Pixel 0 has u = -1, halfway between texels -5 and -4. Wrapping makes them 3 and 0, clamping
    // makes both 0. The texture is one texel high, so v has no influence on the result.
    ASSERT_EQ(rig.quad(0, 0, 8, 1, ~0u, -1, 0, 1, 1), kOk);
    for (uint32_t x = 0; x < 8; ++x)
      EXPECT_EQ(rig.pixel(x, 0), c.expect[x] * 0x010101u) << "filter " << c.filter << " address " << c.address << " x " << x;
    d.SetTexture(0, nullptr);
    t->Release();
  }
}

TEST(Raster, SamplesEveryTextureFormatWidenedByBitReplication) {
  struct Case {
    Format format;
    uint32_t stored;  // ARGB written (narrowed by the format)
    uint32_t seen;    // what the sampler gives
    uint32_t locked;  // what it gives after the bytes 21 84 63 C6 are written through a lock
  };
  // The 16-bit texel of the lock is 0x8421: 10000 100001 00001 as R5G6B5,
  // 1 00001 00001 00001 as A1R5G5B5, 8 4 2 1 as A4R4G4B4.
  const Case cases[] = {
      {Format::A8R8G8B8, 0x80123456u, 0x80123456u, 0xC6638421u},
      {Format::X8R8G8B8, 0x00123456u, 0xFF123456u, 0xFF638421u},
      {Format::R5G6B5, 0xFFFF0000u, 0xFFFF0000u, 0xFF848608u},
      {Format::X1R5G5B5, 0x000000FFu, 0xFF0000FFu, 0xFF080808u},
      {Format::A1R5G5B5, 0x0000FF00u, 0x0000FF00u, 0xFF080808u},
      {Format::A4R4G4B4, 0x88FF0000u, 0x88FF0000u, 0x88442211u},
  };
  // Worked through for R5G6B5: red 10000 repeats its top bits to 10000100 = 0x84, green 100001
  // becomes 10000110 = 0x86 and blue 00001 becomes 00001000 = 0x08, giving 0xFF848608. Formats
  // without alpha read as opaque.
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    // The target has alpha and eight bits per channel, so it stores the sampled colour exactly,
    // alpha included.
    DeviceRig rig(2, 2, Format::A8R8G8B8);
    Texture* t = rig.texture(1, 1, c.format, [&](uint32_t, uint32_t) { return c.stored; });
    Device& d = rig.d();
    d.SetTexture(0, t);
    d.SetTextureStageState(0, StageState::ColorOp, kTopSelectArg1);
    d.SetTextureStageState(0, StageState::AlphaOp, kTopSelectArg1);
    d.SetTextureStageState(0, StageState::AlphaArg1, kTaTexture);
    ASSERT_EQ(rig.quad(0, 0, 2, 2), kOk);
    EXPECT_EQ(rig.back().readArgb(1, 1), c.seen);
    // New texels written through a lock are seen by the next draw.
    LockedRect lr;
    ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), kOk);
    const uint8_t bytes[4] = {0x21, 0x84, 0x63, 0xC6};
    // A 16-bit format takes only the first two bytes, 21 84, which form 0x8421 in little-endian
    // order. The 32-bit formats take all four, 0xC6638421.
    std::memcpy(lr.bits, bytes, static_cast<size_t>(bytesPerPixel(c.format)));
    t->UnlockRect(0);
    // The first draw has already sampled this texture, so anything the device derived from the old
    // texel must be dropped for this one to come out right.
    ASSERT_EQ(rig.quad(0, 0, 2, 2), kOk);
    EXPECT_EQ(rig.back().readArgb(1, 1), c.locked);
    d.SetTexture(0, nullptr);
    t->Release();
  }
}

TEST(Raster, StageZeroOperationsAndAMissingTexture) {
  const uint32_t texel = 0x80FF8040u, diffuse = 0x40808080u;
  // The expected product, channel by channel and rounded to nearest. For these inputs alpha is
  // (0x80 * 0x40 + 127) / 255 = 0x20, and the whole result is 0x20804020.
  auto mod = [](uint32_t a, uint32_t b) {
    uint32_t r = 0;
    for (int sh = 0; sh < 32; sh += 8) r |= ((a >> sh & 0xFF) * (b >> sh & 0xFF) + 127) / 255 << sh;
    return r;
  };
  struct Case {
    uint32_t colorOp, colorArg1, colorArg2, alphaOp, alphaArg1, alphaArg2;
    bool bound;
    uint32_t expect;
  };
  // Texel and diffuse differ in every channel, so each row shows which argument was taken. Two
  // rules are easy to miss: a disabled colour operation also switches off the alpha operation of
  // the stage, and CURRENT in stage 0 means the diffuse colour.
  const Case cases[] = {
      {kTopModulate, kTaTexture, kTaDiffuse, kTopModulate, kTaTexture, kTaDiffuse, true, mod(texel, diffuse)},
      {kTopSelectArg1, kTaTexture, kTaDiffuse, kTopSelectArg2, kTaTexture, kTaDiffuse, true,
       (diffuse & 0xFF000000u) | (texel & 0xFFFFFF)},
      {kTopSelectArg2, kTaTexture, kTaCurrent, kTopSelectArg1, kTaTexture, kTaDiffuse, true,
       (texel & 0xFF000000u) | (diffuse & 0xFFFFFF)},
      {kTopDisable, kTaTexture, kTaDiffuse, kTopSelectArg1, kTaTexture, kTaDiffuse, true, diffuse},
      // No texture bound: a stage reading the texture passes the diffuse colour.
      {kTopModulate, kTaTexture, kTaDiffuse, kTopSelectArg1, kTaTexture, kTaDiffuse, false, diffuse},
      {kTopSelectArg1, kTaTexture, kTaDiffuse, kTopModulate, kTaTexture, kTaDiffuse, false, diffuse},
  };
  for (const Case& c : cases) {
    DeviceRig rig(2, 2, Format::A8R8G8B8);
    Device& d = rig.d();
    Texture* t = rig.texture(1, 1, Format::A8R8G8B8, [&](uint32_t, uint32_t) { return texel; });
    // The texture is made in every case but left unbound for the last two, which check that colour
    // and alpha both fall back to the diffuse colour even if only one of them reads the texture.
    if (c.bound) d.SetTexture(0, t);
    d.SetTextureStageState(0, StageState::ColorOp, c.colorOp);
    d.SetTextureStageState(0, StageState::ColorArg1, c.colorArg1);
    d.SetTextureStageState(0, StageState::ColorArg2, c.colorArg2);
    d.SetTextureStageState(0, StageState::AlphaOp, c.alphaOp);
    d.SetTextureStageState(0, StageState::AlphaArg1, c.alphaArg1);
    d.SetTextureStageState(0, StageState::AlphaArg2, c.alphaArg2);
    ASSERT_EQ(rig.quad(0, 0, 2, 2, diffuse), kOk);
    EXPECT_EQ(rig.back().readArgb(0, 0), c.expect) << std::hex << c.colorOp << " " << c.alphaOp << " " << c.bound;
    d.SetTexture(0, nullptr);
    t->Release();
  }
}

TEST(Raster, EachBlendFactorOnKnownValues) {
  const uint32_t src = 0x80C04020u, dst = 0x30205080u;
  // Channel k counts from the top byte: 0 is alpha, 1 red, 2 green and 3 blue.
  auto chan = [](uint32_t c, int k) { return static_cast<double>(c >> (24 - 8 * k) & 0xFF); };
  // Factors are kept on the scale of 0 to 255, so that 255 stands for 1 and the division by 255
  // happens once, at the end of the sum.
  auto factor = [&](uint32_t f, int k) -> double {
    switch (f) {
      case kBlendZero: return 0;
      case kBlendOne: return 255;
      case kBlendSrcColor: return chan(src, k);
      case kBlendInvSrcColor: return 255 - chan(src, k);
      case kBlendSrcAlpha: return chan(src, 0);
      case kBlendInvSrcAlpha: return 255 - chan(src, 0);
      case kBlendDestAlpha: return chan(dst, 0);
      case kBlendInvDestAlpha: return 255 - chan(dst, 0);
      case kBlendDestColor: return chan(dst, k);
      default: return 255 - chan(dst, k);  // kBlendInvDestColor
    }
  };
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  // Relies on the factor constants being consecutive. Each factor is paired with ZERO on the other
  // side, so a wrong factor cannot be hidden by the second term.
  for (uint32_t f = kBlendZero; f <= kBlendInvDestColor; ++f) {
    pairs.emplace_back(f, kBlendZero);
    pairs.emplace_back(kBlendZero, f);
  }
  // Pairs in which both terms count, to check the sum and its rounding as well as the single
  // factors.
  pairs.insert(pairs.end(), {{kBlendSrcAlpha, kBlendInvSrcAlpha}, {kBlendSrcAlpha, kBlendOne},
                             {kBlendSrcColor, kBlendOne}, {kBlendOne, kBlendOne}, {kBlendDestColor, kBlendSrcColor}});
  for (const Format target : {Format::A8R8G8B8, Format::X8R8G8B8}) {
    for (const auto& [sf, df] : pairs) {
      DeviceRig rig(4, 2, target);
      Device& d = rig.d();
      d.Clear(0, nullptr, clear::kTarget, dst, 1, 0);
      d.SetRenderState(RenderState::AlphaBlendEnable, 1);
      d.SetRenderState(RenderState::SrcBlend, sf);
      d.SetRenderState(RenderState::DestBlend, df);
      ASSERT_EQ(rig.quad(0, 0, 4, 2, src), kOk);
      // Without an alpha channel the destination alpha reads as 1.
      const uint32_t d0 = target == Format::A8R8G8B8 ? dst : dst | 0xFF000000u;
      uint32_t expect = 0;
      for (int k = 0; k < 4; ++k) {
        // The two destination alpha factors are worked out from d0, since factor() looks at the
        // unchanged dst: on X8R8G8B8 DESTALPHA must act as 1 and INVDESTALPHA as 0, whatever was
        // cleared into the top byte.
        const double fd = df == kBlendDestAlpha ? chan(d0, 0) : df == kBlendInvDestAlpha ? 255 - chan(d0, 0) : factor(df, k);
        const double fs = sf == kBlendDestAlpha ? chan(d0, 0) : sf == kBlendInvDestAlpha ? 255 - chan(d0, 0) : factor(sf, k);
        // Both products are summed before the one rounding. For SRCALPHA with INVSRCALPHA, red is
        // (192 * 128 + 32 * 127) / 255 = 112.3, so 112. Rounding each product by itself could
        // differ by one.
        const double v = std::min(255.0, std::round((chan(src, k) * fs + chan(d0, k) * fd) / 255.0));
        expect |= static_cast<uint32_t>(v) << (24 - 8 * k);
      }
      // The top byte of an X8R8G8B8 pixel carries no colour, so its stored value is not compared.
      const uint32_t mask = target == Format::A8R8G8B8 ? 0xFFFFFFFFu : 0xFFFFFFu;
      EXPECT_EQ(rig.raw(3, 1) & mask, expect & mask) << "src " << sf << " dst " << df;
    }
  }
}

TEST(Raster, FogMixesTheFogColourBeforeBlending) {
  DeviceRig rig(2, 2, Format::A8R8G8B8);
  Device& d = rig.d();
  d.SetRenderState(RenderState::FogEnable, 1);
  d.SetRenderState(RenderState::FogColor, 0x0000FF);
  const uint32_t spec = 0x40000000;  // fog factor 64 / 255
  // The six corners are written out because each needs the specular colour, whose alpha carries
  // the fog factor.
  auto fogQuad = [&] {
    return rig.draw(PrimitiveType::TriangleList,
                    std::vector<Vtx>{vtx(0, 0, 0x80FF0000, 0, 0, 0.5f, 1, spec), vtx(2, 0, 0x80FF0000, 0, 0, 0.5f, 1, spec),
                                     vtx(2, 2, 0x80FF0000, 0, 0, 0.5f, 1, spec), vtx(0, 0, 0x80FF0000, 0, 0, 0.5f, 1, spec),
                                     vtx(2, 2, 0x80FF0000, 0, 0, 0.5f, 1, spec), vtx(0, 2, 0x80FF0000, 0, 0, 0.5f, 1, spec)});
  };
  ASSERT_EQ(fogQuad(), kOk);
  // r = (255 * 64 + 127) / 255 = 64, b = (255 * 191 + 127) / 255 = 191; alpha untouched.
  EXPECT_EQ(rig.back().readArgb(1, 1), 0x804000BFu);
  // An additive primitive adds its fogged colour.
  d.Clear(0, nullptr, clear::kTarget, 0x00101010, 1, 0);
  d.SetRenderState(RenderState::AlphaBlendEnable, 1);
  d.SetRenderState(RenderState::SrcBlend, kBlendOne);
  d.SetRenderState(RenderState::DestBlend, kBlendOne);
  ASSERT_EQ(fogQuad(), kOk);
  // The fogged colour 0x804000BF is added to 0x00101010, which makes red 0x50 and blue 0xCF. Fog
  // applied after the sum would pull the destination towards the fog colour too and leave red at
  // 0x40.
  EXPECT_EQ(rig.back().readArgb(1, 1), 0x805010CFu);
}

TEST(Raster, AlphaTestComparesWithTheReferenceAndSkipsColourAndDepth) {
  struct Case {
    uint32_t func;
    bool below, equal, above;  // passes for alpha 0x7F, 0x80, 0x81 against 0x80
  };
  const Case cases[] = {{kCmpNever, false, false, false},   {kCmpLess, true, false, false},
                        {kCmpEqual, false, true, false},    {kCmpLessEqual, true, true, false},
                        {kCmpGreater, false, false, true},  {kCmpNotEqual, true, false, true},
                        {kCmpGreaterEqual, false, true, true}, {kCmpAlways, true, true, true}};
  for (const Case& c : cases) {
    DeviceRig rig(3, 1, Format::X8R8G8B8, Format::D16);
    Device& d = rig.d();
    // The farthest depth, stored as 65535, so the quads at 0.25 pass the depth test and only the
    // alpha test decides whether anything is written.
    d.Clear(0, nullptr, clear::kZBuffer, 0, 1.0f, 0);
    d.SetRenderState(RenderState::ZEnable, 1);
    d.SetRenderState(RenderState::AlphaTestEnable, 1);
    d.SetRenderState(RenderState::AlphaRef, 0x80);
    d.SetRenderState(RenderState::AlphaFunc, c.func);
    const uint32_t alphas[3] = {0x7F, 0x80, 0x81};
    const bool pass[3] = {c.below, c.equal, c.above};
    for (uint32_t x = 0; x < 3; ++x) {
      const float fx = static_cast<float>(x);
      // One quad per pixel, each with its own alpha, so all three outcomes are seen with a single
      // state setup.
      ASSERT_EQ(rig.quad(fx, 0, fx + 1, 1, alphas[x] << 24 | 0xFFFFFF, 0, 0, 1, 1, 0.25f), kOk);
      EXPECT_EQ(rig.pixel(x, 0), pass[x] ? 0xFFFFFFu : 0u) << c.func << " " << x;
      uint16_t z;
      std::memcpy(&z, rig.d().depthStencil()->row(0) + 2 * x, 2);
      // 0.25 * 65535 = 16383.75 rounds to 16384. A rejected pixel must keep the cleared 65535,
      // since a depth left behind would hide whatever is drawn there later.
      EXPECT_EQ(z, pass[x] ? 16384 : 65535) << c.func << " " << x;
    }
  }
}

TEST(Raster, DepthTestAndWritesInEachFormatsPrecision) {
  struct Case {
    uint32_t func;
    bool nearer, same, farther;  // passes for z 0.25, 0.5, 0.75 against a buffer cleared to 0.5
  };
  const Case cases[] = {{kCmpNever, false, false, false},   {kCmpLess, true, false, false},
                        {kCmpEqual, false, true, false},    {kCmpLessEqual, true, true, false},
                        {kCmpGreater, false, false, true},  {kCmpNotEqual, true, false, true},
                        {kCmpGreaterEqual, false, true, true}, {kCmpAlways, true, true, true}};
  for (const Format depth : {Format::D16, Format::D24S8}) {
    for (const Case& c : cases) {
      DeviceRig rig(3, 1, Format::X8R8G8B8, depth);
      Device& d = rig.d();
      // The clear value 0.5 is also one of the drawn depths, so a cleared and a drawn 0.5 must be
      // quantised to the same number for EQUAL to pass.
      d.Clear(0, nullptr, clear::kZBuffer | clear::kStencil, 0, 0.5f, 0x5A);
      d.SetRenderState(RenderState::ZEnable, 1);
      d.SetRenderState(RenderState::ZFunc, c.func);
      const float zs[3] = {0.25f, 0.5f, 0.75f};
      const bool pass[3] = {c.nearer, c.same, c.farther};
      for (uint32_t x = 0; x < 3; ++x) {
        const float fx = static_cast<float>(x);
        ASSERT_EQ(rig.quad(fx, 0, fx + 1, 1, 0xFFFFFFFF, 0, 0, 1, 1, zs[x]), kOk);
        EXPECT_EQ(rig.pixel(x, 0), pass[x] ? 0xFFFFFFu : 0u) << c.func;
        uint32_t word = 0;
        // word starts at zero and only the format's own 2 or 4 bytes are copied in, so D16 values
        // compare without stray upper bits.
        std::memcpy(&word, d.depthStencil()->row(0) + x * bytesPerPixel(depth), static_cast<size_t>(bytesPerPixel(depth)));
        // What the buffer should hold afterwards: the drawn depth where the test passed, otherwise
        // the cleared one.
        const double zq = pass[x] ? zs[x] : 0.5;
        if (depth == Format::D16) {
          EXPECT_EQ(word, static_cast<uint32_t>(std::lround(zq * 65535)));
        } else {
          // Depth takes the upper 24 bits. 0.25 * 16777215 rounds to 4194304, which is shifted by
          // 8 with the stencil 0x5A left in the low byte.
          EXPECT_EQ(word, static_cast<uint32_t>(std::lround(zq * 16777215)) << 8 | 0x5A);  // stencil kept
        }
      }
    }
    // Values closer than the format's step compare equal only in D16.
    DeviceRig rig(1, 1, Format::X8R8G8B8, depth);
    Device& d = rig.d();
    d.Clear(0, nullptr, clear::kZBuffer, 0, 0.5f, 0);
    d.SetRenderState(RenderState::ZEnable, 1);
    d.SetRenderState(RenderState::ZFunc, kCmpEqual);
    // The offset of 0.000005 is about a third of a D16 step, and both values round to 32768. In
    // D24S8 it is about 84 steps, so EQUAL fails there.
    ASSERT_EQ(rig.quad(0, 0, 1, 1, 0xFFFFFFFF, 0, 0, 1, 1, 0.5f + 1.0f / 200000), kOk);
    EXPECT_EQ(rig.pixel(0, 0), depth == Format::D16 ? 0xFFFFFFu : 0u);
    // No writes with ZWRITEENABLE off, and no test at all with ZENABLE off.
    d.SetRenderState(RenderState::ZFunc, kCmpLess);
    d.SetRenderState(RenderState::ZWriteEnable, 0);
    ASSERT_EQ(rig.quad(0, 0, 1, 1, 0xFF00FF00, 0, 0, 1, 1, 0.1f), kOk);
    EXPECT_EQ(rig.pixel(0, 0), 0x00FF00u);
    ASSERT_EQ(rig.quad(0, 0, 1, 1, 0xFFFF0000, 0, 0, 1, 1, 0.2f), kOk);
    EXPECT_EQ(rig.pixel(0, 0), 0xFF0000u);  // 0.2 < 0.5 still: 0.1 was not written
    d.SetRenderState(RenderState::ZEnable, 0);
    // At 0.9 against the stored 0.5 the LESS test would reject this quad, so it shows only because
    // the test is off altogether.
    ASSERT_EQ(rig.quad(0, 0, 1, 1, 0xFF0000FF, 0, 0, 1, 1, 0.9f), kOk);
    EXPECT_EQ(rig.pixel(0, 0), 0x0000FFu);
  }
}

TEST(Raster, R5G6B5TargetsRoundToNearest) {
  DeviceRig rig(4, 1, Format::R5G6B5);
  const uint32_t colours[4] = {0xFF040404u, 0xFF050505u, 0xFF7F7F7Fu, 0xFFFFFFFFu};
  for (uint32_t x = 0; x < 4; ++x) {
    const float fx = static_cast<float>(x);
    ASSERT_EQ(rig.quad(fx, 0, fx + 1, 1, colours[x]), kOk);
  }
  // Reads the stored 16 bits directly, because widening them back to eight bits per channel would
  // blur what is being checked.
  auto word = [&](uint32_t x) {
    uint16_t w;
    std::memcpy(&w, rig.back().row(0) + 2 * x, 2);
    return w;
  };
  // 4: 4*31/255 = 0.49 -> 0, 4*63/255 = 0.99 -> 1; 5: 0.61 -> 1, 1.24 -> 1;
  // 0x7F: 15.4 -> 15, 31.4 -> 31.
  EXPECT_EQ(word(0), 0 << 11 | 1 << 5 | 0);
  // This pixel tells rounding from cutting off low bits: 5 >> 3 would leave red and blue at 0,
  // where the nearest value is 1.
  EXPECT_EQ(word(1), 1 << 11 | 1 << 5 | 1);
  EXPECT_EQ(word(2), 15 << 11 | 31 << 5 | 15);
  EXPECT_EQ(word(3), 0xFFFF);
}

TEST(Raster, CullModesDropTrianglesByWinding) {
  struct Case {
    uint32_t mode;
    bool clockwise, counter;
  };
  // The mode names the winding that is dropped, not the one that is kept: CW removes the clockwise
  // triangle.
  const Case cases[] = {{kCullNone, true, true}, {kCullCW, false, true}, {kCullCCW, true, false}};
  for (const Case& c : cases) {
    DeviceRig rig(4, 4);
    rig.d().SetRenderState(RenderState::CullMode, c.mode);
    // Clockwise on the screen (y down): top-left, top-right, bottom-left.
    ASSERT_EQ(rig.draw(PrimitiveType::TriangleList, std::vector<Vtx>{vtx(0, 0), vtx(4, 0), vtx(0, 4)}), kOk);
    // The two triangles are opposite halves of the target. Pixel (0, 0) belongs only to the first
    // and (3, 3) only to the second, so the second check needs no clear in between.
    EXPECT_EQ(rig.pixel(0, 0) != 0, c.clockwise) << c.mode;
    ASSERT_EQ(rig.draw(PrimitiveType::TriangleList, std::vector<Vtx>{vtx(4, 4), vtx(4, 0), vtx(0, 4)}), kOk);
    EXPECT_EQ(rig.pixel(3, 3) != 0, c.counter) << c.mode;
  }
}

TEST(Raster, VaryingsArePerspectiveCorrectWithRhwAsWeight) {
  DeviceRig rig(64, 1, Format::A8R8G8B8);
  // One row of a triangle from x = 0 (red 0, rhw 1) to x = 64 (red 255, rhw 0.25).
  ASSERT_EQ(rig.draw(PrimitiveType::TriangleList,
                     std::vector<Vtx>{vtx(0, -1, 0xFF000000, 0, 0, 0.5f, 1.0f), vtx(64, -1, 0xFFFF0000, 0, 0, 0.5f, 0.25f),
                                      vtx(0, 3, 0xFF000000, 0, 0, 0.5f, 1.0f)}),
            kOk);
  // Along y = 0 the triangle spans x from 0 to 48 (the third edge).
  for (uint32_t x = 0; x < 48; x += 7) {
    // Barycentrics of (x, 0): l1 = x / 64, l2 = 0.25, l0 = rest.
    const double l1 = x / 64.0, l2 = 0.25, l0 = 1 - l1 - l2;
    // Each corner's share is weighted by its rhw, and only the middle corner has any red. At x =
    // 28 this gives 27.9 / 0.672 = 41.5, where plain linear interpolation would give about 112.
    const double red = (l1 * 0.25 * 255) / (l0 * 1 + l1 * 0.25 + l2 * 1);
    const auto got = static_cast<double>(rig.back().readArgb(x, 0) >> 16 & 0xFF);
    // Storing eight bits may move the value by half a step, and the extra 0.01 leaves room for the
    // interpolation's own small error.
    EXPECT_NEAR(got, red, 0.51) << x;
  }
}

// Draws into a texture, then samples that texture onto the back buffer, twice over. Both formats
// hold pure red, green and blue exactly, so the colours can be compared without a tolerance.
TEST(Raster, DrawsIntoARenderTargetTextureAndBack) {
  for (const Format rtFormat : {Format::X8R8G8B8, Format::R5G6B5}) {
    DeviceRig rig(8, 8);
    Device& d = rig.d();
    Texture* rt = nullptr;
    ASSERT_EQ(d.CreateTexture(8, 8, 1, usage::kRenderTarget, rtFormat, Pool::Default, &rt), kOk);
    Surface* level = nullptr;
    Surface* depth = nullptr;
    Surface* back = nullptr;
    Surface* backDepth = nullptr;
    rt->GetSurfaceLevel(0, &level);
    d.CreateDepthStencilSurface(8, 8, Format::D16, 0, &depth);
    // The original target and depth surface are fetched first so that they can be put back after
    // drawing into the texture. Each getter hands out a reference, which is released at the end.
    d.GetRenderTarget(&back);
    d.GetDepthStencilSurface(&backDepth);
    for (const uint32_t colour : {0xFFFF0000u, 0xFF00FF00u}) {  // twice: the second draw must be seen
      ASSERT_EQ(d.SetRenderTarget(level, depth), kOk);
      d.Clear(0, nullptr, clear::kTarget | clear::kZBuffer, 0xFF0000FF, 1.0f, 0);
      d.SetRenderState(RenderState::ZEnable, 1);
      ASSERT_EQ(rig.quad(2, 2, 6, 6, colour, 0, 0, 1, 1, 0.3f), kOk);
      // The copy onto the back buffer must not depend on what its depth surface holds, so the test
      // is turned off before switching back.
      d.SetRenderState(RenderState::ZEnable, 0);
      // The texture has to stop being the target before it is bound as a source, so that no draw
      // reads the surface it writes.
      ASSERT_EQ(d.SetRenderTarget(back, backDepth), kOk);
      EXPECT_EQ(level->readArgb(3, 3), colour);
      d.SetTexture(0, rt);
      // The half-pixel shift again maps texels one to one, so every pixel of the back buffer must
      // equal the texel at the same place.
      ASSERT_EQ(rig.quad(-0.5f, -0.5f, 7.5f, 7.5f), kOk);
      // Unbound before the next round, in which the same texture becomes the render target again.
      d.SetTexture(0, nullptr);
      for (uint32_t y = 0; y < 8; ++y) {
        for (uint32_t x = 0; x < 8; ++x) {
          ASSERT_EQ(rig.pixel(x, y), (x >= 2 && x < 6 && y >= 2 && y < 6 ? colour : 0xFF0000FFu) & 0xFFFFFF) << x << "," << y;
        }
      }
    }
    level->Release();
    depth->Release();
    back->Release();
    backDepth->Release();
    rt->Release();
  }
}

TEST(Raster, PointsLightThePixelAtCeilMinusHalf) {
  struct Case {
    float x, y;
    uint32_t px, py;
  };
  // Worked for the rule ceil(c - 0.5): 2.5 gives 2, 2.51 gives ceil(2.01) = 3, 3.49 gives
  // ceil(2.99) = 3, and -0.4 gives ceil(-0.9) = 0, so a point slightly outside still lights the
  // edge pixel.
  const Case cases[] = {{2, 3, 2, 3}, {2.5f, 3.5f, 2, 3}, {2.51f, 3.49f, 3, 3}, {0.2f, -0.4f, 0, 0}};
  for (const Case& c : cases) {
    DeviceRig rig(5, 5);
    ASSERT_EQ(rig.draw(PrimitiveType::PointList, std::vector<Vtx>{vtx(c.x, c.y, 0xFFFFFFFF)}), kOk);
    // Looks at the whole target, so a point that lights a second pixel or the wrong one fails too.
    for (uint32_t y = 0; y < 5; ++y) {
      for (uint32_t x = 0; x < 5; ++x) {
        EXPECT_EQ(rig.pixel(x, y) != 0, x == c.px && y == c.py) << c.x << "," << c.y << " at " << x << "," << y;
      }
    }
  }
}

TEST(Raster, LinesExitDiamondsOnePixelPerMajorStep) {
  // x-major: one pixel per column; the last pixel behind LASTPIXEL.
  for (const uint32_t last : {1u, 0u}) {
    DeviceRig rig(10, 6);
    countCoverage(rig.d());
    rig.d().SetRenderState(RenderState::LastPixel, last);
    ASSERT_EQ(rig.draw(PrimitiveType::LineList, std::vector<Vtx>{vtx(1, 1, 0x01010101), vtx(8, 4, 0x01010101)}), kOk);
    for (uint32_t x = 0; x < 10; ++x) {
      uint32_t count = 0, row = 0;
      for (uint32_t y = 0; y < 6; ++y) {
        if (rig.pixel(x, y)) row = y;
        // Counts only pixels drawn exactly once. The check after it rules out higher values, so a
        // step that lights a pixel twice cannot pass.
        count += rig.pixel(x, y) == 0x010101u ? 1 : 0;
        ASSERT_LE(rig.pixel(x, y), 0x010101u);
      }
      // Columns 1 to 7 are always drawn. Column 8 holds the end point, which LASTPIXEL = 0 leaves
      // out so that joined lines do not draw their common pixel twice.
      const bool drawn = x >= 1 && (x < 8 || (x == 8 && last));
      EXPECT_EQ(count, drawn ? 1u : 0u) << x;
      if (drawn) {
        // The row nearest to the ideal line, which climbs 3 rows in 7 columns: column 3 has 1 + 6
        // / 7 = 1.86 and lights row 2, and column 8 has exactly 4.
        EXPECT_EQ(row, static_cast<uint32_t>(std::floor(1 + (x - 1) * 3.0 / 7 + 0.5))) << x;
      }
    }
  }
  // y-major: one pixel per row; a horizontal line from (0,0) to (4,0) lights 0..4.
  DeviceRig rig(6, 6);
  ASSERT_EQ(rig.draw(PrimitiveType::LineList, std::vector<Vtx>{vtx(2, 0), vtx(3, 5), vtx(0, 5), vtx(4, 5)}), kOk);
  // Stops before row 5, where the steep line ends on top of the horizontal one and a count of one
  // would not hold.
  for (uint32_t y = 0; y < 5; ++y) {
    uint32_t count = 0;
    for (uint32_t x = 0; x < 6; ++x) count += rig.pixel(x, y) ? 1 : 0;
    EXPECT_EQ(count, 1u) << y;
  }
  // The steep line's end at column 3 lies within the horizontal line's 0 to 4, so column 5 is the
  // only one that stays dark.
  for (uint32_t x = 0; x < 6; ++x) EXPECT_EQ(rig.pixel(x, 5) != 0, x <= 4 || x == 3) << x;
}

}  // namespace
}  // namespace gfx::testing
