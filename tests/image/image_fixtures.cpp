/*
 * Turns test pixels into PNG, JPEG, BMP and TGA bytes in memory, falsifies the sizes in finished
 * PNG and JPEG data, and puts bytes into files in a temporary folder. A pixel is a 32-bit value
 * with alpha in the top byte, then red, green and blue, and the encoders pick their bytes from it
 * by shifts. libpng and libjpeg produce the first two formats; BMP and TGA are laid out by hand,
 * little-endian. Sizes are changed in the encoded bytes, so that step comes between encoding and
 * writing.
 */
#include "image_fixtures.h"

#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

namespace sp::testing {

namespace {

void put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
  put16(v, x & 0xFFFF);
  put16(v, x >> 16);
}

void appendPng(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
// Has nothing to flush, but must be passed: for a null pointer libpng would install its own flush,
// which treats the vector as a FILE.
void flushPng(png_structp) {}

}  // namespace

std::vector<uint8_t> encodePng(const Pixels& p, bool alpha) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back here with a nonzero value. png and info were set
  // before and are not reassigned later, so they can still be freed.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    ADD_FAILURE() << "PNG encoding failed";
    return {};
  }
  png_set_write_fn(png, &out, appendPng, flushPng);
  png_set_IHDR(png, info, p.width, p.height, 8, alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<uint8_t> row;
  for (uint32_t y = 0; y < p.height; ++y) {
    row.clear();
    for (uint32_t x = 0; x < p.width; ++x) {
      const uint32_t c = p.at(x, y);
      row.push_back(static_cast<uint8_t>(c >> 16));
      row.push_back(static_cast<uint8_t>(c >> 8));
      row.push_back(static_cast<uint8_t>(c));
      if (alpha) row.push_back(static_cast<uint8_t>(c >> 24));
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// The rows are built before anything is written because the palette is known only after the last
// pixel and has to precede the image data.
std::vector<uint8_t> encodePngLayout(const Pixels& p, PngLayout layout) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<uint32_t> palette;
  std::vector<std::vector<uint8_t>> rows(p.height);
  for (uint32_t y = 0; y < p.height; ++y) {
    for (uint32_t x = 0; x < p.width; ++x) {
      const uint32_t c = p.at(x, y);
      std::vector<uint8_t>& row = rows[y];
      switch (layout) {
        case PngLayout::Grey:
          // Red stands for the grey, so the result matches the source only where the three colour
          // channels are equal.
          row.push_back(static_cast<uint8_t>(c >> 16));
          break;
        case PngLayout::Rgba16:
          // Red, green, blue, alpha, high byte first as PNG requires: a channel of 0x80 is stored
          // as 80 5A.
          for (int s : {16, 8, 0, 24}) {
            row.push_back(static_cast<uint8_t>(c >> s));
            row.push_back(0x5A);  // low byte, stripped by the reader
          }
          break;
        case PngLayout::Palette: {
          // Entries are numbered in order of first appearance, and colours that differ only in
          // alpha get entries of their own. The index has to fit a byte, so a picture may hold at
          // most 256 of them.
          size_t i = 0;
          while (i < palette.size() && palette[i] != c) ++i;
          if (i == palette.size()) palette.push_back(c);
          row.push_back(static_cast<uint8_t>(i));
          break;
        }
        case PngLayout::Interlaced:
          for (int s : {16, 8, 0, 24}) row.push_back(static_cast<uint8_t>(c >> s));
          break;
      }
    }
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    ADD_FAILURE() << "PNG encoding failed";
    return {};
  }
  png_set_write_fn(png, &out, appendPng, flushPng);
  const int type = layout == PngLayout::Grey      ? PNG_COLOR_TYPE_GRAY
                   : layout == PngLayout::Palette ? PNG_COLOR_TYPE_PALETTE
                                                  : PNG_COLOR_TYPE_RGBA;
  png_set_IHDR(png, info, p.width, p.height, layout == PngLayout::Rgba16 ? 16 : 8, type,
               layout == PngLayout::Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> colours;
  std::vector<png_byte> alphas;
  if (layout == PngLayout::Palette) {
    for (uint32_t c : palette) {
      colours.push_back({static_cast<png_byte>(c >> 16), static_cast<png_byte>(c >> 8), static_cast<png_byte>(c)});
      alphas.push_back(static_cast<png_byte>(c >> 24));
    }
    png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
    png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
  }
  png_write_info(png, info);
  // png_write_image takes the whole picture at once, which lets it go over the rows seven times
  // for the interlaced layout.
  std::vector<png_bytep> pointers;
  for (auto& r : rows) pointers.push_back(r.data());
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::vector<uint8_t> encodeJpeg(const Pixels& p, int quality) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // With a null buffer libjpeg allocates one itself, and buffer and size hold their final values
  // only after jpeg_finish_compress. The caller owns that memory, hence the free after the copy.
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = p.width;
  cinfo.image_height = p.height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // The defaults depend on the input colour space and reset the quality, so this call stands
  // between the two.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(p.width) * 3);
  while (cinfo.next_scanline < cinfo.image_height) {
    for (uint32_t x = 0; x < p.width; ++x) {
      const uint32_t c = p.at(x, cinfo.next_scanline);
      row[x * 3] = static_cast<uint8_t>(c >> 16);
      row[x * 3 + 1] = static_cast<uint8_t>(c >> 8);
      row[x * 3 + 2] = static_cast<uint8_t>(c);
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<uint8_t> out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

std::vector<uint8_t> encodeBmp(const Pixels& p, int bpp) {
  const uint32_t bytes = static_cast<uint32_t>(bpp / 8);
  // Rounds up to a multiple of four: five pixels at 24 bits are 15 bytes and take 16.
  const uint32_t rowBytes = (p.width * bytes + 3) / 4 * 4;
  const uint32_t headerSize = bpp == 32 ? 108 : 40;
  const uint32_t offset = 14 + headerSize;
  std::vector<uint8_t> v;
  v.push_back('B');
  v.push_back('M');
  put32(v, offset + rowBytes * p.height);
  put32(v, 0);
  put32(v, offset);
  put32(v, headerSize);
  put32(v, p.width);
  put32(v, p.height);
  put16(v, 1);
  put16(v, static_cast<uint32_t>(bpp));
  put32(v, bpp == 32 ? 3 : 0);  // BITFIELDS for 32 bits
  put32(v, rowBytes * p.height);
  put32(v, 2835);
  put32(v, 2835);
  put32(v, 0);
  put32(v, 0);
  if (bpp == 32) {
    put32(v, 0x00FF0000);
    put32(v, 0x0000FF00);
    put32(v, 0x000000FF);
    put32(v, 0xFF000000);
    put32(v, 0x73524742);  // sRGB
    v.resize(offset, 0);
  }
  // A positive height means that the bottom row comes first. The decrement follows the test, so
  // the unsigned y stops after row 0, and a height of 0 gives no rows.
  for (uint32_t y = p.height; y-- > 0;) {
    const size_t start = v.size();
    for (uint32_t x = 0; x < p.width; ++x) {
      const uint32_t c = p.at(x, y);
      v.push_back(static_cast<uint8_t>(c));
      v.push_back(static_cast<uint8_t>(c >> 8));
      v.push_back(static_cast<uint8_t>(c >> 16));
      if (bpp == 32) v.push_back(static_cast<uint8_t>(c >> 24));
    }
    v.resize(start + rowBytes, 0);
  }
  return v;
}

std::vector<uint8_t> encodeTga(const Pixels& p, int bpp, bool rle) {
  std::vector<uint8_t> v(18, 0);
  v[2] = rle ? 10 : 2;
  v[12] = static_cast<uint8_t>(p.width);
  v[13] = static_cast<uint8_t>(p.width >> 8);
  v[14] = static_cast<uint8_t>(p.height);
  v[15] = static_cast<uint8_t>(p.height >> 8);
  v[16] = static_cast<uint8_t>(bpp);
  v[17] = static_cast<uint8_t>(0x20 | (bpp == 32 ? 8 : 0));  // top-down, alpha bits
  auto pixel = [&](uint32_t c) {
    v.push_back(static_cast<uint8_t>(c));
    v.push_back(static_cast<uint8_t>(c >> 8));
    v.push_back(static_cast<uint8_t>(c >> 16));
    if (bpp == 32) v.push_back(static_cast<uint8_t>(c >> 24));
  };
  if (!rle) {
    for (uint32_t y = 0; y < p.height; ++y)
      for (uint32_t x = 0; x < p.width; ++x) pixel(p.at(x, y));
    return v;
  }
  // One run packet per row of equal pixels, raw packets otherwise.
  for (uint32_t y = 0; y < p.height; ++y) {
    uint32_t x = 0;
    while (x < p.width) {
      // A packet holds its count less one in seven bits, so a run stops at 128 pixels; five equal
      // pixels give the byte 0x84.
      uint32_t n = 1;
      while (x + n < p.width && n < 128 && p.at(x + n, y) == p.at(x, y)) ++n;
      if (n > 1) {
        v.push_back(static_cast<uint8_t>(0x80 | (n - 1)));
        pixel(p.at(x, y));
      } else {
        v.push_back(0);
        pixel(p.at(x, y));
      }
      x += n;
    }
  }
  return v;
}

void setPngSize(std::vector<uint8_t>& png, uint32_t width, uint32_t height) {
  // Signature (8), length (4), "IHDR" (4), then width and height big-endian.
  for (int i = 0; i < 4; ++i) {
    png[16 + i] = static_cast<uint8_t>(width >> (24 - 8 * i));
    png[20 + i] = static_cast<uint8_t>(height >> (24 - 8 * i));
  }
  // The checksum covers the type and the 13 data bytes, 17 from offset 12, and is stored at 29. If
  // it were left stale, a decoder could reject the chunk for its checksum and never get to the
  // size.
  const uLong crc = crc32(crc32(0, nullptr, 0), png.data() + 12, 17);
  for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
}

void setJpegSize(std::vector<uint8_t>& jpeg, uint16_t width, uint16_t height) {
  // Starts after the two-byte start marker and takes the first baseline (C0) or progressive (C2)
  // frame header. Marker, length and depth fill five bytes, so the height is at i + 5 and the
  // width at i + 7.
  for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
      jpeg[i + 5] = static_cast<uint8_t>(height >> 8);
      jpeg[i + 6] = static_cast<uint8_t>(height);
      jpeg[i + 7] = static_cast<uint8_t>(width >> 8);
      jpeg[i + 8] = static_cast<uint8_t>(width);
      return;
    }
  }
  ADD_FAILURE() << "no SOF marker";
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "sp-pictures-XXXXXX").string();
  // mkdtemp replaces the Xs in place, so it needs a writable string. On failure path_ stays empty
  // and the destructor removes nothing.
  if (char* made = mkdtemp(pattern.data())) path_ = made;
}

TempDir::~TempDir() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

// The stream closes as the function returns, so the file is complete by the time the caller has
// its path.
std::string TempDir::write(const std::string& name, const std::vector<uint8_t>& bytes) const {
  const std::filesystem::path full = path_ / name;
  std::filesystem::create_directories(full.parent_path());
  std::ofstream out(full, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return full.string();
}

}  // namespace sp::testing
