// Author's mode builds the show again when its script changes, in real time
// (no fixed step): the player runs on its own thread of the test while the
// script is rewritten under it, and frames saved later show the edit, or, for
// a broken edit, the old show playing on. Its overlay never reaches a shot.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/image/image.h"
#include "support/bmp.h"
#include "support/player_run.h"
#include "support/scene_text.h"

namespace {

namespace fs = std::filesystem;
using sp::testing::PlayerRun;
using sp::testing::runPlayer;

// The shot at tick 0 tells the test the show is playing; the one at tick 120
// (six seconds of show time later) is long past any reload.
constexpr const char* kRun = "320 240 32 window --author --headless --script show.txt --shot 0:first.png "
                             "--shot 120:later.png";

std::string script(const std::string& shown, const std::string& greenFile = "data\\green.bmp") {
  return "loadscene s data\\empty.lws\r\nloadpic red data\\red.bmp\r\nloadpic green " + greenFile +
         "\r\nplayscene s 0 1.0\r\nshowpic " + shown + " 0 100000 0.5 0.5 1.0 1.0 1.0\r\nexit 140\r\n";
}

class AuthorMode : public testing::Test {
 protected:
  void SetUp() override {
    const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    dir_ = fs::temp_directory_path() / ("author-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "data");
    write("data/red.bmp", sp::testing::bmp24(16, 16, 0xFF0000));
    write("data/green.bmp", sp::testing::bmp24(16, 16, 0x00FF00));
    write("data/empty.lws", sp::testing::sceneText());
    write("show.txt", script("red"));
  }
  void TearDown() override { fs::remove_all(dir_); }
  void write(const std::string& rel, const std::string& text) { std::ofstream(dir_ / rel, std::ios::binary) << text; }

  // Plays the show, writing `edit` over the script once the first frame is
  // out; returns the run.
  PlayerRun playAndEdit(const std::string& edit) {
    PlayerRun run;
    std::thread player([&] { run = runPlayer(dir_, kRun); });
    for (int i = 0; i < 600 && !fs::exists(dir_ / "first.png"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    write("show.txt", edit);
    player.join();
    return run;
  }

  std::vector<uint8_t> bytes(const std::string& file) {
    std::ifstream in(dir_ / file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  uint32_t centre(const std::string& file) {
    const std::vector<uint8_t> bytes = this->bytes(file);
    image::Image picture;
    if (!image::decode(bytes, file, picture) || picture.width == 0) return 0xDEADBEEF;
    return picture.pixels[picture.height / 2 * picture.width + picture.width / 2] & 0xFFFFFF;
  }

  fs::path dir_;
};

TEST_F(AuthorMode, AnEditedScriptShowsOnTheNextFrames) {
  const PlayerRun r = playAndEdit(script("green"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(centre("first.png"), 0xFF0000u);
  EXPECT_EQ(centre("later.png"), 0x00FF00u) << r.err;
  EXPECT_EQ(r.err, "");
}

TEST_F(AuthorMode, ABrokenEditLeavesTheShowPlayingAndSaysWhy) {
  const PlayerRun r = playAndEdit(script("green", "data\\missing.bmp"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(centre("later.png"), 0xFF0000u);
  ASSERT_EQ(r.errLineCount(), 1) << r.err;
  EXPECT_NE(r.err.find("show.txt, line 3: data\\missing.bmp: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("(the show plays on as it was)"), std::string::npos) << r.err;
}

// The overlay goes on the window's frames only: a shot of author's mode is
// the same picture as a shot of a plain run.
TEST_F(AuthorMode, TheOverlayIsNeverInAShot) {
  const std::string run = "320 240 32 window --headless --fixed-step 50 --script show.txt --frames 12 ";
  ASSERT_EQ(runPlayer(dir_, run + "--author --shot 10:author.png").status, 0);
  ASSERT_EQ(runPlayer(dir_, run + "--shot 10:plain.png").status, 0);
  EXPECT_FALSE(bytes("plain.png").empty());
  EXPECT_EQ(bytes("author.png"), bytes("plain.png"));
}

}  // namespace
