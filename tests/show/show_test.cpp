// The built-in show end to end: its timeline against the schedule the show is
// meant to play, and the player headless on the generated data, one short run
// per checked tick (each run starts at its tick, so frames are independent).
#include <fcntl.h>
#include <png.h>
#include <sndfile.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "show_data.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string player(const std::string& args) { return std::string(SHOWPLAYER_BIN) + " " + args; }

// ---- the schedule ----

struct Listing {
  std::vector<std::string> scenes, fades, showpics, addpics, other;
  std::map<std::string, std::string> single;  // playmusic, exit
};

Listing parseListing(const std::string& text) {
  Listing l;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const std::string word = line.substr(0, line.find(' '));
    if (word == "playscene") l.scenes.push_back(line);
    else if (word == "fadeto" || word == "fadefrom") l.fades.push_back(line);
    else if (word == "showpic") l.showpics.push_back(line);
    else if (word == "addpic") l.addpics.push_back(line);
    else if (word == "playmusic" || word == "exit") l.single[word] = line;
    else l.other.push_back(line);
  }
  return l;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

std::string fade(bool from, int start, int end) {
  return std::string(from ? "fadefrom" : "fadeto") + " 0x000000 " + std::to_string(start) + " " +
         std::to_string(end) + " 1 " + (from ? "1" : "0");
}

std::string layer(const char* word, const std::string& picture, int start, int end, const char* values, int additive) {
  return std::string(word) + " " + picture + " " + std::to_string(start) + " " + std::to_string(end) + " " + values +
         " " + values + " " + std::to_string(additive);
}

TEST(BuiltInShow, TimelineIsTheShowsSchedule) {
  const RunResult r = run(player("--timeline"));
  ASSERT_EQ(r.status, 0);
  Listing got = parseListing(r.out);

  // Scenes, in the order they are written.
  struct Scene {
    const char* name;
    int start;
    const char* speed;
    int offset;
  };
  const std::vector<Scene> opening = {{"t1", 0, "0.35", 0},   {"t1b", 490, "0.9", 300}, {"t1", 600, "0.35", 183},
                                      {"t3", 900, "1.4", 350}, {"t2", 1000, "0.3", 0},   {"t4", 2500, "0.2", 0},
                                      {"t5", 4200, "0.2", 0},  {"t6", 5900, "0.4", 0},   {"t3", 6750, "0.3", 350},
                                      {"t2", 7600, "0.3", 0}};
  const std::vector<Scene> block = {{"t4", 8450, "0.2", 0},
                                    {"t5", 9300, "0.2", 0},
                                    {"t6", 10150, "0.4", 0},
                                    {"t3", 11000, "0.5", 230},
                                    {"t2", 11850, "0.3", 300}};
  std::vector<std::string> scenes;
  std::vector<int> changes;  // scene changes framed by fades
  auto add = [&](const Scene& s, int shift) {
    scenes.push_back(std::string("playscene ") + s.name + " " + std::to_string(s.start + shift) + " " + s.speed + " " +
                     std::to_string(s.offset));
    if (s.start + shift >= 2500) changes.push_back(s.start + shift);
  };
  for (const Scene& s : opening) add(s, 0);
  for (int k = 0; k <= 10; ++k)
    for (const Scene& s : block) add(s, k * 4250);
  EXPECT_EQ(got.scenes, scenes);

  std::vector<std::string> fades = {fade(true, 0, 60), fade(false, 14170, 14375)};
  for (int c : changes) {
    fades.push_back(fade(false, c - 20, c));
    fades.push_back(fade(true, c, c + 60));
  }
  EXPECT_EQ(sorted(got.fades), sorted(fades));

  const char* full = "0.5 0.5 1 1 1";
  std::vector<std::string> masks = {layer("showpic", "mask", 0, 24400, full, 0),
                                    layer("showpic", "mask3", 1205, 24400, full, 0)};
  for (int k = 0; k <= 240; ++k) {
    masks.push_back(layer("showpic", "mask2", 5 * k, 5 * k + 2, full, 0));
    masks.push_back(layer("showpic", "mask2b", 5 * k + 3, 5 * k + 5, full, 0));
  }
  EXPECT_EQ(sorted(got.showpics), sorted(masks));

  // Two blocks of the 25 pictures, read 1001 times each with periods 20 and
  // 25: every reading lays viri01..viri25 in order, full screen at 0.7
  // opacity, each for one or two ticks from a start inside its period.
  ASSERT_EQ(got.addpics.size(), 2u * 1001 * 25);
  ASSERT_FALSE(got.addpics.empty());
  EXPECT_EQ(got.addpics.front(), layer("addpic", "viri01", 0, 1, "0.5 0.5 1 1 0.7", 1));
  for (size_t i = 0; i < got.addpics.size(); ++i) {
    const size_t blockIndex = i / (1001 * 25), reading = (i / 25) % 1001, picture = i % 25;
    const int period = blockIndex == 0 ? 20 : 25;
    std::istringstream in(got.addpics[i]);
    std::string word, name, values;
    int start = 0, end = 0;
    in >> word >> name >> start >> end;
    std::getline(in, values);
    char expected[16];
    std::snprintf(expected, sizeof expected, "viri%02zu", picture + 1);
    const int first = static_cast<int>(reading) * period;
    ASSERT_EQ(name, expected) << got.addpics[i];
    ASSERT_TRUE(start >= first && start < first + period && end - start >= 1 && end - start <= 2) << got.addpics[i];
    ASSERT_EQ(values, " 0.5 0.5 1 1 0.7 0.5 0.5 1 1 0.7 1") << got.addpics[i];
  }

  EXPECT_EQ(got.single["playmusic"], "playmusic 0");
  EXPECT_EQ(got.single["exit"], "exit 14375");
  EXPECT_TRUE(got.other.empty()) << got.other.front();
}

