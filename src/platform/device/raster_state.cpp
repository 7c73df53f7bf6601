// Derived state: everything a draw takes from the device state, worked out
// once per draw in one place (the counterpart of softpipe's derived-state
// file). The setters only record; the walkers read only the DrawSetup made
// here, so two draws with equal state and targets draw alike.
#include "platform/device/raster_local.h"

namespace gfx::raster {
namespace {

// Reduces an operation and its two arguments to the one Combine the spans are instantiated on. An
// operation outside the known range is read as the stage's default: select the first argument for
// alpha, modulate for colour.
StageGroup resolveGroup(uint32_t op, uint32_t arg1, uint32_t arg2, bool isAlpha, bool hasTexture) {
  if (op < kTopDisable || op > kTopModulate) op = isAlpha ? kTopSelectArg1 : kTopModulate;
  // Only the low four bits name the source; higher bits of the argument are ignored.
  auto isTex = [](uint32_t a) { return (a & 0xF) == kTaTexture; };
  StageGroup g;
  switch (op) {
    case kTopDisable:
      return g;  // diffuse passes
    case kTopSelectArg1:
      g.kind = isTex(arg1) ? Combine::Texture : Combine::Diffuse;
      break;
    case kTopSelectArg2:
      g.kind = isTex(arg2) ? Combine::Texture : Combine::Diffuse;
      break;
    default:
      // Modulate stands for texture times diffuse, in either order. Two like arguments make a
      // square instead, and squareOfTexture tells which of the two is squared.
      if (isTex(arg1) != isTex(arg2)) {
        g.kind = Combine::Modulate;
      } else {
        g.kind = Combine::Other;
        g.squareOfTexture = isTex(arg1);
      }
      break;
  }
  // A stage that reads a texture while none is bound passes the diffuse colour.
  if (!hasTexture && (g.kind == Combine::Texture || g.kind == Combine::Modulate || g.squareOfTexture)) {
    // Diffuse squared does not come here, since it reads no texture.
    g = StageGroup{};
  }
  return g;
}

// Values above kFilterLinear count as linear too; those below it give Point.
TexFilter filterOf(uint32_t f) { return f == kFilterLinear || f > kFilterLinear ? TexFilter::Linear : TexFilter::Point; }

// The callers fall back on one for the source and zero for the destination, which together replace
// the target's colour.
uint32_t blendFactorOr(uint32_t f, uint32_t fallback) { return f >= kBlendZero && f <= kBlendInvDestColor ? f : fallback; }

bool groupUsesTexture(const StageGroup& g) {
  return g.kind == Combine::Texture || g.kind == Combine::Modulate || (g.kind == Combine::Other && g.squareOfTexture);
}

}  // namespace

// Needs a state and a target; depth and texture may be null. The result points into the surfaces
// and texels, so these must outlive its use.
DrawSetup deriveState(const DrawCall& call, Simd simd) {
  const DeviceState& st = *call.state;
  DrawSetup s;
  s.target = call.target;
  s.targetFormat = call.target->format();
  s.targetWidth = static_cast<int>(call.target->width());
  s.targetHeight = static_cast<int>(call.target->height());

  // Depth needs both the state and a surface; otherwise the depth fields keep their defaults.
  s.depth = st.get(RenderState::ZEnable) != kZbFalse && call.depth != nullptr;
  if (s.depth) {
    s.depthSurface = call.depth;
    s.depthFormat = call.depth->format();
    // The largest depth value: 65535 for D16, 16777215 for 24 bits.
    s.depthMax = s.depthFormat == Format::D16 ? 0xFFFFu : 0xFFFFFFu;
    s.depthWrite = st.get(RenderState::ZWriteEnable) != 0;
    s.depthMask = compareMask(st.get(RenderState::ZFunc));
  }

  const Texture* tex = st.texture[0];
  const bool hasTexture = tex != nullptr;
  s.colour = resolveGroup(st.get(0, StageState::ColorOp), st.get(0, StageState::ColorArg1),
                          st.get(0, StageState::ColorArg2), false, hasTexture);
  s.alpha = resolveGroup(st.get(0, StageState::AlphaOp), st.get(0, StageState::AlphaArg1),
                         st.get(0, StageState::AlphaArg2), true, hasTexture);
  // Disabling the colour operation switches off the whole stage, so an alpha operation that
  // selects the texture is dropped as well.
  if (st.get(0, StageState::ColorOp) == kTopDisable) s.alpha = StageGroup{};  // stage 0 off: diffuse alone
  // A bound texture that neither group reads is left out, and its fields stay at their defaults.
  s.usesTexture = hasTexture && (groupUsesTexture(s.colour) || groupUsesTexture(s.alpha));
  if (s.usesTexture) {
    const Surface& top = tex->top();
    s.texture = &top;
    s.texWidth = static_cast<int>(top.width());
    s.texHeight = static_cast<int>(top.height());
    // Every address mode other than clamp is treated as wrap.
    s.wrapU = st.get(0, StageState::AddressU) != kAddressClamp;
    s.wrapV = st.get(0, StageState::AddressV) != kAddressClamp;
    s.minFilter = filterOf(st.get(0, StageState::MinFilter));
    s.magFilter = filterOf(st.get(0, StageState::MagFilter));
    if (top.format() == Format::A8R8G8B8 || top.format() == Format::X8R8G8B8) {
      s.texels = reinterpret_cast<const uint32_t*>(top.data());
      // These formats are read in place. The surface's pitch is in bytes and the spans index
      // 32-bit texels, hence the division by 4.
      s.texPitch = top.pitch() / 4;
      s.texOrMask = top.format() == Format::X8R8G8B8 ? 0xFF000000u : 0u;
    } else {
      s.texPitch = s.texWidth;  // texels: an ARGB copy the caller finds (textureCopy)
    }
  }

  s.fog = st.get(RenderState::FogEnable) != 0;
  s.fogColour = st.get(RenderState::FogColor) & 0xFFFFFF;
  s.alphaTest = st.get(RenderState::AlphaTestEnable) != 0;
  s.alphaMask = compareMask(st.get(RenderState::AlphaFunc));
  s.alphaRef = st.get(RenderState::AlphaRef) & 0xFF;
  s.blend = st.get(RenderState::AlphaBlendEnable) != 0;
  s.srcBlend = blendFactorOr(st.get(RenderState::SrcBlend), kBlendOne);
  s.dstBlend = blendFactorOr(st.get(RenderState::DestBlend), kBlendZero);
  const uint32_t cull = st.get(RenderState::CullMode);
  // Anything but the two winding modes means no culling.
  s.cull = (cull == kCullCW || cull == kCullCCW) ? cull : kCullNone;
  s.lastPixel = drawLastPixel(st.get(RenderState::LastPixel));
  s.hasSpecular = (call.fvf & fvf::kSpecular) != 0;
  s.simd = simd;
  return s;
}

}  // namespace gfx::raster
