// The player as a whole process: its command line, exit statuses and the
// frames it saves.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/image/image.h"
#include "support/bmp.h"
#include "support/player_run.h"
#include "support/scene_text.h"

namespace {

namespace fs = std::filesystem;

using sp::testing::PlayerRun;
using sp::testing::runPlayer;

bool decodePng(const fs::path& file, image::Image& out) {
  std::ifstream in(file, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  return static_cast<bool>(image::decode(bytes, file.string(), out));
}

class Player : public testing::Test {
 protected:
  void SetUp() override {
    std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');  // parameterised names
    dir_ = fs::temp_directory_path() / ("cli-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "data");
  }
  void TearDown() override { fs::remove_all(dir_); }
  void write(const std::string& rel, const std::string& text) { std::ofstream(dir_ / rel, std::ios::binary) << text; }
  fs::path dir_;
};

// Runs that draw, on one thread (every queued read done at once) and on three.
class PlayerThreads : public Player, public testing::WithParamInterface<int> {
 protected:
  std::string threads() const { return " --threads " + std::to_string(GetParam()); }
};

TEST_P(PlayerThreads, HeadlessRunSavesAShot) {
  write("show.txt", "exit 100\r\n");
  const PlayerRun r = runPlayer(
      dir_, "320 240 32 window 0 --headless --fixed-step 50 --frames 3 --shot 0:out.png --script show.txt" + threads());
  EXPECT_EQ(r.status, 0) << r.err;
  image::Image img;
  ASSERT_TRUE(decodePng(dir_ / "out.png", img));
  EXPECT_EQ(img.width, 320u);
  EXPECT_EQ(img.height, 240u);
}

TEST_F(Player, BadCommandLinesEndWithStatusTwoAndOneLine) {
  for (const char* args : {"--bogus", "--frames 0", "640 480 32 " /* + long word below */, "--shot nope"}) {
    std::string a = args;
    if (a == "640 480 32 ") a += std::string(300, 'w');
    const PlayerRun r = runPlayer(dir_, a);
    EXPECT_EQ(r.status, 2) << a;
    EXPECT_EQ(r.errLineCount(), 1) << r.err;
  }
}

// Argument vectors as a script or a fuzzer might pass them: any bytes, line
// ends inside values, numbers past every range, options cut short, --input
// files that are no key scripts. Each ends before anything is shown, with
// status 2 and one line that quotes what was wrong without its control
// characters.
TEST_F(Player, NastyArgumentVectorsEndWithStatusTwoAndOneLine) {
  write("escape.txt", "0 \x1b[2J\r\n");
  write("nul.txt", std::string("0 Space\n1 Sp") + '\0' + "ace\n");
  write("mods.txt", "0 shift+ctrl+meta\r+Left\n");
  write("frame.txt", "18446744073709551616 Space\n");
  write("binary.txt", std::string("\xff\xfe") + '\0' + "\x01 \x7f\n");
  fs::create_directories(dir_ / "folder.txt");
  const std::vector<std::vector<std::string>> cases = {
      {"--clock", "audio\nsystem"},
      {"--bogus\n--help"},
      {"--\xff\xfe"},
      {"--", "640"},
      {"--=x"},
      {"--help=\n"},
      {"--shot", "1\n:x.png"},
      {"--shot", "nan:x.png"},
      {"--shot", "-0.0001:x.png"},
      {"--shot", "1:a.png", "--shot"},
      {"--fps", std::string(100000, '9'), "--record", "a.mp4"},
      {"--fps", "60\r", "--record", "a.mp4"},
      {"--threads", "-1"},
      {"--threads", "18446744073709551616"},
      {"--frames", "99999999999999999999999"},
      {"--frames", " 5"},
      {"--fixed-step", "nan"},
      {"--fixed-step", "inf"},
      {"--fixed-step", "1e400"},
      {"--fixed-step", "-0"},
      {"-1", "480"},
      {"640", "480", "32", std::string(256, 'w')},
      {"2147483647", "2147483647"},
      {"0", "0", "--headless"},
      {"--script", ""},
      {"--input"},
      {"--input="},
      {"--input", "missing.txt"},
      {"--input", "folder.txt"},
      {"--input", "escape.txt"},
      {"--input", "nul.txt"},
      {"--input", "mods.txt"},
      {"--input", "frame.txt"},
      {"--input", "binary.txt"},
      {"--input", "missing\nfile.txt"},
      {"--data", ".", "--audio-out", "no/such/folder/a.wav"},
      {"--author", "--record", "a.mp4"},
  };
  for (const std::vector<std::string>& args : cases) {
    std::string label;
    for (const std::string& a : args) label += "[" + a.substr(0, 40) + "]";
    sp::testing::PlayerProcess player(dir_, args);
    const PlayerRun r = player.wait();
    EXPECT_FALSE(r.signalled) << label;
    EXPECT_EQ(r.status, 2) << label;
    EXPECT_EQ(r.errLineCount(), 1) << label << r.err;
    EXPECT_EQ(r.err.find('\r'), std::string::npos) << label;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << label;
  }
}

TEST_F(Player, HelpEndsWithStatusZero) { EXPECT_EQ(runPlayer(dir_, "--help").status, 0); }

// The player's own environment lacks DISPLAY, whatever the test's has.
TEST_F(Player, NoDisplayIsOneLineAndStatusOne) {
  const PlayerRun r = runPlayer(dir_, "320 240 32 window --frames 1 --script none.txt", "env -u DISPLAY");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.errLineCount(), 1) << r.err;
  EXPECT_NE(r.err.find("none.txt"), std::string::npos) << r.err;
  const PlayerRun w = runPlayer(dir_, "320 240 32 window --frames 1", "env -u DISPLAY");
  EXPECT_EQ(w.status, 1);
  EXPECT_NE(w.err.find("--headless"), std::string::npos) << w.err;
}

// An output that cannot be written is one line naming its file once, then
// why; a bad path on the command line is status 2, a frame that cannot be
// saved while playing is status 1.
TEST_F(Player, UnwritableOutputsNameTheirFileOnce) {
  write("show.txt", "exit 100\r\n");
  const struct {
    const char* args;
    int status;
    const char* line;  // the start of the one line on stderr
  } cases[] = {
      {"--audio-out missing/a.wav", 2, "showplayer: --audio-out missing/a.wav: cannot write"},
      {"--record missing/a.mp4", 2, "showplayer: --record missing/a.mp4: cannot write"},
      {"--shot 0:missing/a.png", 1, "showplayer: missing/a.png: cannot write"},
  };
  for (const auto& c : cases) {
    const PlayerRun r = runPlayer(dir_, std::string("64 48 32 window --headless --frames 2 --script show.txt ") + c.args);
    EXPECT_EQ(r.status, c.status) << c.args;
    ASSERT_EQ(r.errLineCount(), 1) << r.err;
    EXPECT_EQ(r.err.rfind(c.line, 0), 0u) << r.err;
    EXPECT_EQ(r.err.find("missing/a."), r.err.rfind("missing/a.")) << r.err;
  }
}

TEST_P(PlayerThreads, FailedLoadNamesTheFile) {
  write("show.txt", "loadpic a data\\missing.png\r\n");
  const PlayerRun r = runPlayer(dir_, "--headless --frames 1 --script show.txt" + threads());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("missing.png"), std::string::npos) << r.err;
}

// A script with picture layers, a text and a fade, checked on the saved frames.
TEST_P(PlayerThreads, ScriptLayersTextAndFadeOnPixels) {
  // 16 x 16 pictures: red; a font whose one glyph is white.
  write("data/red.bmp", sp::testing::bmp24(16, 16, 0xFF0000));
  write("data/white.bmp", sp::testing::bmp24(16, 16, 0xFFFFFF));
  write("data/font.map", "w 16 h 16 g 16\nX 0 0 16\n");
  write("data/empty.lws", sp::testing::sceneText());
  write("show.txt",
        "loadscene s data\\empty.lws\r\nloadpic red data\\red.bmp\r\nloadpic white data\\white.bmp\r\n"
        "loadkeymap font data\\font.map\r\nsetfont font white\r\n"
        "playscene s 0 1.0\r\n"
        "showpic red 0 100 0.5 0.5 1.0 1.0 1.0\r\n"
        "showtext \"X\" font 0 100 0.0 0.0 0.25 1.0\r\n"
        "fadeto 0x000000 20 40\r\n"
        "exit 60\r\n");
  const PlayerRun r = runPlayer(dir_,
                          "--script show.txt --headless --fixed-step 50 --shot 10:a.png --shot 30:b.png "
                          "--shot 45:c.png 320 240 32 window" + threads());
  ASSERT_EQ(r.status, 0) << r.err;
  image::Image a, b, c;
  ASSERT_TRUE(decodePng(dir_ / "a.png", a));
  ASSERT_TRUE(decodePng(dir_ / "b.png", b));
  ASSERT_TRUE(decodePng(dir_ / "c.png", c));
  auto px = [](const image::Image& i, int x, int y) { return i.pixels[y * i.width + x] & 0xFFFFFF; };
  // The text glyph: 0.25 of the height high, 0.25 * 0.75 of the width wide, white.
  EXPECT_EQ(px(a, 10, 10), 0xFFFFFFu);
  EXPECT_EQ(px(a, 100, 100), 0xFF0000u);
  // Half way through the fade: vertex alpha 128 of black over red.
  EXPECT_NEAR(static_cast<int>(px(b, 100, 100) >> 16), 127, 1);
  // After its end a fadeto holds its colour.
  EXPECT_EQ(px(c, 100, 100), 0u);
}

// Files named by options are paths from the working directory; --data only
// roots the show's own paths. The show is in sub/, run from its parent. A
// broken sub/keys.txt fails the run if --input were read from --data.
TEST_F(Player, FileArgumentsAreReadFromTheWorkingDirectory) {
  fs::create_directories(dir_ / "sub" / "data");
  write("sub/data/red.bmp", sp::testing::bmp24(8, 8, 0xFF0000));
  write("sub/show.txt", "loadpic red data\\red.bmp\r\nshowpic red 0 100 0.5 0.5 1.0 1.0 1.0\r\nexit 100\r\n");
  write("keys.txt", "2 Escape\n");
  write("sub/keys.txt", "not a key\n");
  const struct {
    const char* args;
    const char* made;    // the file the run writes in the working directory; "" for none
    const char* notice;  // what the one warning line names; "" for no line
  } cases[] = {
      {"--script sub/show.txt --shot 0:out.png", "out.png", ""},
      {"--script sub/show.txt --audio-out out.wav", "out.wav", ""},
      {"--script sub/show.txt --record out.mp4", "out.mp4", ""},
      {"--script sub/show.txt --input keys.txt", "", ""},
      {"--script show.txt", "", "sub/show.txt"},  // as older command lines named it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const PlayerRun r = runPlayer(dir_, std::string("64 48 32 window --headless --frames 3 --data sub ") + c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    if (*c.notice) {
      ASSERT_EQ(r.errLineCount(), 1) << r.err;
      EXPECT_EQ(r.err.rfind("showplayer: warning: --script show.txt ", 0), 0u) << r.err;
      EXPECT_NE(r.err.find(c.notice), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.err, "");
    }
    if (*c.made) {
      EXPECT_TRUE(fs::is_regular_file(dir_ / c.made));
      EXPECT_FALSE(fs::exists(dir_ / "sub" / c.made));
    }
  }
  // A script in the working directory is taken before the --data folder's.
  write("show.txt", "exit 100\r\n");
  const PlayerRun r = runPlayer(dir_, "64 48 32 window --headless --frames 3 --data sub --script show.txt");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(Threads, PlayerThreads, testing::Values(1, 3));

}  // namespace