// ---- frames ----

struct Frame {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  int max(int x0, int y0, int x1, int y1) const {  // brightest channel in [x0, x1) × [y0, y1)
    int m = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        for (int c = 0; c < 3; ++c) m = std::max<int>(m, rgb[(static_cast<size_t>(y) * width + x) * 3 + c]);
    return m;
  }
  double mean(int x0, int y0, int x1, int y1) const {
    double s = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        for (int c = 0; c < 3; ++c) s += rgb[(static_cast<size_t>(y) * width + x) * 3 + c];
    return s / (3.0 * (x1 - x0) * (y1 - y0));
  }
};

bool readPng(const std::string& path, Frame& f) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  f.width = static_cast<int>(image.width);
  f.height = static_cast<int>(image.height);
  f.rgb.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, f.rgb.data(), 0, nullptr) != 0;
}

constexpr int kWidth = 320, kHeight = 180;

class ShowFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("showplayer-frames-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Starts the show at `tick` and shoots the first frame.
  Frame shot(int tick) {
    const std::string file = (dir_ / ("tick-" + std::to_string(tick) + ".png")).string();
    const RunResult r = run(player(std::to_string(kWidth) + " " + std::to_string(kHeight) + " 32 window " +
                                   std::to_string(tick) + " --headless --data " + showData() +
                                   " --fixed-step 50 --frames 1 --shot " + std::to_string(tick) + ":" + file));
    Frame f;
    EXPECT_EQ(r.status, 0) << "tick " << tick;
    EXPECT_TRUE(readPng(file, f)) << "no shot at tick " << tick;
    return f;
  }

  fs::path dir_;
};

TEST_F(ShowFrames, GeneratedDataLoadsAndPlays) {
  const RunResult r = run(player("640 360 32 window --headless --data " + showData() + " --fixed-step 50 --frames 4"));
  EXPECT_EQ(r.status, 0);
}

TEST_F(ShowFrames, OpeningTickIsBlackUnderTheFade) {
  const Frame f = shot(0);
  ASSERT_EQ(f.width, kWidth);
  EXPECT_EQ(f.max(0, 0, kWidth, kHeight), 0);
}

TEST_F(ShowFrames, PictureLayersShowAfterTheOpeningFade) {
  // Film grain and dust are added all over the picture.
  const Frame f = shot(100);
  ASSERT_EQ(f.width, kWidth);
  EXPECT_GT(f.max(kWidth / 4, kHeight / 4, 3 * kWidth / 4, 3 * kHeight / 4), 40);
}

TEST_F(ShowFrames, WideFrameMaskCoversTopAndBottomAt1500) {
  const Frame f = shot(1500);
  ASSERT_EQ(f.width, kWidth);
  const int bar = kHeight / 10;  // the bars are 12 % of the height each
  EXPECT_LE(f.max(0, 0, kWidth, bar), 8);
  EXPECT_LE(f.max(0, kHeight - bar, kWidth, kHeight), 8);
  EXPECT_GT(f.max(0, kHeight / 4, kWidth, 3 * kHeight / 4), 40);
}

