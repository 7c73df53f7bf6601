// The encoder on its own: what it writes reads back with the right shape,
// pictures, timing and sound, in every container it accepts; bad requests
// fail without leaving a file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/video/video.h"
#include "probe.h"

namespace {

namespace fs = std::filesystem;

fs::path tempDir(const std::string& name) {
  const fs::path dir = fs::temp_directory_path() / ("video-" + std::to_string(::getpid()) + "-" + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Picture k: left half one flat colour from the table, right half its inverse.
std::vector<uint32_t> picture(int k, int w, int h) {
  static const uint32_t colours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000, 0x808080, 0xFFFF00};
  const uint32_t c = colours[k % 7];
  std::vector<uint32_t> px(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) px[y * w + x] = 0xFF000000u | (x < w / 2 ? c : ~c & 0xFFFFFF);
  return px;
}

// "" for success, else the line the player would print.
std::string failure(const sp::LoadResult& r) { return r ? "" : r.message(); }

int channelDiff(uint32_t a, uint32_t b) {
  int worst = 0;
  for (int shift : {0, 8, 16})
    worst = std::max(worst, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
  return worst;
}

class Containers : public testing::TestWithParam<const char*> {};

TEST_P(Containers, PicturesTimingAndSoundReadBack) {
  const fs::path dir = tempDir(std::string("enc") + GetParam());
  const fs::path file = dir / (std::string("out") + GetParam());
  constexpr int kW = 48, kH = 32, kFrames = 14;
  constexpr int64_t kSamples = kFrames * 44100 / 30;  // 20580: the sound of 14 frames at 30 fps
  video::Encoder enc;
  ASSERT_EQ(failure(enc.open(file.string(), kW, kH, {30, 1}, 44100, 2)), "");
  // A 441 Hz tone, handed over in uneven pieces as the player does.
  std::vector<int16_t> tone(static_cast<size_t>(kSamples) * 2);
  for (int64_t i = 0; i < kSamples; ++i)
    tone[2 * i] = tone[2 * i + 1] = static_cast<int16_t>(12000 * std::sin(2 * M_PI * 441.0 * i / 44100));
  size_t at = 0;
  for (int k = 0; k < kFrames; ++k) {
    const size_t upTo = static_cast<size_t>((k + 1) * 44100 / 30) * 2;
    ASSERT_EQ(failure(enc.addAudio(std::span<const int16_t>(tone).subspan(at, upTo - at))), "");
    at = upTo;
    // A padded pitch: rows are further apart than the width.
    std::vector<uint32_t> px = picture(k, kW, kH);
    std::vector<uint32_t> padded(static_cast<size_t>(kW + 8) * kH, 0xFFFF00FF);
    for (int y = 0; y < kH; ++y) std::copy_n(&px[y * kW], kW, &padded[y * (kW + 8)]);
    ASSERT_EQ(failure(enc.addFrame(reinterpret_cast<const uint8_t*>(padded.data()), (kW + 8) * 4)), "");
  }
  EXPECT_EQ(enc.framesWritten(), kFrames);
  EXPECT_EQ(enc.samplesWritten(), kSamples);
  ASSERT_EQ(failure(enc.close()), "");
  EXPECT_FALSE(enc.isOpen());

  if (std::string(GetParam()) != ".mkv") {
    // The index sits before the media data, so playing can start while the file still arrives.
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_NE(bytes.find("moov"), std::string::npos);
    EXPECT_LT(bytes.find("moov"), bytes.find("mdat"));
  }

  std::vector<int> all;
  for (int k = 0; k < kFrames; ++k) all.push_back(k);
  const videotest::Probe p = videotest::probe(file.string(), all);
  ASSERT_EQ(p.error, "");
  EXPECT_EQ(p.width, kW);
  EXPECT_EQ(p.height, kH);
  EXPECT_EQ(p.rateNum, 30);
  EXPECT_EQ(p.rateDen, 1);
  ASSERT_EQ(p.frameTimes.size(), static_cast<size_t>(kFrames));
  for (int k = 0; k < kFrames; ++k) {
    EXPECT_NEAR(p.frameTimes[k] - p.frameTimes[0], k / 30.0, 1e-3) << k;
    // Flat areas away from the colour edge survive within codec loss, in order.
    const std::vector<uint32_t> want = picture(k, kW, kH);
    const std::vector<uint32_t>& got = p.pictures.at(k);
    for (int x : {4, kW - 5}) EXPECT_LE(channelDiff(got[8 * kW + x], want[8 * kW + x] & 0xFFFFFF), 8) << k << " " << x;
  }
  EXPECT_NEAR(p.durationSeconds, kFrames / 30.0, 0.05);
  EXPECT_EQ(p.sampleRate, 44100);
  EXPECT_EQ(p.channels, 2);
  // MP4 and MOV record the encoder's 1024-sample lead and the true length,
  // though FFmpeg's reader keeps or drops the last AAC frame whole; Matroska
  // keeps the lead and the last frame's padding.
  const auto got = static_cast<int64_t>(p.left.size());
  if (std::string(GetParam()) == ".mkv") {
    EXPECT_GE(got, kSamples);
    EXPECT_LT(got, kSamples + 2048);
  } else {
    EXPECT_NEAR(static_cast<double>(got), static_cast<double>(kSamples), 1023.0);
  }
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Files, Containers, testing::Values(".mp4", ".mkv", ".mov", ".MP4"),
                         [](const auto& param) { return std::string(param.param + 1); });

TEST(Encoder, BadRequestsFailAndLeaveNoFile) {
  const fs::path dir = tempDir("bad");
  struct Case {
    std::string file;
    uint32_t w, h;
    video::Rational fps;
  };
  const Case cases[] = {
      {"a.avi", 64, 48, {60, 1}},    {"noext", 64, 48, {60, 1}},      {"a.mp4", 63, 48, {60, 1}},
      {"a.mp4", 64, 47, {60, 1}},    {"a.mp4", 0, 0, {60, 1}},        {"a.mp4", 64, 48, {0, 1}},
      {"a.mp4", 64, 48, {60, 0}},    {"a.mp4", 64, 48, {100000, 1}},  {"missing/a.mp4", 64, 48, {60, 1}},
      {"a.mkv/", 64, 48, {60, 1}},
  };
  for (const Case& c : cases) {
    video::Encoder enc;
    const sp::LoadResult error = enc.open((dir / c.file).string(), c.w, c.h, c.fps, 44100, 2);
    EXPECT_FALSE(error) << c.file;
    EXPECT_EQ(error.file, (dir / c.file).string());
    EXPECT_NE(error.reason, "") << c.file;
    EXPECT_EQ(error.reason.find('\n'), std::string::npos) << error.reason;
    EXPECT_FALSE(enc.isOpen());
    EXPECT_FALSE(enc.addFrame(nullptr, 0));
    EXPECT_EQ(failure(enc.close()), "");
  }
  EXPECT_TRUE(fs::is_empty(dir));
  fs::remove_all(dir);
}

// MP4 leaves out a track without samples, so the file holds no streams, but
// it is a whole file that readers open.
TEST(Encoder, AFileClosedBeforeAnyPictureIsStillAWholeFile) {
  const fs::path dir = tempDir("empty");
  {
    video::Encoder enc;
    ASSERT_EQ(failure(enc.open((dir / "a.mp4").string(), 32, 32, {60000, 1001}, 44100, 2)), "");
    // The destructor closes it.
  }
  const videotest::Probe p = videotest::probe((dir / "a.mp4").string());
  EXPECT_EQ(p.error, "no video stream");
  EXPECT_EQ(p.frameTimes.size(), 0u);
  fs::remove_all(dir);
}

// Writes fail on the encoder's own thread here (the file is /dev/full); the
// failure comes back from a later call instead of being lost, nothing hangs,
// and closing after it still returns.
TEST(Encoder, AWriteFailureComesBackFromALaterCall) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const fs::path dir = tempDir("full");
  fs::create_symlink("/dev/full", dir / "full.mkv");
  video::Encoder enc;
  ASSERT_EQ(failure(enc.open((dir / "full.mkv").string(), 256, 256, {60, 1}, 44100, 2)), "");
  {
    // Noise does not compress, so the writes soon pass the output buffer.
    std::vector<uint32_t> noise(256 * 256);
    uint32_t seed = 1;
    std::vector<int16_t> sound(735 * 2, 1000);
    sp::LoadResult error;
    for (int k = 0; k < 300 && error; ++k) {
      for (uint32_t& px : noise) px = seed = seed * 1664525u + 1013904223u;
      error = enc.addAudio(sound);
      if (error) error = enc.addFrame(reinterpret_cast<const uint8_t*>(noise.data()), 256 * 4);
    }
    const sp::LoadResult closed = enc.close();
    EXPECT_TRUE(!error || !closed);
    EXPECT_EQ((error ? closed : error).file, (dir / "full.mkv").string()) << failure(error) << failure(closed);
    if (!error) {
      EXPECT_FALSE(enc.addFrame(reinterpret_cast<const uint8_t*>(noise.data()), 256 * 4));  // closed now
    }
  }
  EXPECT_FALSE(enc.isOpen());
  fs::remove_all(dir);
}

}  // namespace
