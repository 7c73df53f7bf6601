// The player as a whole process: its command line, exit statuses and the
// frames it saves.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/image/image.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string err;
};

// Runs the player with args (a shell word list) in dir; stderr is kept.
Outcome runPlayer(const fs::path& dir, const std::string& args) {
  const fs::path errFile = dir / "stderr.txt";
  const std::string cmd = "cd '" + dir.string() + "' && '" SHOWPLAYER_BINARY "' " + args + " >/dev/null 2>'" +
                          errFile.string() + "' </dev/null";
  const int raw = std::system(cmd.c_str());
  Outcome r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::ifstream in(errFile);
  r.err.assign(std::istreambuf_iterator<char>(in), {});
  return r;
}

int lineCount(const std::string& s) {
  int n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

bool decodePng(const fs::path& file, image::Image& out) {
  std::ifstream in(file, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  return static_cast<bool>(image::decode(bytes, file.string(), out));
}

class Player : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("cli-" + std::to_string(::getpid()) + "-" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "data");
  }
  void TearDown() override { fs::remove_all(dir_); }
  void write(const std::string& rel, const std::string& text) { std::ofstream(dir_ / rel, std::ios::binary) << text; }
  fs::path dir_;
};

TEST_F(Player, HeadlessRunSavesAShot) {
  write("show.txt", "exit 100\r\n");
  const Outcome r = runPlayer(
      dir_, "320 240 32 window 0 --headless --fixed-step 50 --frames 3 --shot 0:out.png --script show.txt");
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
    const Outcome r = runPlayer(dir_, a);
    EXPECT_EQ(r.status, 2) << a;
    EXPECT_EQ(lineCount(r.err), 1) << r.err;
  }
}

TEST_F(Player, HelpEndsWithStatusZero) { EXPECT_EQ(runPlayer(dir_, "--help").status, 0); }

TEST_F(Player, NoDisplayIsOneLineAndStatusOne) {
  const Outcome r = runPlayer(dir_, "320 240 32 window --frames 1 --script none.txt");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(lineCount(r.err), 1) << r.err;
  EXPECT_NE(r.err.find("none.txt"), std::string::npos) << r.err;
  unsetenv("DISPLAY");
  const Outcome w = runPlayer(dir_, "320 240 32 window --frames 1");
  EXPECT_EQ(w.status, 1);
  EXPECT_NE(w.err.find("--headless"), std::string::npos) << w.err;
}

TEST_F(Player, FailedLoadNamesTheFile) {
  write("show.txt", "loadpic a data\\missing.png\r\n");
  const Outcome r = runPlayer(dir_, "--headless --frames 1 --script show.txt");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("missing.png"), std::string::npos) << r.err;
}

// A script with picture layers, a text and a fade, checked on the saved frames.
TEST_F(Player, ScriptLayersTextAndFadeOnPixels) {
  // 16 x 16 pictures as 24-bit BMPs: red; a font whose one glyph is white.
  auto bmp = [&](const std::string& rel, uint32_t colour) {
    std::string b = "BM";
    auto u16 = [&](uint32_t v) { b += static_cast<char>(v & 0xFF); b += static_cast<char>((v >> 8) & 0xFF); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
    u32(54 + 16 * 16 * 3); u32(0); u32(54); u32(40); u32(16); u32(16); u16(1); u16(24); u32(0);
    u32(16 * 16 * 3); u32(2835); u32(2835); u32(0); u32(0);
    for (int i = 0; i < 256; ++i) {
      b += static_cast<char>(colour & 0xFF);
      b += static_cast<char>((colour >> 8) & 0xFF);
      b += static_cast<char>((colour >> 16) & 0xFF);
    }
    write(rel, b);
  };
  bmp("data/red.bmp", 0xFF0000);
  bmp("data/white.bmp", 0xFFFFFF);
  write("data/font.map", "w 16 h 16 g 16\nX 0 0 16\n");
  write("data/empty.lws",
        "LWSC\n1\nLastFrame 60\nAmbientColor 255 255 255\nAmbIntensity 0\nAddLight\nLightName L\nShowLight 0 7\n"
        "LightMotion (unnamed)\n9\n1\n0 0 0 0 0 0 1 1 1\n0 0 0 0 0\nLightColor 255 255 255\nLgtIntensity 1\n"
        "LightType 1\nLightFalloff 0\nLensFlare 0\nShadowType 1\nShowCamera 1 2\nCameraMotion (unnamed)\n9\n1\n"
        "0 0 0 0 0 0 1 1 1\n0 0 0 0 0\nZoomFactor 3.2\nFogType 0\n");
  write("show.txt",
        "loadscene s data\\empty.lws\r\nloadpic red data\\red.bmp\r\nloadpic white data\\white.bmp\r\n"
        "loadkeymap font data\\font.map\r\nsetfont font white\r\n"
        "playscene s 0 1.0\r\n"
        "showpic red 0 100 0.5 0.5 1.0 1.0 1.0\r\n"
        "showtext \"X\" font 0 100 0.0 0.0 0.25 1.0\r\n"
        "fadeto 0x000000 20 40\r\n"
        "exit 60\r\n");
  const Outcome r = runPlayer(dir_,
                          "--script show.txt --headless --fixed-step 50 --shot 10:a.png --shot 30:b.png "
                          "--shot 45:c.png 320 240 32 window");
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

}  // namespace