TEST_F(ShowFrames, FadeToBlackBeforeTheSceneChangeAt2500) {
  // At 2495 the fade (2480 to 2500) is three quarters on.
  const Frame before = shot(2470), during = shot(2495);
  ASSERT_EQ(during.width, kWidth);
  const int y0 = kHeight / 4, y1 = 3 * kHeight / 4;
  EXPECT_LT(during.mean(0, y0, kWidth, y1), 0.45 * before.mean(0, y0, kWidth, y1));
  EXPECT_LE(during.max(0, y0, kWidth, y1), 0.3 * 255 + 2);
}

TEST_F(ShowFrames, ClosingFadeIsAlmostBlack) {
  const Frame f = shot(14374);
  ASSERT_EQ(f.width, kWidth);
  EXPECT_LE(f.max(0, 0, kWidth, kHeight), 3);
}

TEST_F(ShowFrames, StartingAt14370EndsAtTheExitTick) {
  const std::string last = (dir_ / "last.png").string(), after = (dir_ / "after.png").string();
  const RunResult r = run(player("320 180 32 window 14370 --headless --data " + showData() +
                                 " --fixed-step 50 --frames 100 --shot 14374:" + last + " --shot 14376:" + after));
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(fs::exists(last));
  EXPECT_FALSE(fs::exists(after));  // the show has ended at 14375
}

// The show keeps its 4:3 shape on a wide output: a 1280 x 720 frame is the
// 960 x 720 frame of the same tick between black bars of 160 pixels, and
// --stretch draws over the whole width instead.
TEST_F(ShowFrames, WideOutputShowsTheFourByThreeFrameBetweenBlackBars) {
  constexpr int kTick = 300;
  auto frame = [&](const std::string& args, const std::string& name) {
    const std::string file = (dir_ / name).string();
    const RunResult r = run(player(args + " 32 window " + std::to_string(kTick) + " --headless --data " + showData() +
                                   " --fixed-step 50 --frames 1 --shot " + std::to_string(kTick) + ":" + file));
    Frame f;
    EXPECT_EQ(r.status, 0) << args;
    EXPECT_TRUE(readPng(file, f)) << args;
    return f;
  };
  const Frame wide = frame("1280 720", "wide.png"), narrow = frame("960 720", "narrow.png"),
              stretched = frame("1280 720 --stretch", "stretched.png");
  ASSERT_EQ(wide.width, 1280);
  ASSERT_EQ(wide.height, 720);
  ASSERT_EQ(narrow.width, 960);
  EXPECT_EQ(wide.max(0, 0, 160, 720), 0);
  EXPECT_EQ(wide.max(1120, 0, 1280, 720), 0);
  int rowsDiffering = 0;
  for (int y = 0; y < 720; ++y)
    rowsDiffering += !std::equal(narrow.rgb.begin() + y * 960 * 3, narrow.rgb.begin() + (y + 1) * 960 * 3,
                                 wide.rgb.begin() + (y * 1280 + 160) * 3);
  EXPECT_EQ(rowsDiffering, 0);
  ASSERT_EQ(stretched.width, 1280);
  EXPECT_GT(stretched.max(0, 0, 160, 720), 40);
  EXPECT_GT(stretched.max(1120, 0, 1280, 720), 40);
}

// Frames far apart in one run each (a step of 860 ticks a frame crosses
// picture layers, grain, masks, fades and five of the 3D scenes): drawn on
// three threads they must equal the single-threaded frames to the byte.
TEST_F(ShowFrames, ThreadsDrawTheSameFramesAsOne) {
  const int ticks[] = {300, 1160, 2020, 2880, 3740, 4600, 5460, 6320};
  auto frames = [&](int threads) {
    std::string shots;
    for (int t : ticks)
      shots += " --shot " + std::to_string(t) + ":" + (dir_ / (std::to_string(threads) + "-" + std::to_string(t) + ".png")).string();
    const RunResult r = run(player("640 360 32 window 300 --headless --data " + showData() + " --fixed-step 43000 --frames 8 --threads " +
                                   std::to_string(threads) + shots));
    EXPECT_EQ(r.status, 0) << threads << " threads";
    std::vector<Frame> out;
    for (int t : ticks) {
      Frame f;
      EXPECT_TRUE(readPng((dir_ / (std::to_string(threads) + "-" + std::to_string(t) + ".png")).string(), f)) << t;
      out.push_back(f);
    }
    return out;
  };
  const std::vector<Frame> one = frames(1), three = frames(3);
  for (size_t i = 0; i < one.size(); ++i) {
    ASSERT_EQ(one[i].width, 640) << ticks[i];
    EXPECT_GT(one[i].mean(0, 0, 640, 360), 2.0) << "tick " << ticks[i] << " is black";
    EXPECT_TRUE(one[i].rgb == three[i].rgb) << "tick " << ticks[i];
  }
}

