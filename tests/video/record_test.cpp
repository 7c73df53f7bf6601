// --record as a whole process: a short test show made here is recorded and
// read back with FFmpeg; frames, rate, size, sound and pictures must match
// what the player draws and plays for the same ticks.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/image/image.h"
#include "probe.h"
#include "support/bmp.h"
#include "support/player_run.h"
#include "support/scene_text.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

using sp::testing::le16;
using sp::testing::le32;
using sp::testing::PlayerRun;

// The test piece: 3 s, silent but for a 1 kHz tone from 1.0 s to 2.0 s.
constexpr uint32_t kPieceFrames = 3 * 44100;
int16_t pieceSample(uint32_t frame) {
  const bool on = frame >= 44100 && frame < 2 * 44100;
  return static_cast<int16_t>(on ? 16000 * std::sin(2 * M_PI * 1000.0 * frame / 44100) : 0);
}

// The left channel of a 16-bit stereo WAV as the player writes it (a 44-byte
// header); empty when the file is not one.
std::vector<int16_t> readWavLeft(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  std::vector<int16_t> left;
  if (bytes.size() < 44 || std::string(bytes.begin(), bytes.begin() + 4) != "RIFF") return left;
  for (size_t i = 44; i + 4 <= bytes.size(); i += 4) left.push_back(static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8));
  return left;
}

std::vector<uint32_t> readPng(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  image::Image img;
  if (!image::decode(bytes, file.string(), img)) return {};
  for (uint32_t& p : img.pixels) p &= 0xFFFFFF;
  return img.pixels;
}

// Level of the left channel's loudest stretch start: the first sample above 0.25.
long firstLoud(const std::vector<float>& s) {
  for (size_t i = 0; i < s.size(); ++i)
    if (std::fabs(s[i]) > 0.25f) return static_cast<long>(i);
  return -1;
}

// The file says how many samples it holds, but FFmpeg's MP4 reader keeps or
// drops the last AAC frame (1024 samples) whole.
void expectSoundLength(const videotest::Probe& p, int64_t samples) {
  EXPECT_NEAR(static_cast<double>(p.left.size()), static_cast<double>(samples), 1023.0);
}

