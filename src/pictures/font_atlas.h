// The font texture: the printable ASCII glyphs of one font rasterised once
// into an alpha texture, and strings drawn from it as textured quads with the
// atlas's own vertex buffer and two state blocks (one to save the caller's
// states, one to set the text states).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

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
  // Gives back the texture and vertex buffer references. State blocks belong
  // to the device and go with it.
  ~FontAtlas();
  FontAtlas(const FontAtlas&) = delete;
  FontAtlas& operator=(const FontAtlas&) = delete;

  // Sets `device`, chooses the texture size and textScale, creates `texture`
  // (A4R4G4B4, managed) and fills it and `glyphCoords`. Returns the
  // CreateTexture failure, or gfx::kFail when the font cannot be opened (the
  // texture then stays created and empty, and text draws nothing visible).
  // Precondition: dev is not null.
  gfx::HResult createFontTexture(gfx::Device* dev);
  // Creates `vertexBuffer` and records the two state blocks (which bind
  // `texture`). Returns the CreateVertexBuffer failure; gfx::kFail when
  // createFontTexture has not set a device. The device's current states are
  // not changed.
  gfx::HResult createDeviceObjects();
  // Draws text with the top-left of its first glyph at (x, y) pixels. colour
  // is ARGB; its alpha scales the glyphs' alpha. flags & kFilterText selects
  // bilinear filtering. Bytes outside 32..126 are skipped, a line feed starts
  // a new line at x one line height lower. Every render and stage state the
  // text changes is put back afterwards; the vertex shader and stream 0 are
  // left on the text's. Returns gfx::kFail without drawing when no device is
  // set or createDeviceObjects has not succeeded.
  gfx::HResult drawText(float x, float y, uint32_t colour, std::string_view text, uint32_t flags);

  char fontName[80] = {};  // face name, NUL-terminated
  int fontHeight = 0;      // points
  int fontFlags = 0;       // kBold | kItalic
  gfx::Device* device = nullptr;              // not owned; set by createFontTexture
  gfx::Texture* texture = nullptr;            // owned reference; A4R4G4B4
  gfx::VertexBuffer* vertexBuffer = nullptr;  // owned reference; kVertexBufferBytes
  int textureWidth = 0;   // texels; equals textureHeight
  int textureHeight = 0;  // texels
  float textScale = 1.0f;  // glyph texels per screen pixel; < 1 when the device limits the texture size
  // For characters 32..126: left, top, right, bottom as texture fractions.
  std::array<std::array<float, 4>, kGlyphCount> glyphCoords{};
  uint32_t savedStateBlock = 0;  // device state-block tokens; 0 until recorded
  uint32_t drawStateBlock = 0;
};

}  // namespace sp
