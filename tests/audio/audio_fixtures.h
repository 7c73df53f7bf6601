// Sound files made by the tests themselves: WAV/MP3 through libsndfile and a
// tiny ProTracker module built byte by byte.
#pragma once

#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace audiotest {

inline constexpr double kPi = 3.14159265358979323846;

// A fresh folder under the system temp dir, removed again on destruction.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    static int counter = 0;
    path = std::filesystem::temp_directory_path() /
           ("sp-audio-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string file(const std::string& name) const { return (path / name).string(); }
};

inline void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Writes `frames` frames; sample(frame, channel) gives each value in -1..1.
// `format` is a full libsndfile format word. Returns false if libsndfile
// cannot write that format.
inline bool writeSound(const std::string& path, int format, int rate, int channels, int64_t frames,
                       const std::function<double(int64_t, int)>& sample) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* sf = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!sf) return false;
  std::vector<double> buf(static_cast<size_t>(frames * channels));
  for (int64_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) buf[static_cast<size_t>(i * channels + c)] = sample(i, c);
  const bool ok = sf_writef_double(sf, buf.data(), frames) == frames;
  return sf_close(sf) == 0 && ok;
}

// 16-bit WAV whose every frame is recognisable: left = frame & 0x7fff,
// right = -(frame >> 15).
inline bool writeCountingWav(const std::string& path, int rate, int64_t frames) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* sf = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!sf) return false;
  std::vector<int16_t> buf(static_cast<size_t>(frames) * 2);
  for (int64_t i = 0; i < frames; ++i) {
    buf[static_cast<size_t>(i) * 2] = static_cast<int16_t>(i & 0x7fff);
    buf[static_cast<size_t>(i) * 2 + 1] = static_cast<int16_t>(-(i >> 15));
  }
  const bool ok = sf_writef_short(sf, buf.data(), frames) == frames;
  return sf_close(sf) == 0 && ok;
}

// A sine of `hz` at amplitude `amp`, its phase 0 at the file's first frame.
inline std::function<double(int64_t, int)> sine(double hz, int rate, double amp = 0.5) {
  return [=](int64_t i, int) { return amp * std::sin(2 * kPi * hz * static_cast<double>(i) / rate); };
}

// A 4-channel ProTracker module ("M.K."): one pattern whose first row plays
// sample 1 (a square wave) at C-3 on channel 0, and a pattern break on row
// `rows` - 1, so the song lasts `rows` rows at speed 6 / 125 BPM (20 ms a
// tick, 0.12 s a row) and then ends.
inline std::vector<uint8_t> makeMod(int rows = 8) {
  std::vector<uint8_t> m;
  auto put = [&](std::initializer_list<int> bytes) {
    for (int b : bytes) m.push_back(static_cast<uint8_t>(b));
  };
  auto text = [&](const std::string& s, size_t len) {
    for (size_t i = 0; i < len; ++i) m.push_back(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
  };
  const int sampleWords = 2048;  // 4096 bytes
  text("sp test", 20);
  for (int s = 0; s < 31; ++s) {
    text(s == 0 ? "square" : "", 22);
    const int words = s == 0 ? sampleWords : 0;
    put({words >> 8, words & 0xff, 0, s == 0 ? 64 : 0, 0, 0, 0, 1});
  }
  put({1, 127});  // song length 1, restart byte
  for (int i = 0; i < 128; ++i) put({0});
  text("M.K.", 4);
  const int period = 214;  // C-3
  for (int row = 0; row < 64; ++row) {
    for (int ch = 0; ch < 4; ++ch) {
      if (row == 0 && ch == 0) put({(1 & 0xf0) | (period >> 8), period & 0xff, (1 & 0x0f) << 4, 0});
      else if (row == rows - 1 && ch == 1) put({0, 0, 0x0D, 0x00});  // pattern break
      else put({0, 0, 0, 0});
    }
  }
  for (int i = 0; i < sampleWords * 2; ++i) put({(i / 32) % 2 ? 0x60 : 0xA0});
  return m;
}

// The lag (in output frames) at which the left channel best matches
// expected(n) (-1..1), searched over [-maxLag, maxLag], and the RMS error there.
struct Match {
  int lag = 0;
  double rms = 1e9;
};
inline Match bestLag(const std::vector<int16_t>& out, const std::function<double(int64_t)>& expected,
              int64_t from, int64_t to, int maxLag = 40) {
  Match best;
  for (int lag = -maxLag; lag <= maxLag; ++lag) {
    double sum = 0;
    for (int64_t n = from; n < to; ++n) {
      const double d = out[static_cast<size_t>(n) * 2] / 32768.0 - expected(n + lag);
      sum += d * d;
    }
    const double rms = std::sqrt(sum / static_cast<double>(to - from));
    if (rms < best.rms) best = {lag, rms};
  }
  return best;
}

// Deterministic bytes that are no known format.
inline std::vector<uint8_t> garbage(size_t n) {
  std::vector<uint8_t> g(n);
  uint32_t x = 0x12345678u;
  for (auto& b : g) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(x >> 24);
  }
  return g;
}

}  // namespace audiotest
