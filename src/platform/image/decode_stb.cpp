// BMP and TGA through stb_image, built here with only those two formats.
// stb pads a short file with zero bytes instead of failing, so the layout of
// the pixel data is checked against the file size before stb sees it.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
// Equal to kMaxSide, so stb's own limit agrees with checkDimensions; change the two together. It
// must be defined before the include to take effect.
#define STBI_MAX_DIMENSIONS 16384
#include <stb/stb_image.h>

#include "platform/image/image_local.h"

namespace image {

namespace {

// Neither reader checks bounds; callers compare the file size first. Bytes 36 04 give 0x0436.
uint32_t le16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8; }
uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }

// Shared last step of decodeBmp and decodeTga, which have already checked that the pixel data is
// all there. The header is queried first so that the size limits apply before stb allocates the
// picture.
std::string decodeWithStb(const uint8_t* data, size_t size, Image& out) {
  // stb takes the length as an int, and this is the largest one.
  if (size > 0x7FFFFFFF) return "file too large";
  const int len = static_cast<int>(size);
  int w = 0, h = 0, comp = 0;
  if (!stbi_info_from_memory(data, len, &w, &h, &comp)) {
    const char* why = stbi_failure_reason();
    return std::string("bad picture data: ") + (why ? why : "unknown");
  }
  std::string reason = checkDimensions(static_cast<uint64_t>(w), static_cast<uint64_t>(h));
  if (!reason.empty()) return reason;
  // The 4 forces RGBA output, while comp still reports the file's own channel count: 2 is grey
  // with alpha, 4 is RGBA.
  stbi_uc* rgba = stbi_load_from_memory(data, len, &w, &h, &comp, 4);
  if (!rgba) {
    const char* why = stbi_failure_reason();
    return std::string("bad picture data: ") + (why ? why : "unknown");
  }
  out.width = static_cast<uint32_t>(w);
  out.height = static_cast<uint32_t>(h);
  out.hasAlpha = comp == 2 || comp == 4;
  out.pixels.resize(static_cast<size_t>(out.width) * out.height);
  for (size_t i = 0; i < out.pixels.size(); ++i) {
    const stbi_uc* p = rgba + i * 4;
    // stb's byte order is R, G, B, A, so bytes 10 20 30 FF become 0xFF102030.
    out.pixels[i] = static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[0]) << 16 |
                    static_cast<uint32_t>(p[1]) << 8 | p[2];
  }
  stbi_image_free(rgba);
  return {};
}

}  // namespace

std::string decodeBmp(const uint8_t* data, size_t size, Image& out) {
  // 26 bytes cover the 14-byte file header and the smallest, 12-byte, info header.
  if (size < 26 || data[0] != 'B' || data[1] != 'M') return "truncated BMP header";
  const uint64_t offBits = le32(data + 10);
  const uint32_t headerSize = le32(data + 14);
  uint64_t width = 0, height = 0;
  uint32_t bpp = 0, compression = 0;
  if (headerSize == 12) {
    width = le16(data + 18);
    height = le16(data + 20);
    bpp = le16(data + 24);
  } else {
    if (size < 34 || headerSize < 40) return "truncated BMP header";
    // A negative height marks rows stored top-down, so only its magnitude counts; it is widened
    // before negation because -2147483648 has no positive int32 counterpart. A negative width
    // becomes 0 and is refused as zero-sized.
    const int32_t w = static_cast<int32_t>(le32(data + 18)), h = static_cast<int32_t>(le32(data + 22));
    width = w < 0 ? 0 : static_cast<uint64_t>(w);
    height = h < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(h)) : static_cast<uint64_t>(h);
    bpp = le16(data + 28);
    compression = le32(data + 30);
  }
  std::string reason = checkDimensions(width, height);
  if (!reason.empty()) return reason;
  // Only uncompressed rows (plain or with bit fields) are read; stb would
  // take other compression values as plain rows and pad what is missing.
  if (compression != 0 && compression != 3 && compression != 6) return "unsupported BMP compression";
  // Rows are padded to a multiple of four bytes: 5 pixels at 24 bits are 15 bytes, stored as 16.
  const uint64_t rowBytes = (width * bpp + 31) / 32 * 4;
  // A depth of 0 would make every row 0 bytes long and let the size test pass.
  if (bpp == 0 || offBits + rowBytes * height > size) return "truncated BMP pixel data";
  return decodeWithStb(data, size, out);
}

std::string decodeTga(const uint8_t* data, size_t size, Image& out) {
  if (size < 18) return "unrecognised picture format";
  const uint32_t idLength = data[0], mapType = data[1], type = data[2];
  const uint32_t mapLength = le16(data + 5), mapBits = data[7];
  const uint64_t width = le16(data + 12), height = le16(data + 14);
  const uint32_t bpp = data[16];
  // Types 1, 2 and 3 are colour-mapped, true-colour and grey; 9, 10 and 11 are the same with
  // run-length packets.
  const bool known = (type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11) && mapType <= 1 &&
                     (bpp == 8 || bpp == 15 || bpp == 16 || bpp == 24 || bpp == 32);
  if (!known) return "unrecognised picture format";
  std::string reason = checkDimensions(width, height);
  if (!reason.empty()) return reason;
  const uint64_t pixelBytes = (bpp + 7) / 8;
  // Pixels start after the 18-byte header, the ID field and the colour map. A map of 256 entries
  // at 24 bits with no ID puts them at 18 + 768 = 786.
  uint64_t pos = 18 + idLength + (mapType == 1 ? static_cast<uint64_t>(mapLength) * ((mapBits + 7) / 8) : 0);
  const uint64_t pixels = width * height;
  if (type < 9) {
    if (pos + pixels * pixelBytes > size) return "truncated TGA pixel data";
  } else {
    // Walks the packets without decoding them. At 3 bytes a pixel, header 0x83 means one pixel
    // repeated four times (3 bytes follow) and 0x03 means four separate pixels (12 bytes). Each
    // packet adds at least one pixel, so the loop ends.
    for (uint64_t done = 0; done < pixels;) {
      if (pos >= size) return "truncated TGA pixel data";
      const uint8_t header = data[pos++];
      const uint64_t run = (header & 0x7Fu) + 1u;
      const uint64_t bytes = header & 0x80u ? pixelBytes : run * pixelBytes;
      if (pos + bytes > size) return "truncated TGA pixel data";
      pos += bytes;
      done += run;
    }
  }
  return decodeWithStb(data, size, out);
}

}  // namespace image