TEST_F(ShowFrames, PlaysInAWindowUnderXvfb) {
  // A real window on a virtual display; without a sound device the player
  // warns and plays on silently.
  ASSERT_EQ(run("command -v xvfb-run").status, 0) << "xvfb-run is not installed (scripts/install-deps.sh installs it)";
  const std::string file = (dir_ / "window.png").string();
  // LeakSanitizer's exit-time tracer crashes under xvfb-run's process tree in
  // sanitizer builds; the headless runs above keep their leak checks.
  const RunResult r = run("ASAN_OPTIONS=detect_leaks=0 xvfb-run -a " + player("320 180 32 window 1500 --data " + showData() +
                                                  " --fixed-step 50 --frames 3 --shot 1502:" + file));
  EXPECT_EQ(r.status, 0);
  Frame f;
  ASSERT_TRUE(readPng(file, f));
  EXPECT_LE(f.max(0, 0, f.width, f.height / 10), 8);  // the wide-frame bars
}

// The show's music in the audio file is the MP3 from the start offset on:
// started at tick 200, the file's first second is the stream's 10 s to 11 s.
TEST_F(ShowFrames, AudioOutCarriesTheStreamFromTheStartOffset) {
  const std::string wav = (dir_ / "audio.wav").string();
  const RunResult r = run(player("160 90 32 window 200 --headless --data " + showData() +
                                 " --fixed-step 50 --frames 20 --audio-out " + wav));
  ASSERT_EQ(r.status, 0);
  SF_INFO outInfo{};
  SNDFILE* out = sf_open(wav.c_str(), SFM_READ, &outInfo);
  ASSERT_NE(out, nullptr);
  SF_INFO mp3Info{};
  SNDFILE* mp3 = sf_open((showData() + "/data/show.mp3").c_str(), SFM_READ, &mp3Info);
  ASSERT_NE(mp3, nullptr);
  ASSERT_EQ(mp3Info.samplerate, 44100);
  ASSERT_EQ(mp3Info.channels, 2);
  EXPECT_EQ(outInfo.frames, 20 * 2205);
  std::vector<short> got(static_cast<size_t>(outInfo.frames) * 2), want(got.size());
  sf_readf_short(out, got.data(), outInfo.frames);
  // Decoded straight from the start, as the player's exact seek must match.
  std::vector<short> skip(44100 * 2);
  for (int s = 0; s < 10; ++s) sf_readf_short(mp3, skip.data(), 44100);
  sf_readf_short(mp3, want.data(), outInfo.frames);
  sf_close(out);
  sf_close(mp3);
  long worst = 0, loud = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    worst = std::max(worst, std::labs(long{got[i]} - want[i]));
    loud = std::max(loud, std::labs(long{want[i]}));
  }
  EXPECT_GT(loud, 1000);   // the music is playing there
  EXPECT_LE(worst, 2);     // and the file carries it sample for sample
}

// ---- author's mode ----
// Keys come from --input; F12 saves frame-TICK.png in the working folder.

// Scenes cross-faded, a key switch, scenes drawn into pictures shown as
// layers (one only until tick 60, so its picture keeps what was drawn last),
// a music switch, a flare setting and a fade.
constexpr const char* kAuthorScript =
    "loadscene\tt1\tdata\\t1.lws\r\n"
    "loadscene\tt2\tdata\\t2.lws\r\n"
    "loadscene\tt3\tdata\\t3.lws\r\n"
    "loadkeys\tk3\tdata\\t3.lws\r\n"
    "createpic\tcanvas\r\n"
    "createpic\tcanvas2\r\n"
    "loadpic\tviri01\tdata\\viri01.jpg\r\n"
    "loadstream\tdata\\show.mp3\r\n"
    "playmusic\t0\r\n"
    "playscene\tt1\t0\t1.0\t0\r\n"
    "renderinpic\tt2\tcanvas\t0\t400\t1.0\t0\r\n"
    "showpic\tcanvas\t0\t400\t0.7 0.3 0.4 0.4 1.0\r\n"
    "renderinpic\tt3\tcanvas2\t0\t60\t1.0\t0\r\n"  // keeps its last picture from 60 on
    "showpic\tcanvas2\t0\t400\t0.25 0.7 0.3 0.3 1.0\r\n"
    "crossfade\tt2\t100\t160\t1.0\t0\r\n"
    "switchkeys\tk3\t200\r\n"
    "playscene\tt3\t250\t1.0\t0\r\n"
    "switchmusic\t300\tdata\\show.mp3\r\n"
    "crossfade\tt1\t320\t360\t0.5\t10\r\n"
    "addpic\tviri01\t0\t400\t0.5 0.5 1 1 0.3\r\n"
    "flaresize\tt1\t50\t2.0\r\n"
    "fadefrom\t0x000000\t0\t4\r\n"
    "exit\t400\r\n";

