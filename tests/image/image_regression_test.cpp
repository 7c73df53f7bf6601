// Hostile picture files found while hardening the loader.
#include <gtest/gtest.h>

#include <jpeglib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/image/image.h"

namespace {

// A small progressive JPEG as libjpeg writes it.
std::vector<uint8_t> progressiveJpeg() {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = 32;
  c.image_height = 32;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(32 * 3);
  for (int y = 0; y < 32; ++y) {
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i * 7 + y * 5);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::vector<uint8_t> bytes(out, out + size);
  std::free(out);
  return bytes;
}

// Every repeated scan is a pass over the whole picture that libjpeg only
// warns about: a few kilobytes could cost minutes. Too many scans now fail.
TEST(ImageRegression, ProgressiveJpegWithThousandsOfScansFails) {
  const std::vector<uint8_t> jpeg = progressiveJpeg();
  image::Image decoded;
  ASSERT_TRUE(image::decode(jpeg, "p.jpg", decoded).ok);

  // The last scan (from its SOS marker to EOI), repeated.
  size_t lastScan = 0;
  for (size_t i = 0; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) lastScan = i;
  ASSERT_GT(lastScan, 0u);
  const std::vector<uint8_t> scan(jpeg.begin() + static_cast<std::ptrdiff_t>(lastScan), jpeg.end() - 2);
  std::vector<uint8_t> hostile(jpeg.begin(), jpeg.end() - 2);
  for (int i = 0; i < 600; ++i) hostile.insert(hostile.end(), scan.begin(), scan.end());
  hostile.push_back(0xFF);
  hostile.push_back(0xD9);

  const sp::LoadResult r = image::decode(hostile, "p.jpg", decoded);
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.message(), "p.jpg: JPEG data with more than 500 scans");
  EXPECT_TRUE(decoded.pixels.empty());
}

// A BMP header with an unknown compression value and almost no pixel data
// decoded as a large picture of zeros.
TEST(ImageRegression, BmpWithUnknownCompressionFails) {
  std::vector<uint8_t> b = {'B', 'M'};
  auto u16 = [&](uint32_t v) { b.push_back(static_cast<uint8_t>(v)), b.push_back(static_cast<uint8_t>(v >> 8)); };
  auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
  u32(126), u32(0), u32(54), u32(40), u32(3000), u32(2000), u16(1), u16(24), u32(0xFFFFFFFFu);
  while (b.size() < 126) b.push_back(0);
  image::Image decoded;
  const sp::LoadResult r = image::decode(b, "z.bmp", decoded);
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.message(), "z.bmp: unsupported BMP compression");
}

}  // namespace