class Record : public testing::Test {
 protected:
  void SetUp() override {
    std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');  // parameterised names
    dir_ = fs::temp_directory_path() / ("record-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "data");
    // An empty scene (it clears to black), a 16 x 16 gradient picture and a
    // 3 s piece, silent but for a 1 kHz tone from 1.0 s to 2.0 s.
    write("data/empty.lws", sp::testing::sceneText());
    write("data/grad.bmp",
          sp::testing::bmp24(16, 16, [](int x, int y) { return static_cast<uint32_t>(x * 16 << 16 | y * 16 << 8 | 128); }));
    std::string wav = "RIFF" + le32(36 + kPieceFrames * 4) + "WAVEfmt " + le32(16) + le16(1) + le16(2) + le32(44100) +
                      le32(44100 * 4) + le16(4) + le16(16) + "data" + le32(kPieceFrames * 4);
    for (uint32_t i = 0; i < kPieceFrames; ++i) {
      const std::string sample = le16(static_cast<uint16_t>(pieceSample(i)));
      wav += sample + sample;
    }
    write("data/piece.wav", wav);
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write(const std::string& rel, const std::string& text) { std::ofstream(dir_ / rel, std::ios::binary) << text; }

  // Runs the player with args (a shell word list) in the test's folder.
  PlayerRun run(const std::string& args) { return sp::testing::runPlayer(dir_, args); }

  fs::path dir_;
};

// Recordings on one drawing thread (every queued read done at once) and on three.
class RecordThreads : public Record, public testing::WithParamInterface<int> {
 protected:
  std::string threads() const { return " --threads " + std::to_string(GetParam()); }
};

TEST_P(RecordThreads, FramesSoundAndPicturesMatchTheShow) {
  // At 30 fps frame n shows tick 2n/3: the exit at tick 40 ends it after 60
  // frames (2 s, 88200 samples). The music starts at tick 10 (frame 15), so
  // the piece's tone (1 s in) starts at output sample 22050 + 44100.
  write("show.txt",
        "loadscene s data\\empty.lws\r\nloadpic grad data\\grad.bmp\r\nloadstream data\\piece.wav\r\n"
        "playscene s 0 1.0\r\nshowpic grad 0 100 0.1 0.1 0.8 0.8 1.0\r\nfadeto 0xFFFFFF 20 40\r\n"
        "playmusic 10\r\nexit 40\r\n");
  const PlayerRun r = run("64 48 32 window --script show.txt --record out.mp4 --fps 30 --audio-out out.wav "
                        "--shot 20:a.png --shot 30:b.png" + threads());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");  // no progress line when stderr is not a terminal
  const videotest::Probe p = videotest::probe((dir_ / "out.mp4").string(), {30, 45});
  ASSERT_EQ(p.error, "");
  EXPECT_EQ(p.width, 64);
  EXPECT_EQ(p.height, 48);
  EXPECT_EQ(p.rateNum, 30);
  EXPECT_EQ(p.rateDen, 1);
  ASSERT_EQ(p.frameTimes.size(), 60u);
  EXPECT_NEAR(p.durationSeconds, 2.0, 0.03);
  EXPECT_EQ(p.sampleRate, 44100);
  EXPECT_EQ(p.channels, 2);
  expectSoundLength(p, 88200);
  EXPECT_NEAR(firstLoud(p.left), 66150, 1100);
  // The WAV written beside it holds the same sound, to the sample: silence,
  // then the piece from its start at output sample 22050.
  EXPECT_EQ(fs::file_size(dir_ / "out.wav"), 44u + 88200u * 4u);
  const std::vector<int16_t> wav = readWavLeft(dir_ / "out.wav");
  ASSERT_EQ(wav.size(), 88200u);
  for (uint32_t i = 0; i < wav.size(); ++i)
    ASSERT_EQ(wav[i], i < 22050 ? 0 : pieceSample(i - 22050)) << "sample " << i;

  // Frame 30 is tick 20, frame 45 tick 30 (the fade half way): each matches
  // its own shot within codec loss, and not the other's.
  const std::vector<uint32_t> a = readPng(dir_ / "a.png"), b = readPng(dir_ / "b.png");
  ASSERT_EQ(a.size(), 64u * 48u);
  EXPECT_GT(videotest::psnr(p.pictures.at(30), a), 35.0);
  EXPECT_GT(videotest::psnr(p.pictures.at(45), b), 35.0);
  EXPECT_LT(videotest::psnr(p.pictures.at(30), b), 25.0);
}

TEST_P(RecordThreads, PicturesBetweenBarsAreTheShotsBarsIncluded) {
  write("show.txt",
        "loadscene s data\\empty.lws\r\nloadpic grad data\\grad.bmp\r\nplayscene s 0 1.0\r\n"
        "showpic grad 0 100 0.1 0.1 0.8 0.8 1.0\r\nexit 10\r\n");
  // Bars left and right, top and bottom, and at an odd column (x = 3), where
  // a 2 x 2 chroma block straddles bar and picture.
  const struct {
    const char* size;
    uint32_t width;
    uint32_t bar;  // a pixel in a bar
  } cases[] = {{"80 48", 80, 80 * 20 + 2}, {"64 56", 64, 64 * 54 + 30}, {"70 48", 70, 70 * 30 + 68}};
  for (const auto& c : cases) {
    const PlayerRun r =
        run(std::string(c.size) + " 32 window --script show.txt --record out.mp4 --fps 20 --shot 5:a.png" + threads());
    ASSERT_EQ(r.status, 0) << c.size << ": " << r.err;
    const videotest::Probe p = videotest::probe((dir_ / "out.mp4").string(), {5});
    ASSERT_EQ(p.error, "") << c.size;
    EXPECT_EQ(p.width, static_cast<int>(c.width)) << c.size;
    const std::vector<uint32_t> shot = readPng(dir_ / "a.png");
    EXPECT_GT(videotest::psnr(p.pictures.at(5), shot), 35.0) << c.size;
    EXPECT_EQ(shot.at(c.bar), 0u) << c.size;
    const uint32_t bar = p.pictures.at(5).at(c.bar);
    for (int shift : {0, 8, 16}) EXPECT_LE(bar >> shift & 0xFF, 4u) << c.size << " " << std::hex << bar;
  }
}

TEST_P(RecordThreads, FractionalRateKeepsEveryFrameOnItsOwnTick) {
  // A white fade over ticks 333 to 334. At 60000/1001 fps, frames 998 to 1001
  // show ticks 332.999, 333.333, 333.667 and 334.000 (at a plain 60 fps they
  // would be one third of a tick earlier).
  write("show.txt", "loadscene s data\\empty.lws\r\nplayscene s 0 1.0\r\nfadeto 0xFFFFFF 333 334\r\n");
  const PlayerRun r = run("32 32 32 window --script show.txt --record out.mp4 --fps 60000/1001 --frames 1002" + threads());
  ASSERT_EQ(r.status, 0) << r.err;
  const videotest::Probe p = videotest::probe((dir_ / "out.mp4").string(), {998, 999, 1000, 1001});
  ASSERT_EQ(p.error, "");
  EXPECT_EQ(p.rateNum, 60000);
  EXPECT_EQ(p.rateDen, 1001);
  ASSERT_EQ(p.frameTimes.size(), 1002u);
  for (size_t n : {1u, 500u, 1001u}) EXPECT_NEAR(p.frameTimes[n] - p.frameTimes[0], n * 1001.0 / 60000.0, 1e-3) << n;
  const struct {
    int frame;
    int grey;
  } expected[] = {{998, 0}, {999, 85}, {1000, 170}, {1001, 255}};
  for (const auto& e : expected) {
    const uint32_t centre = p.pictures.at(e.frame)[16 * 32 + 16];
    EXPECT_NEAR(static_cast<int>(centre >> 8 & 0xFF), e.grey, 12) << e.frame;
  }
  expectSoundLength(p, 737234);  // floor(1002 * 44100 * 1001 / 60000)
}

TEST_F(Record, BadValuesEndWithStatusTwoBeforeAnythingIsDrawn) {
  write("show.txt", "exit 100\r\n");
  // Each way the player can refuse; the other malformed values are command
  // line table rows in the shell's tests.
  const char* cases[] = {
      "--record out.avi",       "--record out",      "--record missing/out.mp4",
      "--record out.mp4 --fps 0", "--record out.mp4 63",  // odd width
  };
  for (const char* c : cases) {
    std::string args = c;
    // An odd size replaces the width; the rest go after an even one.
    if (args.ends_with(" 63")) {
      args = "63 48 32 window --script show.txt --shot 0:shot.png " + args.substr(0, args.size() - 3);
    } else {
      args = "64 48 32 window --script show.txt --shot 0:shot.png " + args;
    }
    const PlayerRun r = run(args);
    EXPECT_EQ(r.status, 2) << c;
    EXPECT_EQ(r.errLineCount(), 1) << c << ": " << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "shot.png")) << c;
    for (const char* f : {"out.avi", "out", "out.mp4"}) EXPECT_FALSE(fs::exists(dir_ / f)) << c << " " << f;
  }
}

