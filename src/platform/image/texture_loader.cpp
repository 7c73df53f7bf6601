// From file bytes to a texture: decode to A8R8G8B8, apply the colour key to
// the source pixels, point-resize to the texture size, convert to the target
// format (16-bit formats truncate), then fill the mip levels asked for, each
// a 2 x 2 box average of the level above.
#include <algorithm>
#include <cstring>

#include "platform/files/files.h"
#include "platform/image/image_local.h"

namespace image {

namespace {

// The length test comes first because std::equal would read past the end of a file shorter than
// the magic.
bool startsWith(std::span<const uint8_t> b, std::initializer_list<uint8_t> magic) {
  if (b.size() < magic.size()) return false;
  return std::equal(magic.begin(), magic.end(), b.begin());
}

// Truncating conversion of one A8R8G8B8 pixel into `format`.
void storePixel(gfx::Format format, uint32_t c, uint8_t* p) {
  // Writes four bytes for the 32-bit formats and two for the 16-bit ones; p needs no alignment
  // because memcpy does the store. For example 0xFF8040 in R5G6B5 is 31, 32 and 8, packed as
  // 0xFC08.
  const uint32_t a = c >> 24, r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
  uint16_t h = 0;
  switch (format) {
    case gfx::Format::A8R8G8B8:
      std::memcpy(p, &c, 4);
      return;
    case gfx::Format::X8R8G8B8: {
      // The unused byte is stored as 0xFF, so the pixel reads as opaque even if taken as ARGB.
      const uint32_t x = c | 0xFF000000u;
      std::memcpy(p, &x, 4);
      return;
    }
    case gfx::Format::R5G6B5:
      h = static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
      break;
    case gfx::Format::A1R5G5B5:
      // Only the top alpha bit survives: 128 and above become 1, 127 and below become 0.
      h = static_cast<uint16_t>((a >> 7) << 15 | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3);
      break;
    case gfx::Format::X1R5G5B5:
      h = static_cast<uint16_t>(0x8000u | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3);
      break;
    case gfx::Format::A4R4G4B4:
      h = static_cast<uint16_t>((a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | b >> 4);
      break;
    default:
      return;
  }
  std::memcpy(p, &h, 2);
}

// Has to list the same formats as storePixel, which writes nothing for the others and would leave
// the texture unfilled without an error.
bool isColourFormat(gfx::Format f) {
  switch (f) {
    case gfx::Format::A8R8G8B8:
    case gfx::Format::X8R8G8B8:
    case gfx::Format::R5G6B5:
    case gfx::Format::X1R5G5B5:
    case gfx::Format::A1R5G5B5:
    case gfx::Format::A4R4G4B4:
      return true;
    default:
      return false;
  }
}

// Point filter: destination (x, y) takes source (floor(x srcW / dstW), floor(y srcH / dstH)).
std::vector<uint32_t> pointResize(const std::vector<uint32_t>& src, uint32_t srcW, uint32_t srcH, uint32_t dstW,
                                  uint32_t dstH) {
  if (srcW == dstW && srcH == dstH) return src;
  std::vector<uint32_t> dst(static_cast<size_t>(dstW) * dstH);
  std::vector<uint32_t> column(dstW);
  // The column map is the same for each row, so it is worked out once. Going from 4 to 2 pixels
  // picks columns 0 and 2; from 2 to 4 it picks 0, 0, 1, 1. The result stays below srcW.
  for (uint32_t x = 0; x < dstW; ++x) column[x] = static_cast<uint32_t>(static_cast<uint64_t>(x) * srcW / dstW);
  for (uint32_t y = 0; y < dstH; ++y) {
    const uint32_t sy = static_cast<uint32_t>(static_cast<uint64_t>(y) * srcH / dstH);
    const uint32_t* srcRow = src.data() + static_cast<size_t>(sy) * srcW;
    uint32_t* dstRow = dst.data() + static_cast<size_t>(y) * dstW;
    for (uint32_t x = 0; x < dstW; ++x) dstRow[x] = srcRow[column[x]];
  }
  return dst;
}

// Next mip level: each pixel averages up to 2 x 2 pixels of the level above.
std::vector<uint32_t> boxHalve(const std::vector<uint32_t>& src, uint32_t w, uint32_t h, uint32_t nw, uint32_t nh) {
  std::vector<uint32_t> dst(static_cast<size_t>(nw) * nh);
  for (uint32_t y = 0; y < nh; ++y) {
    // Clamping matters when a side is already 1: both samples then fall on the same row or column.
    // With an odd side the last line is left out: 5 columns halve to 2, built from columns 0 to 3.
    const uint32_t y0 = std::min(2 * y, h - 1), y1 = std::min(2 * y + 1, h - 1);
    for (uint32_t x = 0; x < nw; ++x) {
      const uint32_t x0 = std::min(2 * x, w - 1), x1 = std::min(2 * x + 1, w - 1);
      const uint32_t p[4] = {src[static_cast<size_t>(y0) * w + x0], src[static_cast<size_t>(y0) * w + x1],
                             src[static_cast<size_t>(y1) * w + x0], src[static_cast<size_t>(y1) * w + x1]};
      uint32_t out = 0;
      // Each channel is averaged separately and alpha gets no special weight. Three opaque white
      // pixels and one keyed pixel of 0 give 0xBFBFBFBF.
      for (int shift = 0; shift < 32; shift += 8) {
        // Starting at 2 rounds to nearest instead of down: 1, 1, 1, 0 gives 5 / 4 = 1.
        uint32_t sum = 2;
        for (uint32_t v : p) sum += (v >> shift) & 0xFF;
        out |= (sum / 4) << shift;
      }
      dst[static_cast<size_t>(y) * nw + x] = out;
    }
  }
  return dst;
}

// Expects w x h pixels matching the size of that level, and a format that isColourFormat accepts.
// Returns false only when the lock fails, in which case there is nothing to unlock.
bool writeLevel(gfx::Texture* texture, uint32_t level, gfx::Format format, const std::vector<uint32_t>& pixels,
                uint32_t w, uint32_t h) {
  gfx::LockedRect locked;
  if (gfx::failed(texture->LockRect(level, &locked, nullptr, 0))) return false;
  const int bpp = gfx::bytesPerPixel(format);
  auto* base = static_cast<uint8_t*>(locked.bits);
  for (uint32_t y = 0; y < h; ++y) {
    // Rows are stepped by the pitch the lock reports, which may be larger than w times the pixel
    // size.
    uint8_t* row = base + static_cast<ptrdiff_t>(y) * locked.pitch;
    const uint32_t* src = pixels.data() + static_cast<size_t>(y) * w;
    for (uint32_t x = 0; x < w; ++x) storePixel(format, src[x], row + static_cast<size_t>(x) * bpp);
  }
  texture->UnlockRect(level);
  return true;
}

}  // namespace

std::string checkDimensions(uint64_t width, uint64_t height) {
  if (width == 0 || height == 0) return "zero-sized picture";
  if (width > kMaxSide || height > kMaxSide) {
    return "picture too large (" + std::to_string(width) + " x " + std::to_string(height) + ")";
  }
  // The side test alone is not enough: 16384 x 16384 would take 1 GiB. 8192 x 8192 is exactly 256
  // MiB and still passes. With the sides already limited, the product cannot overflow.
  if (width * height * 4 > kMaxDecodedBytes) {
    return "picture too large (" + std::to_string(width) + " x " + std::to_string(height) + ")";
  }
  return {};
}

// Chooses the decoder by the leading bytes, never by the name. TGA must stay last, since it has no
// signature to rule out the other formats.
sp::LoadResult decode(std::span<const uint8_t> bytes, std::string_view name, Image& out) {
  out = Image{};
  std::string reason;
  if (bytes.empty()) {
    reason = "empty file";
  } else if (startsWith(bytes, {0xFF, 0xD8, 0xFF})) {
    reason = decodeJpeg(bytes.data(), bytes.size(), out);
  } else if (startsWith(bytes, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) {
    reason = decodePng(bytes.data(), bytes.size(), out);
  } else if (startsWith(bytes, {'B', 'M'})) {
    reason = decodeBmp(bytes.data(), bytes.size(), out);
  } else {
    // TGA has no signature; its header is checked for sane values instead.
    reason = decodeTga(bytes.data(), bytes.size(), out);
  }
  if (!reason.empty()) {
    // A decoder may have filled part of the image before failing, so callers get an empty one.
    out = Image{};
    return sp::LoadResult::failure(std::string(name), reason);
  }
  return sp::LoadResult::success();
}

sp::LoadResult createTextureFromImage(gfx::Device* device, const Image& source, std::string_view name,
                                      const TextureRequest& request, gfx::Texture** texture) {
  const std::string file(name);
  if (!device || !texture) return sp::LoadResult::failure(file, "no device to create the texture on");
  // pointResize indexes the pixels by width and height, so a count that disagrees with them is
  // refused here.
  if (source.width == 0 || source.height == 0 ||
      source.pixels.size() != static_cast<size_t>(source.width) * source.height) {
    return sp::LoadResult::failure(file, "zero-sized picture");
  }

  gfx::Format format = request.format;
  if (format == gfx::Format::Unknown) {
    // A colour key needs an alpha channel even if the file has none, or keyed pixels would show as
    // black instead of transparent.
    format = source.hasAlpha || request.colourKey != 0 ? gfx::Format::A8R8G8B8 : gfx::Format::X8R8G8B8;
  }
  if (!isColourFormat(format)) return sp::LoadResult::failure(file, "unsupported texture format");

  // Size: the file's own unless given; never beyond what the device takes.
  gfx::Caps caps;
  device->GetDeviceCaps(&caps);
  uint32_t width = request.width == kDefault ? source.width : request.width;
  uint32_t height = request.height == kDefault ? source.height : request.height;
  // Each side is capped on its own, so the proportions can change: 4096 x 1024 on a device limited
  // to 2048 becomes 2048 x 1024. A requested 0 stays 0 and is refused by the check below.
  width = std::min({width, caps.maxTextureWidth, kMaxSide});
  height = std::min({height, caps.maxTextureHeight, kMaxSide});
  const std::string sizeReason = checkDimensions(width, height);
  if (!sizeReason.empty()) return sp::LoadResult::failure(file, "texture size: " + sizeReason);

  std::vector<uint32_t> keyed;
  const std::vector<uint32_t>* pixels = &source.pixels;
  // The source is const, so keying works on a copy. The match covers all 32 bits: key 0xFF000000
  // clears opaque black but not 0xFE000000. It has to precede the mip averaging, after which
  // blended pixels would no longer equal the key.
  if (request.colourKey != 0) {
    keyed = source.pixels;
    for (uint32_t& p : keyed) {
      if (p == request.colourKey) p = 0;
    }
    pixels = &keyed;
  }
  std::vector<uint32_t> level = pointResize(*pixels, source.width, source.height, width, height);

  // Both spellings of the full chain reach the device as 0.
  const uint32_t levels = request.mipLevels == kDefault ? 0 : request.mipLevels;
  gfx::Texture* created = nullptr;
  if (gfx::failed(device->CreateTexture(width, height, levels, request.usage, format, request.pool, &created)) ||
      !created) {
    return sp::LoadResult::failure(
        file, "cannot create a " + std::to_string(width) + " x " + std::to_string(height) + " texture");
  }
  uint32_t w = width, h = height;
  // The count comes from the texture, because a request of 0 leaves it to the device. Each level
  // is built from the previous one, so the order matters: 8 x 2 is followed by 4 x 1, 2 x 1 and 1
  // x 1.
  for (uint32_t i = 0; i < created->GetLevelCount(); ++i) {
    if (i > 0) {
      const uint32_t nw = std::max(1u, w / 2), nh = std::max(1u, h / 2);
      level = boxHalve(level, w, h, nw, nh);
      w = nw;
      h = nh;
    }
    if (!writeLevel(created, i, format, level, w, h)) {
      // The caller's pointer is set only after the last level is written, so this reference has to
      // be dropped here or the texture would leak.
      created->Release();
      return sp::LoadResult::failure(file, "cannot lock the texture");
    }
  }
  *texture = created;
  return sp::LoadResult::success();
}

sp::LoadResult createTextureFromFile(gfx::Device* device, std::string_view file, const TextureRequest& request,
                                     gfx::Texture** texture) {
  files::FileBytes read = files::readShowFile(file);
  // Read and decode failures both return before the device is touched, so there is no texture to
  // release on these paths.
  if (!read.ok()) return sp::LoadResult::failure(std::string(file), files::describe(read.error));
  Image decoded;
  sp::LoadResult result = decode(read.bytes, file, decoded);
  if (!result) return result;
  read.bytes = {};
  return createTextureFromImage(device, decoded, file, request, texture);
}

}  // namespace image
