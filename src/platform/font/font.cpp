// Glyphs with FreeType; the face is found by the build's lookup
// (font_fontconfig.cpp on the desktop, font_web.cpp in the browser).
//
// Glyphs are hinted with the TrueType v35 interpreter, the closest FreeType
// comes to the original rasteriser's metrics; line metrics come from the OS/2
// Windows ascent and descent, as the original's did.
#include "platform/font/font.h"

#include "platform/font/font_local.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_DRIVER_H
#include FT_MODULE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace font {

// Multiplies in 64 bits and rounds halves away from zero: 7 * 3 / 2 gives (21 + 1) / 2 = 11, and
// -7 * 3 / 2 gives -11. A zero denominator or a magnitude above INT_MAX gives -1, which is also an
// ordinary result, so callers cannot tell the two apart by value.
int mulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  const int64_t product = static_cast<int64_t>(number) * numerator;
  const int64_t d = denominator;
  const bool negative = (product < 0) != (d < 0);
  const int64_t ap = product < 0 ? -product : product;
  const int64_t ad = d < 0 ? -d : d;
  const int64_t q = (ap + ad / 2) / ad;
  if (q > INT_MAX) return -1;
  return static_cast<int>(negative ? -q : q);
}

// The pixel count uses the clamped members, not the arguments, so a negative size gives an empty
// bitmap; this relies on width and height being declared before pixels.
Bitmap::Bitmap(int widthPixels, int heightPixels)
    : width(std::max(widthPixels, 0)),
      height(std::max(heightPixels, 0)),
      pixels(static_cast<size_t>(width) * static_cast<size_t>(height), 0u) {}

namespace {

// Larger em heights are refused: no screen needs them and the glyph bitmaps
// would grow without bound.
constexpr int kMaxEmPixels = 8192;

// Font units to whole pixels: 1900 units at 16 pixels and 2048 units per em are 14.84, so 15.
int scaleRounded(long units, int emPixels, int unitsPerEm) {
  if (unitsPerEm <= 0) return 0;
  return static_cast<int>(std::lround(static_cast<double>(units) * emPixels / unitsPerEm));
}

}  // namespace

// Owns the FreeType handles of one font. The face has a single glyph slot that each load
// overwrites, so advance() and rendering refer to the last loaded glyph, and even the const
// methods change shared state: one font must not be used from two threads at once.
class FaceData {
 public:
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  int ascent = 0;
  int descent = 0;
  bool embolden = false;
  std::string family;
  std::string path;

  // The face goes first, as it belongs to the library. The null checks let open() drop a
  // half-built object at any early return.
  ~FaceData() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }

  // Loads and hints the glyph of a Latin-1 byte; false when FreeType fails.
  bool load(unsigned char ch) const {
    // A character the font lacks does not fail here: FreeType loads glyph 0, the missing-glyph
    // shape.
    if (FT_Load_Char(face, ch, FT_LOAD_DEFAULT | FT_LOAD_TARGET_NORMAL) != 0) return false;
    if (embolden) FT_GlyphSlot_Embolden(face->glyph);
    return true;
  }
  // Advances are in 1/64 pixel and 32 is half a pixel: 600 (9.375 pixels) gives 9, 608 (9.5) gives
  // 10.
  int advance() const { return static_cast<int>((face->glyph->advance.x + 32) >> 6); }
};

Font::Font(std::unique_ptr<FaceData> data) : data_(std::move(data)) {}
Font::~Font() = default;

// The font stays null unless every step succeeds; data frees whatever was opened on the way out.
sp::LoadResult Font::open(const FontRequest& request, std::unique_ptr<Font>& font) {
  font.reset();
  if (request.emPixels <= 0 || request.emPixels > kMaxEmPixels)
    return sp::LoadResult::failure("", "font size of " + std::to_string(request.emPixels) + " pixels is out of range");
  if (request.family.empty()) return sp::LoadResult::failure("", "no font name given");
  Located where;
  std::string error;
  if (!locate(request, &where, error)) return sp::LoadResult::failure("", error);

  auto data = std::make_unique<FaceData>();
  if (FT_Init_FreeType(&data->library) != 0) {
    data->library = nullptr;
    return sp::LoadResult::failure("", "FreeType could not be initialised");
  }
  FT_UInt interpreter = TT_INTERPRETER_VERSION_35;
  // The result is ignored: a FreeType without this interpreter goes on with its default.
  FT_Property_Set(data->library, "truetype", "interpreter-version", &interpreter);
  if (FT_New_Face(data->library, where.path.c_str(), where.index, &data->face) != 0) {
    data->face = nullptr;
    return sp::LoadResult::failure(where.path, "cannot open the font file");
  }
  FT_Face face = data->face;
  if (!FT_IS_SCALABLE(face) || FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(request.emPixels)) != 0)
    return sp::LoadResult::failure(where.path, "the font cannot be scaled to " + std::to_string(request.emPixels) +
                                                   " pixels");
  if (where.hasMatrix) {
    // FreeType takes 16.16 fixed point, so 1.0 becomes 65536 and 0.2 becomes 13107. The face keeps
    // the matrix and applies it at each later glyph load.
    FT_Matrix m;
    m.xx = static_cast<FT_Fixed>(where.matrix.xx * 65536.0);
    m.xy = static_cast<FT_Fixed>(where.matrix.xy * 65536.0);
    m.yx = static_cast<FT_Fixed>(where.matrix.yx * 65536.0);
    m.yy = static_cast<FT_Fixed>(where.matrix.yy * 65536.0);
    FT_Set_Transform(face, &m, nullptr);
  }

  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  // FreeType marks an absent OS/2 table with version 0xFFFF; the face's general metrics then stand
  // in.
  if (os2 && os2->version != 0xFFFFu) {
    data->ascent = scaleRounded(os2->usWinAscent, request.emPixels, face->units_per_EM);
    data->descent = scaleRounded(os2->usWinDescent, request.emPixels, face->units_per_EM);
  } else {
    data->ascent = scaleRounded(face->ascender, request.emPixels, face->units_per_EM);
    // The descender is negative below the baseline, while descent counts downward as a positive
    // number.
    data->descent = scaleRounded(-static_cast<long>(face->descender), request.emPixels, face->units_per_EM);
  }
  data->ascent = std::max(data->ascent, 0);
  data->descent = std::max(data->descent, 0);
  data->embolden = where.embolden;
  data->family = where.family;
  data->path = where.path;
  font.reset(new Font(std::move(data)));
  return sp::LoadResult::success();
}