TEST_P(RecordThreads, AFailureMidwayStillLeavesAFinishedFile) {
  write("show.txt", "loadscene s data\\empty.lws\r\nplayscene s 0 1.0\r\nexit 100\r\n");
  // The shot at tick 5 cannot be written: the frame that shows it (frame 8,
  // tick 5.33) is the last in the file.
  const PlayerRun r = run("64 48 32 window --script show.txt --record out.mp4 --fps 30 --shot 5:missing/x.png" + threads());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.errLineCount(), 1) << r.err;
  const videotest::Probe p = videotest::probe((dir_ / "out.mp4").string());
  ASSERT_EQ(p.error, "");
  EXPECT_EQ(p.frameTimes.size(), 9u);
  expectSoundLength(p, 9 * 1470);
}

// The signal, and the drawing threads.
class RecordSignal : public Record, public testing::WithParamInterface<std::tuple<int, int>> {};

TEST_P(RecordSignal, EndsTheRecordingWithAFinishedFile) {
  // A show without an end; the shot at tick 10 says frames are being encoded.
  write("show.txt", "loadscene s data\\empty.lws\r\nplayscene s 0 1.0\r\n");
  const std::string dir = dir_.string();
  const fs::path mark = dir_ / "mark.png";
  std::vector<std::string> args = {SHOWPLAYER_BINARY, "64", "48", "32", "window", "--script", "show.txt",
                                   "--record", "out.mp4", "--shot", "10:mark.png",
                                   "--threads", std::to_string(std::get<1>(GetParam()))};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // Waits for the mark, giving up when the player ends or after a minute (a
  // safety net, not a measure).
  int raw = 0;
  bool ended = false;
  for (int i = 0; i < 600 && !fs::exists(mark) && !ended; ++i) {
    ended = ::waitpid(pid, &raw, WNOHANG) == pid;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_FALSE(ended) << "the player ended by itself";
  const bool marked = fs::exists(mark);
  ::kill(pid, marked ? std::get<0>(GetParam()) : SIGKILL);
  ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
  ASSERT_TRUE(marked);
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 0);
  const videotest::Probe p = videotest::probe((dir_ / "out.mp4").string());
  ASSERT_EQ(p.error, "");
  const size_t frames = p.frameTimes.size();
  EXPECT_GE(frames, 30u);
  expectSoundLength(p, static_cast<int64_t>(frames) * 735);
}

INSTANTIATE_TEST_SUITE_P(Threads, RecordThreads, testing::Values(1, 3));

INSTANTIATE_TEST_SUITE_P(Signals, RecordSignal, testing::Combine(testing::Values(SIGINT, SIGTERM), testing::Values(1, 3)),
                         [](const auto& param) {
                           return std::string(std::get<0>(param.param) == SIGINT ? "Int" : "Term") + "Threads" +
                                  std::to_string(std::get<1>(param.param));
                         });

}  // namespace
