// The font texture: the printable ASCII glyphs of one font rasterised once
// into an alpha texture, and strings drawn from it as textured quads with the
// atlas's own vertex buffer and two state blocks (one to save the caller's
// states, one to set the text states).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "output/frame_context.h"
#include "platform/device/device.h"

namespace sp {

class FontAtlas {
 public:
  // fontFlags bits.
  static constexpr int kBold = 1;
  static constexpr int kItalic = 2;
  // drawText flags bit: bilinear filtering instead of point sampling.
  static constexpr uint32_t kFilterText = 4;

  static constexpr int kFirstChar = 32;  // space
  static constexpr int kLastChar = 126;  // '~'
  static constexpr int kGlyphCount = kLastChar - kFirstChar + 1;
  static constexpr uint32_t kVertexBytes = 28;                     // fvf::kTextVertex
  static constexpr uint32_t kVertexBufferBytes = 300 * kVertexBytes;  // 8400

  // Stores the face name (up to 79 characters kept), the height in points and
  // the flags; touches no device.
  FontAtlas(std::string_view name, int heightPoints, int flags);
  // Gives back the texture and vertex buffer references and deletes the
  // state blocks on the device that recorded them.
  ~FontAtlas();
  FontAtlas(const FontAtlas&) = delete;
  FontAtlas& operator=(const FontAtlas&) = delete;

  // Chooses the texture size and textScale on `dev`, creates `texture`
  // (A4R4G4B4, managed) and fills it and `glyphCoords`; later calls make
  // their device objects on the same device. Returns gfx::kInvalidCall for a
  // null device, the CreateTexture failure, or gfx::kFail when the font
  // cannot be opened (the texture then stays created and empty, and text
  // draws nothing visible).
  gfx::HResult createFontTexture(gfx::Device* dev);
  // Creates `vertexBuffer` and records the two state blocks (which bind
  // `texture`) on createFontTexture's device. Returns the CreateVertexBuffer
  // failure; gfx::kFail when createFontTexture has not been given a device.
  // The device's current states are not changed.
  gfx::HResult createDeviceObjects();
  // Draws text through frame's device with the top-left of its first glyph
  // at (x, y) pixels. colour is ARGB; its alpha scales the glyphs' alpha.
  // flags & kFilterText selects bilinear filtering. Bytes outside 32..126 are
  // skipped, a line feed starts a new line at x one line height lower. Every
  // render and stage state the text changes is put back afterwards; the
  // vertex shader and stream 0 are left on the text's. Returns gfx::kFail
  // without drawing when createDeviceObjects has not succeeded or frame's
  // device is not the one it made them on.
  gfx::HResult drawText(const FrameContext& frame, float x, float y, uint32_t colour, std::string_view text,
                        uint32_t flags) const;

  char fontName[80] = {};  // face name, NUL-terminated
  int fontHeight = 0;      // points
  int fontFlags = 0;       // kBold | kItalic
  gfx::Texture* texture = nullptr;            // owned reference; A4R4G4B4
  gfx::VertexBuffer* vertexBuffer = nullptr;  // owned reference; kVertexBufferBytes
  int textureWidth = 0;   // texels; equals textureHeight
  int textureHeight = 0;  // texels
  float textScale = 1.0f;  // glyph texels per screen pixel; < 1 when the device limits the texture size
  // For characters 32..126: left, top, right, bottom as texture fractions.
  std::array<std::array<float, 4>, kGlyphCount> glyphCoords{};
  uint32_t savedStateBlock = 0;  // device state-block tokens; 0 until recorded
  uint32_t drawStateBlock = 0;

 private:
  // The device the texture, buffer and state blocks live on (not owned):
  // state blocks are tokens without a reference of their own, so deleting
  // them needs it.
  gfx::Device* owner_ = nullptr;
};

}  // namespace sp
