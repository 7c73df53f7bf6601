// PNG through libpng, read from memory with a bounded reader; libpng's
// errors long-jump back here.
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <png.h>

#include "platform/image/image_local.h"

namespace image {

namespace {

// State that decodeInto and the libpng callbacks share for one decode. libpng hands the same
// object back through its I/O and error pointers. The bytes are borrowed, and pos never exceeds
// size.
struct Reader {
  const uint8_t* data;
  size_t size;
  size_t pos;
  bool truncated;
  char message[128];
  char reason[192];  // why decoding failed; empty on success
};

void setReason(Reader* r, const char* why) { std::snprintf(r->reason, sizeof r->reason, "%s", why); }

// Kept out of line: the function that calls setjmp must hold no objects
// with destructors (a long jump skips them and the compiler may clobber them).
[[gnu::noinline]] bool dimensionsFail(Reader* r, uint32_t w, uint32_t h) {
  const std::string why = checkDimensions(w, h);
  if (why.empty()) return false;
  setReason(r, why.c_str());
  return true;
}

void readBytes(png_structp png, png_bytep dest, png_size_t length) {
  auto* r = static_cast<Reader*>(png_get_io_ptr(png));
  // Since pos <= size the subtraction cannot wrap, whereas pos + length could. With size 100 and
  // pos 96, a request for 8 bytes fails because only 4 are left.
  if (length > r->size - r->pos) {
    // Set before png_error, which does not return; after the jump decodeInto uses the flag to tell
    // a short file from a corrupt one.
    r->truncated = true;
    png_error(png, "truncated PNG data");
  }
  std::memcpy(dest, r->data + r->pos, length);
  r->pos += length;
}

void onError(png_structp png, png_const_charp message) {
  auto* r = static_cast<Reader*>(png_get_error_ptr(png));
  std::snprintf(r->message, sizeof r->message, "%s", message ? message : "unknown error");
  png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

// Only trivially destructible locals here: a long jump skips destructors.
bool decodeInto(png_structp png, png_infop info, Reader* reader, Image* out) {
  // Has to come before the reading calls below, because onError jumps here. The pixel buffer
  // belongs to the caller's Image, so a jump does not leak it.
  if (setjmp(png_jmpbuf(png))) {
    if (reader->reason[0] == '\0') {
      if (reader->truncated) {
        setReason(reader, "truncated PNG data");
      } else {
        std::snprintf(reader->reason, sizeof reader->reason, "bad PNG data: %s", reader->message);
      }
    }
    return false;
  }
  png_set_read_fn(png, reader, readBytes);
  png_read_info(png, info);
  png_uint_32 w = 0, h = 0;
  int depth = 0, colourType = 0, interlace = 0;
  png_get_IHDR(png, info, &w, &h, &depth, &colourType, &interlace, nullptr, nullptr);
  if (dimensionsFail(reader, w, h)) return false;
  // A tRNS chunk gives transparency to palette, grey or RGB files without an alpha channel;
  // png_set_expand turns it into real alpha bytes.
  const bool alpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;

  png_set_expand(png);
  png_set_strip_16(png);
  // Palette images carry the colour bit too, so only grey and grey-alpha files need this step.
  if ((colourType & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
  png_set_bgr(png);
  if (!alpha) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // The row reads below write straight into 32-bit pixels, so the transforms must have produced
  // exactly four bytes each: 400 for a row of 100.
  if (png_get_rowbytes(png, info) != static_cast<size_t>(w) * 4) {
    setReason(reader, "unsupported PNG pixel layout");
    return false;
  }
  out->pixels.assign(static_cast<size_t>(w) * h, 0);
  out->width = w;
  out->height = h;
  out->hasAlpha = alpha;
  const int passes = interlace == PNG_INTERLACE_NONE ? 1 : PNG_INTERLACE_ADAM7_PASSES;
  for (int pass = 0; pass < passes; ++pass) {
    // Every pass of an interlaced file revisits the same rows and adds pixels to what earlier
    // passes left there.
    for (png_uint_32 y = 0; y < h; ++y) {
      png_read_row(png, reinterpret_cast<png_bytep>(out->pixels.data() + static_cast<size_t>(y) * w), nullptr);
    }
  }
  return true;
}

}  // namespace

std::string decodePng(const uint8_t* data, size_t size, Image& out) {
  Reader reader{data, size, 0, false, {}, {}};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, onError, onWarning);
  if (!png) return "out of memory";
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return "out of memory";
  }
  // A decoding error also comes back as a plain return, so one destroy call serves both outcomes.
  const bool ok = decodeInto(png, info, &reader, &out);
  png_destroy_read_struct(&png, &info, nullptr);
  if (!ok) {
    out = Image{};
    return reader.reason[0] ? std::string(reader.reason) : std::string("bad PNG data");
  }
  return {};
}

}  // namespace image
