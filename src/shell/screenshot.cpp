/*
 * Encodes a surface row by row through libpng. writePng() owns the file, the libpng structs and
 * the row buffer; writeRows() makes the drawing calls that can fail, and pngError() jumps back
 * into it. Once the file is open, cleanup runs in writePng() on success and failure alike.
 */
#include "shell/screenshot.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

namespace sp {

namespace {

void pngError(png_structp png, png_const_charp) { std::longjmp(png_jmpbuf(png), 1); }
void pngWarning(png_structp, png_const_charp) {}

// Only trivially destructible locals here: a long jump skips destructors.
bool writeRows(png_structp png, png_infop info, std::FILE* f, const gfx::Surface* surface, png_byte* row) {
  // Gives 0 when first set; a libpng error in the calls below comes back here with 1.
  if (setjmp(png_jmpbuf(png))) return false;
  const uint32_t w = surface->width(), h = surface->height();
  png_init_io(png, f);
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t c = surface->readArgb(x, y);
      row[x * 3 + 0] = static_cast<png_byte>(c >> 16);
      row[x * 3 + 1] = static_cast<png_byte>(c >> 8);
      row[x * 3 + 2] = static_cast<png_byte>(c);
    }
    png_write_row(png, row);
  }
  png_write_end(png, info);
  return true;
}

}  // namespace

LoadResult writePng(const gfx::Surface& surface, const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return LoadResult::failure(path, "cannot write");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  std::vector<png_byte> row(static_cast<size_t>(surface.width()) * 3);
  bool ok = png && info && writeRows(png, info, f, &surface, row.data());
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  // Buffered bytes may be written only at the close, so a full disk can show up here first.
  if (std::fclose(f) != 0) ok = false;
  return ok ? LoadResult::success() : LoadResult::failure(path, "cannot write");
}

}  // namespace sp