class AuthorMode : public ShowFrames {
 protected:
  std::string write(const std::string& name, const std::string& text) {
    const fs::path file = dir_ / name;
    std::ofstream(file, std::ios::binary) << text;
    return file.string();
  }
  // Runs the player in `folder` (made under the test's folder); true when it ended with status 0.
  bool play(const std::string& folder, const std::string& args) {
    fs::create_directories(dir_ / folder);
    return run("cd " + (dir_ / folder).string() + " && " + player(args + " --data " + showData())).status == 0;
  }
  bool author(const std::string& folder, const std::string& keys, int frames, const std::string& more = "") {
    return play(folder, "160 90 32 window --author --headless --fixed-step 50 --frames " + std::to_string(frames) +
                            " --script " + write("show.txt", kAuthorScript) + " --input " +
                            write(folder + "-keys.txt", keys) + more);
  }
  // The first frame of a fresh start at `start` whose show time reaches `tick`.
  Frame fresh(int start, int tick) { return fresh(start, std::vector<int>{tick}).front(); }
  // The frames a fresh start at `start` draws at each of `ticks` (ascending), from one run.
  std::vector<Frame> fresh(int start, const std::vector<int>& ticks) {
    std::string shots;
    for (int tick : ticks)
      shots += " --shot " + std::to_string(tick) + ":fresh-" + std::to_string(start) + "-" + std::to_string(tick) + ".png";
    EXPECT_TRUE(play("fresh", "160 90 32 window " + std::to_string(start) + " --headless --fixed-step 50 --frames " +
                                  std::to_string(ticks.back() - start + 1) + " --script " +
                                  write("show.txt", kAuthorScript) + shots));
    std::vector<Frame> frames;
    for (int tick : ticks) frames.push_back(load("fresh/fresh-" + std::to_string(start) + "-" + std::to_string(tick) + ".png"));
    return frames;
  }
  Frame load(const std::string& file) {
    Frame f;
    EXPECT_TRUE(readPng((dir_ / file).string(), f)) << file;
    return f;
  }
};

// Every seek, forward and back, across a cross-fade, a key switch, a scene
// drawn into a picture and a music switch, draws what a fresh start at its
// tick draws, on the frame of the seek and two frames on.
TEST_F(AuthorMode, SeekingDrawsTheFramesOfAFreshStart) {
  struct Seek {
    int frame;
    const char* key;
    int tick;  // where it lands
  };
  const Seek seeks[] = {
      {3, "shift+Right", 203},  // past the cross-fade and the key switch
      {6, "shift+Left", 6},     // back before all of it
      {9, "End", 200},          // exit 400 - 10 s
      {12, "PageDown", 250},    // the next playscene after 203
      {15, "PageDown", 300},    // the music switch
      {18, "Right", 323},       // into the second cross-fade
      {21, "shift+Left", 126},  // back into the first one
      {24, "Home", 0},
  };
  std::string keys;
  for (const Seek& s : seeks) {
    const std::string f = std::to_string(s.frame);
    keys += f + " " + s.key + "\n" + f + " F12\n" + std::to_string(s.frame + 2) + " F12\n";
  }
  ASSERT_TRUE(author("author", keys, 27));
  for (const Seek& s : seeks) {
    const std::vector<Frame> wanted = fresh(s.tick, {s.tick, s.tick + 2});
    for (int k : {0, 2}) {
      const Frame got = load("author/frame-" + std::to_string(s.tick + k) + ".png");
      const Frame& want = wanted[k / 2];
      ASSERT_EQ(got.width, 160);
      if (s.tick + k >= 4) {
        EXPECT_GT(want.mean(0, 0, 160, 90), 1.0) << s.tick + k << " is black";
      }
      EXPECT_TRUE(got.rgb == want.rgb) << s.key << " at frame " << s.frame << ": tick " << s.tick + k;
    }
  }
}

