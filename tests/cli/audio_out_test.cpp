// --audio-out: the file holds exactly what the show played, lined up with
// the frame clock.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/player_run.h"

namespace {

namespace fs = std::filesystem;

// A piece silent but for a 1 kHz tone from 2.0 s to 3.0 s.
bool writePiece(const fs::path& file, int format, int rate) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 2;
  info.format = format;
  SNDFILE* f = sf_open(file.c_str(), SFM_WRITE, &info);
  if (!f) return false;
  std::vector<float> frames(static_cast<size_t>(rate) * 5 * 2, 0.0f);
  for (int i = 2 * rate; i < 3 * rate; ++i) {
    const float v = 0.5f * static_cast<float>(std::sin(2 * M_PI * 1000.0 * i / rate));
    frames[2 * i] = frames[2 * i + 1] = v;
  }
  const bool ok = sf_writef_float(f, frames.data(), rate * 5) == rate * 5;
  return sf_close(f) == 0 && ok;
}

std::vector<int16_t> readLeft(const fs::path& file, int& rate) {
  SF_INFO info{};
  SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
  if (!f) return {};
  rate = info.samplerate;
  std::vector<int16_t> all(static_cast<size_t>(info.frames) * info.channels);
  sf_readf_short(f, all.data(), info.frames);
  sf_close(f);
  std::vector<int16_t> left;
  for (size_t i = 0; i < all.size(); i += static_cast<size_t>(info.channels)) left.push_back(all[i]);
  return left;
}

// First and last output frame louder than a quarter of the tone.
std::pair<long, long> toneSpan(const std::vector<int16_t>& s) {
  long first = -1, last = -1;
  for (size_t i = 0; i < s.size(); ++i) {
    if (std::abs(s[i]) > 4000) {
      if (first < 0) first = static_cast<long>(i);
      last = static_cast<long>(i);
    }
  }
  return {first, last};
}

class AudioOut : public testing::TestWithParam<std::pair<const char*, int>> {};

TEST_P(AudioOut, StreamStartedFortyTicksLateStartsTwoSecondsIn) {
  const auto [name, rate] = GetParam();
  const fs::path dir = fs::temp_directory_path() / ("audio-out-" + std::to_string(::getpid()) + name);
  fs::remove_all(dir);
  fs::create_directories(dir / "data");
  const bool mp3 = std::string(name) == "mp3";
  const int format = mp3 ? (SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III) : (SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  ASSERT_TRUE(writePiece(dir / "data" / (std::string("piece.") + name), format, rate));
  // The music starts at tick 10; the show starts 50 ticks in, 40 past it.
  std::ofstream(dir / "show.txt") << "loadstream data\\piece." << name << "\r\nplaymusic 10\r\nexit 120\r\n";
  const sp::testing::PlayerRun r =
      sp::testing::runPlayer(dir, "64 48 32 window 50 --headless --fixed-step 50 --script show.txt --audio-out out.wav");
  ASSERT_EQ(r.status, 0) << r.err;
  int outRate = 0;
  const std::vector<int16_t> left = readLeft(dir / "out.wav", outRate);
  EXPECT_EQ(outRate, 44100);
  // The show ran from tick 50 to its exit at 120: 70 ticks of audio.
  EXPECT_EQ(left.size(), 70u * 2205u);
  // The tone (2.0 s to 3.0 s of the piece) plays from the first frame for one second.
  const auto [first, last] = toneSpan(left);
  EXPECT_LE(first, 40);
  EXPECT_NEAR(last, 44100, 60);
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Formats, AudioOut,
                         testing::Values(std::make_pair("wav", 22050), std::make_pair("mp3", 44100)),
                         [](const auto& param) { return std::string(param.param.first); });

}  // namespace
