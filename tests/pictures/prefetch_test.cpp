// The prefetch hands over exactly the decode the loader would make, entry by
// entry in list order, and nothing for files it cannot give.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "../image/image_fixtures.h"
#include "pictures/picture_prefetch.h"
#include "platform/files/files.h"

namespace sp {
namespace {

using sp::testing::makePixels;
using sp::testing::TempDir;

std::optional<image::Image> decodeFile(const std::string& file) {
  files::FileBytes read = files::readShowFile(file);
  image::Image out;
  if (!read.ok() || !image::decode(read.bytes, file, out)) return std::nullopt;
  return out;
}

TEST(PicturePrefetch, TakesInListOrderAndGivesNothingItCannotDecode) {
  TempDir dir;
  const std::string a = dir.write("a.png", sp::testing::encodePng(
                                               makePixels(8, 4, [](uint32_t x, uint32_t y) { return 0xFF000000u | x << 16 | y; }),
                                               true));
  const std::string b = dir.write("b.bmp", sp::testing::encodeBmp(
                                               makePixels(3, 5, [](uint32_t x, uint32_t y) { return 0xFF102030u + x + 7 * y; }), 24));
  const std::string broken = dir.write("broken.png", {0x89, 'P', 'N', 'G', 1, 2, 3});
  const std::string missing = (dir.path() / "missing.jpg").string();

  struct Take {
    std::string file;
    bool decoded;  // a picture is handed over
  };
  // The second "a" is given up when "b" is taken past it.
  const std::vector<std::string> listed = {a, broken, b, missing, a, b, b};
  const Take takes[] = {{a, true},        {broken, false}, {b, true}, {"unlisted.png", false},
                        {missing, false}, {b, true},       {a, false}, {b, true}, {b, false}};
  for (int threads : {0, 1, 2}) {
    for (int ahead : {1, 3}) {
      PicturePrefetch prefetch(listed, threads, ahead);
      for (const Take& t : takes) {
        SCOPED_TRACE(t.file + ", threads " + std::to_string(threads) + ", ahead " + std::to_string(ahead));
        const std::optional<image::Image> got = prefetch.take(t.file);
        ASSERT_EQ(got.has_value(), t.decoded && threads > 0);
        if (!got) continue;
        const std::optional<image::Image> want = decodeFile(t.file);
        ASSERT_TRUE(want.has_value());
        EXPECT_EQ(got->width, want->width);
        EXPECT_EQ(got->height, want->height);
        EXPECT_EQ(got->hasAlpha, want->hasAlpha);
        EXPECT_EQ(got->pixels, want->pixels);
      }
    }
  }
}

// Stopping with pictures still queued, decoding or waiting must not hang.
TEST(PicturePrefetch, StopsWithWorkLeft) {
  TempDir dir;
  const std::string a = dir.write("a.png", sp::testing::encodePng(makePixels(64, 64, [](uint32_t, uint32_t) { return 0xFFFFFFFFu; }), false));
  for (int taken = 0; taken < 3; ++taken) {
    PicturePrefetch prefetch(std::vector<std::string>(20, a), 2, 2);
    for (int i = 0; i < taken; ++i) EXPECT_TRUE(prefetch.take(a).has_value());
  }
}

}  // namespace
}  // namespace sp