// A loop of ticks 100 to 105 plays twice the same: the first pass is a
// fresh start at 100, the second follows the jump back.
TEST_F(AuthorMode, ALoopPlaysItsRangeTheSameEachTime) {
  const std::string loop = "0 [\n5 ]\n5 L\n";
  std::string first = loop, second = loop;
  for (int f = 0; f < 6; ++f) {
    first += std::to_string(f) + " F12\n";
    second += std::to_string(f + 6) + " F12\n";
  }
  ASSERT_TRUE(author("first", first, 12, " 100"));
  ASSERT_TRUE(author("second", second, 12, " 100"));
  for (int t = 100; t <= 105; ++t) {
    const std::string name = "frame-" + std::to_string(t) + ".png";
    EXPECT_TRUE(load("first/" + name).rgb == load("second/" + name).rgb) << "tick " << t;
  }
}

// Space pauses on tick 3; '.' then draws tick 4 and no further; ',' goes
// back to 3 as a fresh start there draws it. At 2x a frame moves two ticks.
TEST_F(AuthorMode, PauseStepAndSpeed) {
  ASSERT_TRUE(author("pause", "3 Space\n4 F12\n6 .\n7 F12\n8 F12\n9 ,\n10 F12\n", 11));
  EXPECT_FALSE(fs::exists(dir_ / "pause" / "frame-5.png"));
  EXPECT_TRUE(load("pause/frame-4.png").rgb == fresh(0, 4).rgb);
  EXPECT_TRUE(load("pause/frame-3.png").rgb == fresh(3, 3).rgb);

  // Speed: from frame 2 on, two ticks a frame, so frame 7 shows tick 12.
  ASSERT_TRUE(author("speed", "2 =\n7 F12\n", 8));
  EXPECT_TRUE(fs::exists(dir_ / "speed" / "frame-12.png"));
}

// --audio-out in author's mode writes what is heard: a seek into the stream
// goes on from the sample of the new tick; while paused, silence; resumed,
// the stream from where the show stands; at 2x a stream is silent, and back
// at 1x it plays from where the show has got to.
TEST_F(AuthorMode, AudioFollowsSeeksAndPauses) {
  const std::string wav = (dir_ / "author.wav").string();
  ASSERT_TRUE(play("audio", "160 90 32 window --author --headless --fixed-step 50 --frames 40 --script " +
                                write("music.txt", "loadstream\tdata\\show.mp3\r\nplaymusic\t0\r\nexit\t1000\r\n") +
                                " --input " + write("audio-keys.txt", "10 shift+Right\n20 Space\n25 Space\n30 =\n35 0\n") +
                                " --audio-out " + wav));
  SF_INFO info{};
  SNDFILE* out = sf_open(wav.c_str(), SFM_READ, &info);
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(info.frames, 40 * 2205);
  std::vector<short> got(static_cast<size_t>(info.frames) * 2);
  sf_readf_short(out, got.data(), info.frames);
  sf_close(out);
  SF_INFO mp3Info{};
  SNDFILE* mp3 = sf_open((showData() + "/data/show.mp3").c_str(), SFM_READ, &mp3Info);
  ASSERT_NE(mp3, nullptr);
  std::vector<short> stream(static_cast<size_t>(241 * 2205) * 2);
  sf_readf_short(mp3, stream.data(), 241 * 2205);
  sf_close(mp3);
  // Output ticks [from, to) against stream ticks from `at` (-1: silence).
  const auto compare = [&](int from, int to, int at) {
    long worst = 0, loud = 0;
    for (size_t i = static_cast<size_t>(from) * 2205 * 2; i < static_cast<size_t>(to) * 2205 * 2; ++i) {
      const long want = at < 0 ? 0 : stream[i + (static_cast<size_t>(at) - from) * 2205 * 2];
      worst = std::max(worst, std::labs(got[i] - want));
      loud = std::max(loud, std::labs(want));
    }
    EXPECT_LE(worst, 2) << "output ticks " << from << " to " << to;
    if (at >= 200) {
      EXPECT_GT(loud, 1000) << "output ticks " << from << " to " << to;
    }
  };
  compare(0, 10, 0);
  compare(10, 20, 210);
  compare(20, 25, -1);
  compare(25, 30, 220);
  compare(30, 35, -1);
  compare(35, 40, 235);  // frames 30 to 34 drew 225, 227, ..., 233
}

}  // namespace
