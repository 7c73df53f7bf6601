// The font layer: the few text services of the original platform's GDI that
// the player uses, on fontconfig and FreeType. A face is found by family name
// and weight, opened at an em height in pixels, and can measure one character
// and draw a string white on black into a 32-bit top-down bitmap.
//
// Metrics follow the original: the line height is the scaled OS/2 Windows
// ascent plus descent, advances are hinted whole pixels, there is no kerning,
// and text is drawn top-aligned (baseline at y + ascent).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/load_result.h"

namespace font {

// number × numerator / denominator rounded half away from zero, computed in
// 64 bits; -1 when denominator is 0 or the result does not fit an int.
int mulDiv(int number, int numerator, int denominator);

// A 32-bit top-down bitmap; each pixel is 0x00RRGGBB (bytes B, G, R, 0 in
// memory). Starts black.
struct Bitmap {
  Bitmap(int widthPixels, int heightPixels);
  int width = 0;   // pixels, >= 0
  int height = 0;  // pixels, >= 0
  std::vector<uint32_t> pixels;  // width × height, row 0 on top

  uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

struct Extent {
  int cx = 0;  // pixels: the hinted advance
  int cy = 0;  // pixels: the line height
};

struct FontRequest {
  std::string family;    // e.g. "Arial"; metric-compatible aliases are accepted
  int emPixels = 0;      // em height in pixels, > 0
  bool bold = false;
  bool italic = false;
};

class FaceData;

class Font {
 public:
  // Finds the family with fontconfig and opens it into `font`. Fails (leaving
  // it null) when the family (or a face the system configures as its
  // stand-in) is not installed, the size is not positive, or the font file
  // cannot be opened or scaled; the failure names that file when there is one.
  static sp::LoadResult open(const FontRequest& request, std::unique_ptr<Font>& font);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  int ascent() const;   // pixels above the baseline
  int descent() const;  // pixels below the baseline
  int height() const;   // ascent + descent
  const std::string& familyName() const;  // the family actually opened
  const std::string& filePath() const;

  // Size of one character drawn alone. Bytes are Latin-1; a character without
  // a glyph measures as the face's missing-glyph box.
  Extent measure(unsigned char ch) const;
  // Draws text with its top-left at (x, y): the text's cell (advances × line
  // height) is filled black, then each glyph's coverage lightens the pixels
  // towards white. Everything outside the bitmap is clipped.
  void draw(Bitmap& target, int x, int y, std::string_view text) const;

 private:
  explicit Font(std::unique_ptr<FaceData> data);
  std::unique_ptr<FaceData> data_;
};

}  // namespace font