int Font::ascent() const { return data_->ascent; }
int Font::descent() const { return data_->descent; }
int Font::height() const { return data_->ascent + data_->descent; }
const std::string& Font::familyName() const { return data_->family; }
const std::string& Font::filePath() const { return data_->path; }

// A glyph that fails to load is 0 wide but keeps the line height, matching draw(), which skips it
// without moving the pen.
Extent Font::measure(unsigned char ch) const {
  Extent e;
  e.cy = height();
  if (data_->load(ch)) e.cx = std::max(data_->advance(), 0);
  return e;
}

// (x, y) is the top left corner of the text cell. The background is cleared for the whole text
// before the first glyph, so a glyph reaching into its neighbour's cell is not erased.
void Font::draw(Bitmap& target, int x, int y, std::string_view text) const {
  const int64_t w = target.width;
  const int64_t h = target.height;
  auto lighten = [&](int64_t px, int64_t py, unsigned coverage) {
    if (px < 0 || py < 0 || px >= w || py >= h || coverage == 0) return;
    uint32_t& p = target.pixels[static_cast<size_t>(py * w + px)];
    // Grey text on grey: every channel holds the same level.
    const unsigned old = p & 0xFFu;
    // Moves the level towards 255 by the coverage, rounded: old 100 with coverage 128 gives 100 +
    // 19967 / 255 = 178. Full coverage gives exactly 255, so the level cannot spill into the next
    // channel.
    const unsigned level = old + (coverage * (255u - old) + 127u) / 255u;
    p = level * 0x010101u;
  };

  // The opaque background of the whole text cell.
  int64_t extent = 0;
  for (char c : text) extent += measure(static_cast<unsigned char>(c)).cx;
  // Clipped in 64 bits, so x + extent cannot overflow; text wholly outside leaves an empty range.
  const int64_t x0 = std::max<int64_t>(x, 0), x1 = std::min<int64_t>(int64_t{x} + extent, w);
  const int64_t y0 = std::max<int64_t>(y, 0), y1 = std::min<int64_t>(int64_t{y} + height(), h);
  for (int64_t py = y0; py < y1; ++py)
    for (int64_t px = x0; px < x1; ++px) target.pixels[static_cast<size_t>(py * w + px)] = 0;

  int64_t pen = x;
  for (char c : text) {
    if (!data_->load(static_cast<unsigned char>(c))) continue;
    const int advance = std::max(data_->advance(), 0);
    FT_GlyphSlot slot = data_->face->glyph;
    // A glyph that cannot be rendered leaves a gap, as the pen still advances.
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0) {
      const FT_Bitmap& b = slot->bitmap;
      const int64_t left = pen + slot->bitmap_left;
      // bitmap_top counts up from the baseline, which lies ascent rows below y: y 10, ascent 15
      // and bitmap_top 12 start at row 13.
      const int64_t top = int64_t{y} + data_->ascent - slot->bitmap_top;
      const int64_t pitch = b.pitch < 0 ? -int64_t{b.pitch} : b.pitch;
      for (unsigned row = 0; row < b.rows; ++row) {
        // A negative pitch stores the rows bottom up.
        const unsigned char* src = b.buffer + (b.pitch < 0 ? (b.rows - 1 - row) : row) * pitch;
        for (unsigned col = 0; col < b.width; ++col) {
          unsigned coverage = 0;
          if (b.pixel_mode == FT_PIXEL_MODE_GRAY) {
            // Scales the bitmap's own grey range to 0..255; with 256 greys the value is unchanged.
            const unsigned levels = b.num_grays > 1 ? b.num_grays - 1u : 255u;
            coverage = src[col] * 255u / levels;
          } else if (b.pixel_mode == FT_PIXEL_MODE_MONO) {
            // Eight pixels to a byte, leftmost in the highest bit: column 10 is bit 0x20 of byte
            // 1.
            coverage = (src[col >> 3] & (0x80u >> (col & 7))) ? 255u : 0u;
          }
          // Other pixel modes keep coverage 0 and draw nothing.
          lighten(left + col, top + row, std::min(coverage, 255u));
        }
      }
    }
    pen += advance;
  }
}

}  // namespace font
