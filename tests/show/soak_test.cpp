// The built-in show played three times over in one process, in author's mode
// with a loop over all of it: every pass draws the same frames at the same
// ticks as the first, plays the same sound, and takes no more memory once
// the first is done. Small frames and five ticks a frame keep a run short.
#include <sndfile.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/player_run.h"
#include "show_data.h"

namespace {

namespace fs = std::filesystem;
using sp::testing::PlayerProcess;
using sp::testing::PlayerRun;

constexpr int kTicksPerFrame = 5;        // --fixed-step 250
constexpr int kSamplesPerFrame = 11025;  // 250 ms at 44.1 kHz
constexpr int kPasses = 3;
// Memory a pass may add to the first one's peak: allocator noise, far below
// what a show holds.
constexpr long kSlackKiB = 3 * 1024;

std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

long peakSoFarKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

class Soak : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("showplayer-soak-" + std::to_string(::getpid()) + "-" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Loops ticks [0, loopEnd) kPasses times (loopEnd 0: the whole show, up to
  // its exit tick). `checked` ticks (multiples of kTicksPerFrame) are shot in
  // the first pass and saved with F12 in the last; the frame before the
  // first loop-back is saved too, so the test knows when the first pass is
  // over. Returns the player's run; firstPassKiB is the peak memory then.
  PlayerRun play(int loopEnd, const std::vector<int>& checked, const std::string& more, long& firstPassKiB) {
    // Paused, '.' moves past the clamp End has, so the loop can end on the
    // exit tick; with the loop on, reaching the exit jumps back instead of
    // ending the show.
    std::string keys = "0 Space\n";
    if (loopEnd == 0) {
      loopEnd = kExitTick;
      keys += "0 End\n";
      for (int t = kExitTick - 200; t < kExitTick; ++t) keys += "0 .\n";
    } else {
      for (int t = 0; t < loopEnd; t += 20) keys += "0 Right\n";
    }
    keys += "0 ]\n0 Home\n0 [\n0 L\n0 Space\n";
    // Playing past the loop's end jumps back, so its end tick is drawn too;
    // the exit tick never is.
    framesPerPass_ = loopEnd / kTicksPerFrame + (loopEnd < kExitTick ? 1 : 0);
    const int framesPerPass = framesPerPass_;
    keys += std::to_string(framesPerPass - 1) + " F12\n";
    std::string args = "160 120 32 window --author --headless --fixed-step 250 --data " + showData() +
                       " --input " + (dir_ / "keys.txt").string() + " --frames " + std::to_string(framesPerPass * kPasses) + more;
    for (int t : checked) {
      keys += std::to_string((kPasses - 1) * framesPerPass + t / kTicksPerFrame) + " F12\n";
      args += " --shot " + std::to_string(t) + ":first-" + std::to_string(t) + ".png";
    }
    std::ofstream(dir_ / "keys.txt") << keys;

    std::vector<std::string> argv;
    for (size_t at = 0, end; at < args.size(); at = end + 1) {
      end = args.find(' ', at);
      if (end == std::string::npos) end = args.size();
      argv.push_back(args.substr(at, end - at));
    }
    PlayerProcess player(dir_, argv);
    const fs::path marker = dir_ / ("frame-" + std::to_string((framesPerPass - 1) * kTicksPerFrame) + ".png");
    firstPassKiB = -1;
    while (player.running()) {
      if (firstPassKiB < 0 && fs::exists(marker)) firstPassKiB = peakSoFarKiB(player.pid());
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    PlayerRun run = player.wait();
    lastPeakKiB_ = player.peakKiB();
    return run;
  }

  void expectSameFrames(const std::vector<int>& checked) {
    for (int t : checked) {
      const std::string first = slurp(dir_ / ("first-" + std::to_string(t) + ".png"));
      const std::string last = slurp(dir_ / ("frame-" + std::to_string(t) + ".png"));
      ASSERT_FALSE(first.empty()) << "no frame of the first pass at tick " << t;
      EXPECT_TRUE(first == last) << "the last pass draws tick " << t << " otherwise";
    }
  }

  void expectNoGrowth(long firstPassKiB) {
    ASSERT_GT(firstPassKiB, 0) << "the first pass was not seen to end";
    EXPECT_LE(lastPeakKiB_, firstPassKiB + kSlackKiB) << "memory grew after the first pass";
  }

  static constexpr int kExitTick = 14375;
  fs::path dir_;
  long lastPeakKiB_ = 0;
  int framesPerPass_ = 0;
};

const std::vector<int> kWholeShowTicks = {200, 2600, 5000, 9300, 14200};

TEST_F(Soak, ThreePassesOfTheWholeShowDrawAlike) {
  long firstPass = 0;
  const PlayerRun r = play(0, kWholeShowTicks, " --threads 1", firstPass);
  ASSERT_EQ(r.status, 0) << r.err;
  expectSameFrames(kWholeShowTicks);
  expectNoGrowth(firstPass);
}

TEST_F(Soak, ThreePassesOnTwoThreadsDrawAlike) {
  long firstPass = 0;
  const PlayerRun r = play(0, kWholeShowTicks, " --threads 2", firstPass);
  ASSERT_EQ(r.status, 0) << r.err;
  expectSameFrames(kWholeShowTicks);
  expectNoGrowth(firstPass);
}

// The sound of the whole show would make a file of some 400 MB; its music
// (thirty seconds in the tests' data) lies in the first 800 ticks, which the
// loop spans here.
TEST_F(Soak, ThreePassesPlayTheSameSound) {
  constexpr int kLoopEnd = 800;
  long firstPass = 0;
  const PlayerRun r = play(kLoopEnd, {400}, " --audio-out sound.wav", firstPass);
  ASSERT_EQ(r.status, 0) << r.err;
  expectSameFrames({400});
  expectNoGrowth(firstPass);

  SF_INFO info{};
  SNDFILE* f = sf_open((dir_ / "sound.wav").c_str(), SFM_READ, &info);
  ASSERT_NE(f, nullptr);
  std::vector<int16_t> samples(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
  sf_readf_short(f, samples.data(), info.frames);
  sf_close(f);
  const size_t pass = static_cast<size_t>(framesPerPass_) * kSamplesPerFrame * static_cast<size_t>(info.channels);
  ASSERT_EQ(samples.size(), pass * kPasses);
  long loud = 0;
  for (size_t i = 0; i < pass; ++i) loud += std::abs(samples[i]) > 1000;
  EXPECT_GT(loud, 1000) << "the first pass is silent";
  for (int p = 1; p < kPasses; ++p) {
    size_t differ = 0, first = 0;
    for (size_t i = 0; i < pass; ++i) {
      if (samples[i] != samples[p * pass + i] && differ++ == 0) first = i;
    }
    EXPECT_EQ(differ, 0u) << "pass " << p + 1 << " differs from the first in " << differ << " samples, from "
                          << first / static_cast<size_t>(info.channels);
  }
}

}  // namespace
