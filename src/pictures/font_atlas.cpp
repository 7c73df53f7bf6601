// Glyph layout: characters are placed left to right in rows, one texel apart,
// each cell as wide as the character's advance and as high as the font's line;
// a row ends when the next cell and its gap would pass the right edge. The
// texture keeps only the rasteriser's coverage, as 4-bit alpha over white, so
// the vertex colour alone decides the text colour.
//
// When the device cannot hold the chosen texture, the font is rasterised
// smaller by textScale and every quad (and the line step) is scaled back up
// by 1 / textScale, so text keeps its size on screen at a lower resolution.
#include "pictures/font_atlas.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/font/font.h"

namespace sp {

namespace {

struct TextVertex {  // fvf::kTextVertex
  float x, y, z, rhw;
  uint32_t diffuse;  // ARGB
  float u, v;
};
static_assert(sizeof(TextVertex) == FontAtlas::kVertexBytes);

constexpr uint32_t kVerticesPerBuffer = FontAtlas::kVertexBufferBytes / FontAtlas::kVertexBytes;  // 300
// Flush once the next glyph's six vertices would not fit.
constexpr uint32_t kFlushVertices = kVerticesPerBuffer - 6;  // 294

int textureSizeFor(int heightPoints) {
  if (heightPoints > 40) return 1024;
  if (heightPoints > 20) return 512;
  return 256;
}

}  // namespace

FontAtlas::FontAtlas(std::string_view name, int heightPoints, int flags) : fontHeight(heightPoints), fontFlags(flags) {
  const size_t n = std::min(name.size(), sizeof(fontName) - 1);
  std::memcpy(fontName, name.data(), n);
  fontName[n] = '\0';
}

FontAtlas::~FontAtlas() {
  // The recorded blocks hold the texture; a show built again on the same
  // device (author's mode) would otherwise keep every old atlas alive.
  if (owner_) {
    if (savedStateBlock) owner_->DeleteStateBlock(savedStateBlock);
    if (drawStateBlock) owner_->DeleteStateBlock(drawStateBlock);
  }
  if (texture) texture->Release();
  if (vertexBuffer) vertexBuffer->Release();
}

gfx::HResult FontAtlas::createFontTexture(gfx::Device* dev) {
  owner_ = dev;
  if (!dev) return gfx::kInvalidCall;

  textScale = 1.0f;
  int size = textureSizeFor(fontHeight);
  gfx::Caps caps;
  if (gfx::succeeded(dev->GetDeviceCaps(&caps)) && caps.maxTextureWidth > 0 &&
      caps.maxTextureWidth < static_cast<uint32_t>(size)) {
    textScale = static_cast<float>(caps.maxTextureWidth) / static_cast<float>(size);
    size = static_cast<int>(caps.maxTextureWidth);
  }
  textureWidth = size;
  textureHeight = size;

  gfx::Texture* created = nullptr;
  const gfx::HResult hr = dev->CreateTexture(static_cast<uint32_t>(size), static_cast<uint32_t>(size), 1, 0,
                                             gfx::Format::A4R4G4B4, gfx::Pool::Managed, &created);
  if (gfx::failed(hr)) return hr;
  if (texture) texture->Release();
  texture = created;
  glyphCoords = {};

  // The em height at 96 dots per inch, scaled with the texture.
  const int dotsPerInch = static_cast<int>(96.0f * textScale);
  font::FontRequest request;
  request.family = fontName;
  request.emPixels = font::mulDiv(fontHeight, dotsPerInch, 72);
  request.bold = (fontFlags & kBold) != 0;
  request.italic = (fontFlags & kItalic) != 0;
  std::unique_ptr<font::Font> face;
  if (!font::Font::open(request, face)) return gfx::kFail;

  font::Bitmap bitmap(size, size);
  int x = 0, y = 0;
  for (int ch = kFirstChar; ch <= kLastChar; ++ch) {
    const font::Extent e = face->measure(static_cast<unsigned char>(ch));
    if (x + e.cx + 1 > textureWidth) {
      x = 0;
      y += e.cy + 1;
    }
    const char c = static_cast<char>(ch);
    face->draw(bitmap, x, y, std::string_view(&c, 1));
    const auto w = static_cast<float>(textureWidth), h = static_cast<float>(textureHeight);
    glyphCoords[static_cast<size_t>(ch - kFirstChar)] = {static_cast<float>(x) / w, static_cast<float>(y) / h,
                                                         static_cast<float>(x + e.cx) / w,
                                                         static_cast<float>(y + e.cy) / h};
    x += e.cx + 1;
  }

  gfx::LockedRect locked;
  const gfx::HResult lockResult = texture->LockRect(0, &locked, nullptr, 0);
  if (gfx::failed(lockResult)) return lockResult;
  for (int ty = 0; ty < size; ++ty) {
    auto* row = static_cast<uint8_t*>(locked.bits) + static_cast<ptrdiff_t>(ty) * locked.pitch;
    for (int tx = 0; tx < size; ++tx) {
      // The blue byte's high nibble: the coverage as 4-bit alpha.
      const uint32_t a = (bitmap.at(tx, ty) & 0xFFu) >> 4;
      const uint16_t texel = a > 0 ? static_cast<uint16_t>((a << 12) | 0x0FFFu) : uint16_t{0};
      std::memcpy(row + static_cast<ptrdiff_t>(tx) * 2, &texel, sizeof texel);
    }
  }
  texture->UnlockRect(0);
  return gfx::kOk;
}

gfx::HResult FontAtlas::createDeviceObjects() {
  if (!owner_) return gfx::kFail;
  gfx::Device& d = *owner_;
  gfx::VertexBuffer* vb = nullptr;
  const gfx::HResult hr = d.CreateVertexBuffer(kVertexBufferBytes, gfx::usage::kWriteOnly | gfx::usage::kDynamic,
                                                     0, gfx::Pool::Default, &vb);
  if (gfx::failed(hr)) return hr;
  if (vertexBuffer) vertexBuffer->Release();
  vertexBuffer = vb;

  using gfx::RenderState;
  using gfx::StageState;
  auto record = [&](uint32_t* token) -> gfx::HResult {
    const gfx::HResult begun = d.BeginStateBlock();
    if (gfx::failed(begun)) return begun;
    d.SetTexture(0, texture);
    d.SetRenderState(RenderState::AlphaBlendEnable, 1);
    d.SetRenderState(RenderState::SrcBlend, gfx::kBlendSrcAlpha);
    d.SetRenderState(RenderState::DestBlend, gfx::kBlendInvSrcAlpha);
    d.SetRenderState(RenderState::AlphaTestEnable, 1);
    d.SetRenderState(RenderState::AlphaRef, 8);
    d.SetRenderState(RenderState::AlphaFunc, gfx::kCmpGreaterEqual);
    d.SetRenderState(RenderState::FillMode, gfx::kFillSolid);
    d.SetRenderState(RenderState::CullMode, gfx::kCullCCW);
    d.SetRenderState(RenderState::ZEnable, gfx::kZbFalse);
    d.SetRenderState(RenderState::StencilEnable, 0);
    d.SetRenderState(RenderState::Clipping, 1);
    d.SetRenderState(RenderState::EdgeAntialias, 0);
    d.SetRenderState(RenderState::ClipPlaneEnable, 0);
    d.SetRenderState(RenderState::VertexBlend, 0);
    d.SetRenderState(RenderState::IndexedVertexBlendEnable, 0);
    d.SetRenderState(RenderState::FogEnable, 0);
    d.SetTextureStageState(0, StageState::ColorOp, gfx::kTopModulate);
    d.SetTextureStageState(0, StageState::ColorArg1, gfx::kTaTexture);
    d.SetTextureStageState(0, StageState::ColorArg2, gfx::kTaDiffuse);
    d.SetTextureStageState(0, StageState::AlphaOp, gfx::kTopModulate);
    d.SetTextureStageState(0, StageState::AlphaArg1, gfx::kTaTexture);
    d.SetTextureStageState(0, StageState::AlphaArg2, gfx::kTaDiffuse);
    d.SetTextureStageState(0, StageState::MinFilter, gfx::kFilterPoint);
    d.SetTextureStageState(0, StageState::MagFilter, gfx::kFilterPoint);
    d.SetTextureStageState(0, StageState::MipFilter, gfx::kFilterNone);
    d.SetTextureStageState(0, StageState::TexCoordIndex, 0);
    d.SetTextureStageState(0, StageState::TextureTransformFlags, 0);
    d.SetTextureStageState(1, StageState::ColorOp, gfx::kTopDisable);
    d.SetTextureStageState(1, StageState::AlphaOp, gfx::kTopDisable);
    return d.EndStateBlock(token);
  };
  gfx::HResult r = record(&savedStateBlock);
  if (gfx::failed(r)) return r;
  r = record(&drawStateBlock);
  if (gfx::failed(r)) return r;
  return gfx::kOk;
}

gfx::HResult FontAtlas::drawText(const FrameContext& frame, float x, float y, uint32_t colour, std::string_view text,
                                 uint32_t flags) const {
  // Without the buffer and blocks, or on another device, there is nothing to draw with.
  if (!frame.device || frame.device != owner_) return gfx::kFail;
  if (!vertexBuffer || savedStateBlock == 0 || drawStateBlock == 0) return gfx::kFail;
  gfx::Device& d = *frame.device;

  d.CaptureStateBlock(savedStateBlock);
  d.ApplyStateBlock(drawStateBlock);
  d.SetVertexShader(gfx::fvf::kTextVertex);
  d.SetStreamSource(0, vertexBuffer, kVertexBytes);
  if (flags & kFilterText) {
    d.SetTextureStageState(0, gfx::StageState::MinFilter, gfx::kFilterLinear);
    d.SetTextureStageState(0, gfx::StageState::MagFilter, gfx::kFilterLinear);
  }

  gfx::HResult result = gfx::kOk;
  uint8_t* out = nullptr;
  gfx::HResult hr = vertexBuffer->Lock(0, 0, &out, gfx::lock::kDiscard);
  if (gfx::failed(hr)) {
    d.ApplyStateBlock(savedStateBlock);
    return hr;
  }

  const auto tw = static_cast<float>(textureWidth), th = static_cast<float>(textureHeight);
  const auto& space = glyphCoords[0];
  const float lineStep = (space[3] - space[1]) * th / textScale;
  uint32_t triangles = 0;
  float sx = x;
  for (char c : text) {
    const auto ch = static_cast<unsigned char>(c);
    if (ch == '\n') {
      sx = x;
      y += lineStep;
      continue;
    }
    if (ch < kFirstChar || ch > kLastChar) continue;
    const auto& g = glyphCoords[ch - kFirstChar];
    const float l = g[0], t = g[1], r = g[2], b = g[3];
    const float w = (r - l) * tw / textScale;
    const float h = (b - t) * th / textScale;
    // Pixel centres sit on texel centres: the quad starts half a pixel up and left.
    const float x0 = sx - 0.5f, x1 = sx + w - 0.5f, y0 = y - 0.5f, y1 = y + h - 0.5f;
    const TextVertex quad[6] = {
        {x0, y1, 0.9f, 1.0f, colour, l, b}, {x0, y0, 0.9f, 1.0f, colour, l, t}, {x1, y1, 0.9f, 1.0f, colour, r, b},
        {x1, y0, 0.9f, 1.0f, colour, r, t}, {x1, y1, 0.9f, 1.0f, colour, r, b}, {x0, y0, 0.9f, 1.0f, colour, l, t},
    };
    std::memcpy(out + static_cast<size_t>(triangles) * 3 * kVertexBytes, quad, sizeof quad);
    triangles += 2;
    if (triangles * 3 > kFlushVertices) {
      vertexBuffer->Unlock();
      hr = d.DrawPrimitive(gfx::PrimitiveType::TriangleList, 0, triangles);
      if (gfx::failed(hr) && gfx::succeeded(result)) result = hr;
      triangles = 0;
      hr = vertexBuffer->Lock(0, 0, &out, gfx::lock::kDiscard);
      if (gfx::failed(hr)) {
        d.ApplyStateBlock(savedStateBlock);
        return hr;
      }
    }
    sx += w;
  }
  vertexBuffer->Unlock();
  if (triangles > 0) {
    hr = d.DrawPrimitive(gfx::PrimitiveType::TriangleList, 0, triangles);
    if (gfx::failed(hr) && gfx::succeeded(result)) result = hr;
  }
  d.ApplyStateBlock(savedStateBlock);
  return result;
}

}  // namespace sp
