// JPEG through libjpeg-turbo. Its errors long-jump back here (never exit);
// a premature end of data, which the library only warns about and pads with
// grey, counts as a failure. A progressive file may repeat scans without end
// (each one a pass over the whole picture, only warned about): more than
// kMaxScans fails, as no encoder writes anywhere near that many.
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

#include "platform/image/image_local.h"

namespace image {

namespace {

constexpr int kMaxScans = 500;

struct ErrorManager {
  jpeg_error_mgr mgr;
  jpeg_progress_mgr progress;
  std::jmp_buf jump;
  bool truncated;
  char message[JMSG_LENGTH_MAX];
  char reason[JMSG_LENGTH_MAX + 64];  // why decoding failed; empty on success
};

void setReason(ErrorManager* err, const char* why) { std::snprintf(err->reason, sizeof err->reason, "%s", why); }

// Kept out of line: the function that calls setjmp must hold no objects
// with destructors (a long jump skips them and the compiler may clobber them).
[[gnu::noinline]] bool dimensionsFail(ErrorManager* err, uint32_t w, uint32_t h) {
  const std::string why = checkDimensions(w, h);
  if (why.empty()) return false;
  setReason(err, why.c_str());
  return true;
}

void onError(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

void onMessage(j_common_ptr cinfo, int level) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) err->truncated = true;
}

void silent(j_common_ptr) {}

void onProgress(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor || reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number <= kMaxScans) return;
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  std::snprintf(err->reason, sizeof err->reason, "JPEG data with more than %d scans", kMaxScans);
  std::longjmp(err->jump, 1);
}

// Only trivially destructible locals here: a long jump skips destructors.
bool decodeInto(jpeg_decompress_struct* cinfo, ErrorManager* err, const uint8_t* data, size_t size, Image* out) {
  if (setjmp(err->jump)) {
    jpeg_destroy_decompress(cinfo);
    if (err->reason[0] == '\0') std::snprintf(err->reason, sizeof err->reason, "bad JPEG data: %s", err->message);
    return false;
  }
  jpeg_create_decompress(cinfo);
  err->progress.progress_monitor = onProgress;
  cinfo->progress = &err->progress;
  jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(cinfo, TRUE);
  if (err->truncated) {
    setReason(err, "truncated JPEG data");
    jpeg_destroy_decompress(cinfo);
    return false;
  }
  if (dimensionsFail(err, cinfo->image_width, cinfo->image_height)) {
    jpeg_destroy_decompress(cinfo);
    return false;
  }
  const bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
  cinfo->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRX;
  jpeg_start_decompress(cinfo);
  const uint32_t w = cinfo->output_width, h = cinfo->output_height;
  if (dimensionsFail(err, w, h) || cinfo->output_components != 4) {
    if (err->reason[0] == '\0') setReason(err, "unsupported JPEG colour layout");
    jpeg_destroy_decompress(cinfo);
    return false;
  }
  out->pixels.assign(static_cast<size_t>(w) * h, 0);
  out->width = w;
  out->height = h;
  out->hasAlpha = false;
  while (cinfo->output_scanline < h) {
    JSAMPROW row = reinterpret_cast<JSAMPROW>(out->pixels.data() + static_cast<size_t>(cinfo->output_scanline) * w);
    jpeg_read_scanlines(cinfo, &row, 1);
  }
  if (err->truncated) {
    setReason(err, "truncated JPEG data");
    jpeg_destroy_decompress(cinfo);
    return false;
  }
  jpeg_finish_decompress(cinfo);
  jpeg_destroy_decompress(cinfo);
  if (cmyk) {
    // Adobe writes CMYK inverted: each byte is already 255 - ink.
    for (uint32_t& p : out->pixels) {
      const uint8_t* b = reinterpret_cast<const uint8_t*>(&p);
      const uint32_t c = b[0], m = b[1], y = b[2], k = b[3];
      p = 0xFF000000u | (c * k / 255) << 16 | (m * k / 255) << 8 | (y * k / 255);
    }
  } else {
    for (uint32_t& p : out->pixels) p |= 0xFF000000u;
  }
  return true;
}

}  // namespace

std::string decodeJpeg(const uint8_t* data, size_t size, Image& out) {
  jpeg_decompress_struct cinfo{};
  ErrorManager err{};
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = onError;
  err.mgr.emit_message = onMessage;
  err.mgr.output_message = silent;
  if (!decodeInto(&cinfo, &err, data, size, &out)) {
    out = Image{};
    return err.reason;
  }
  return {};
}

}  // namespace image
