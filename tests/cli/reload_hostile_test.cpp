// Author's mode against an editor that writes the show's files while it
// plays: truncated and half-written files, garbage, deletions, renames, R
// pressed every few frames. The player must play on, print only whole
// lines, and once the files are right again draw what a fresh start of them
// draws; and building the show five hundred times must cost no more memory
// than building it five times.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/bmp.h"
#include "support/player_run.h"
#include "support/scene_text.h"

namespace {

namespace fs = std::filesystem;
using sp::testing::PlayerProcess;
using sp::testing::PlayerRun;

std::string be16(uint32_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }
std::string be32(uint32_t v) { return be16(v >> 16) + be16(v & 0xFFFF); }
std::string chunk(const std::string& tag, const std::string& body) { return tag + be32(static_cast<uint32_t>(body.size())) + body; }

// A triangle in front of the camera.
std::string triangle() {
  const std::string one = be32(0x3F800000u), zero = be32(0);
  const std::string pnts = zero + zero + zero + one + zero + zero + zero + one + zero;
  const std::string surf = std::string("s\0", 2) + "COLR" + be16(4) + be32(0x40C08000u) + "FLAG" + be16(2) + be16(0);
  return chunk("FORM", "LWOB" + chunk("PNTS", pnts) + chunk("SRFS", std::string("s\0", 2)) +
                           chunk("POLS", be16(3) + be16(0) + be16(1) + be16(2) + be16(1)) + chunk("SURF", surf));
}

std::vector<std::string> split(const std::string& args) {
  std::vector<std::string> out;
  std::istringstream in(args);
  for (std::string a; in >> a;) out.push_back(a);
  return out;
}

class HostileEdits : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("reload-" + std::to_string(::getpid()) + "-" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "data");
    for (const auto& [name, bytes] : goodFiles()) write(name, bytes);
    write("show.txt", script("red"));
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::vector<std::pair<std::string, std::string>> goodFiles() {
    return {{"data/red.bmp", sp::testing::bmp24(16, 16, 0xFF0000)},
            {"data/green.bmp", sp::testing::bmp24(16, 16, 0x00FF00)},
            {"data/big.bmp", sp::testing::bmp24(512, 512, [](int x, int y) { return static_cast<uint32_t>(x * 977 + y); })},
            {"data/o.lwo", triangle()},
            {"data/s.lws", sp::testing::sceneText("LoadObject data\\o.lwo\nObjectMotion (unnamed)\n9\n1\n0 0 4 0 0 0 1 1 1\n"
                                                  "0 0 0 0 0\n")},
            {"data/k.txt", "width 16 height 16 height 8\na 0 0 8\nb 8 0 8\n"}};
  }
  static std::string script(const std::string& shown) {
    return "loadscene s data\\s.lws\r\nloadpic red data\\red.bmp\r\nloadpic green data\\green.bmp\r\n"
           "loadpic big data\\big.bmp\r\nloadkeymap k data\\k.txt\r\nsetfont k red\r\nplayscene s 0 1.0\r\n"
           "showpic big 0 100000 0.2 0.2 0.2 0.2 1.0\r\nshowpic " + shown +
           " 0 100000 0.6 0.6 0.5 0.5 1.0\r\nshowtext \"ab\" k 0 100000 0.1 0.8 0.1 1.0\r\n";
  }
  void write(const std::string& rel, const std::string& bytes) {
    std::ofstream(dir_ / rel, std::ios::binary | std::ios::trunc) << bytes;
  }
  std::set<std::string> frames() const {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path().filename().string().rfind("frame-", 0) == 0) out.insert(e.path().filename().string());
    return out;
  }
  std::string bytes(const std::string& rel) const {
    std::ifstream in(dir_ / rel, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  fs::path dir_;
};

// One edit an editor (or an author) might leave on disk for a moment.
void hostileEdit(std::mt19937& rng, const fs::path& dir, const std::vector<std::pair<std::string, std::string>>& good,
                 const std::string& goodScript) {
  const auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  const auto& [name, content] = good[pick(good.size())];
  const fs::path file = dir / name;
  const auto put = [](const fs::path& f, const std::string& b) { std::ofstream(f, std::ios::binary | std::ios::trunc) << b; };
  std::string garbage(64 + pick(2000), '\0');
  for (char& c : garbage) c = static_cast<char>(rng());
  std::error_code ec;
  switch (pick(9)) {
    case 0: put(file, content.substr(0, pick(content.size() + 1))); break;
    case 1: put(file, garbage); break;
    case 2: fs::remove(file, ec); break;
    case 3: fs::rename(file, dir / (name + ".bak"), ec); break;
    case 4:  // saved by writing beside it and renaming over
      put(dir / (name + ".tmp"), content);
      fs::rename(dir / (name + ".tmp"), file, ec);
      break;
    case 5: put(dir / "show.txt", goodScript.substr(0, pick(goodScript.size() + 1))); break;
    case 6: put(dir / "show.txt", goodScript + "loadpic x data\\missing.bmp\r\n"); break;
    case 7: put(dir / "show.txt", garbage); break;
    default: {  // written in two halves, a moment apart
      const size_t half = pick(content.size() + 1);
      put(file, content.substr(0, half));
      std::this_thread::sleep_for(std::chrono::milliseconds(pick(15)));
      std::ofstream(file, std::ios::binary | std::ios::app) << content.substr(half);
      break;
    }
  }
}

TEST_F(HostileEdits, ThePlayerPlaysOnAndEndsOnTheFinalFiles) {
  // R every third frame, F12 every fiftieth; the run is ended by the test.
  std::string keys;
  for (int f = 1; f < 60000; ++f) {
    if (f % 3 == 0) keys += std::to_string(f) + " R\n";
    if (f % 50 == 0) keys += std::to_string(f) + " F12\n";
  }
  write("keys.txt", keys);
  PlayerProcess player(dir_, split("160 120 32 window --author --headless --fixed-step 50 --script show.txt "
                                   "--input keys.txt --frames 60000"));
  const auto waitForFrames = [&](const std::set<std::string>& before, size_t n) {
    for (int i = 0; i < 3000 && player.running(); ++i) {
      size_t fresh = 0;
      for (const std::string& f : frames()) fresh += before.count(f) == 0;
      if (fresh >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  };
  ASSERT_TRUE(waitForFrames({}, 1)) << "the show did not start";

  std::mt19937 rng(38);
  const std::string goodScript = script("red");
  for (int i = 0; i < 150 && player.running(); ++i) {
    hostileEdit(rng, dir_, goodFiles(), goodScript);
    std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 25));
  }
  ASSERT_TRUE(player.running()) << player.wait().err;

  // The final files: every data file right, the script showing green.
  for (const auto& [name, content] : goodFiles()) write(name, content);
  write("show.txt", script("green"));
  // The second frame saved after this has an R before it that read these
  // files; a third one means the second is written whole.
  const std::set<std::string> before = frames();
  ASSERT_TRUE(waitForFrames(before, 3)) << "the player stopped saving frames";
  std::set<std::string> after;
  for (const std::string& f : frames())
    if (!before.count(f)) after.insert(f);
  const PlayerRun r = player.wait(true);
  EXPECT_FALSE(r.status == 0 && !r.signalled) << "the player ended by itself: " << r.err;

  // Every line on stderr is one whole message of the player's.
  std::istringstream err(r.err);
  int failed = 0;
  for (std::string line; std::getline(err, line);) {
    EXPECT_EQ(line.rfind("showplayer: ", 0), 0u) << line;
    failed += line.find("(the show plays on as it was)") != std::string::npos;
  }
  EXPECT_GT(failed, 0) << "no reload failed: the edits were not seen";

  // Frames are saved in tick order, so the second new one is the second
  // smallest tick.
  std::vector<std::pair<int, std::string>> saved;
  for (const std::string& f : after) saved.emplace_back(std::stoi(f.substr(6)), f);
  std::sort(saved.begin(), saved.end());
  const auto& [tick, file] = saved[1];
  const std::string t = std::to_string(tick);
  ASSERT_EQ(sp::testing::runPlayer(dir_, "160 120 32 window " + t + " --headless --fixed-step 50 --frames 1 "
                                         "--script show.txt --shot " + t + ":fresh.png").status, 0);
  EXPECT_FALSE(bytes("fresh.png").empty());
  EXPECT_TRUE(bytes(file) == bytes("fresh.png")) << file << " is not what a fresh start draws";
}

// The sanitizers keep freed memory aside for a while, so a player built with
// them cannot show whether reloads give theirs back.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SHOWPLAYER_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SHOWPLAYER_SANITIZED 1
#endif
#endif

// A reload gives back all of the show it replaced. Once the reloads are
// over, the process holds what a run without them holds: within one show
// (measured as a second copy of the show's resources in one script), and
// to the system, not only to the C library's free lists. And five hundred
// reloads peak where five do: the peak of a reload is the new show built
// beside the playing one, which a reload that kept anything of the old
// show would add five hundred times over.
#ifndef SHOWPLAYER_SANITIZED
TEST_F(HostileEdits, FiveHundredReloadsGiveTheirMemoryBack) {
  const auto reloads = [&](int n) {
    std::string keys;
    for (int f = 0; f < n; ++f) keys += std::to_string(f) + " R\n";
    // A frame saved once the reloads are over marks where memory is read.
    keys += std::to_string(n + 5) + " F12\n";
    write("keys.txt", keys);
  };
  // The show's resources twice over: what holding a second show costs.
  std::string twice;
  std::istringstream lines(script("red"));
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("load", 0) == 0) twice += line.insert(line.find(' ', line.find(' ') + 1), "2") + "\n";
  write("twice.txt", twice + script("red"));
  struct Memory {
    long peakKiB = 0;
    long residentKiB = 0;  // the process's own pages (not its mapped files) after the last reload
  };
  const auto measure = [&](const std::string& scriptFile) {
    for (const std::string& f : frames()) fs::remove(dir_ / f);
    PlayerProcess player(dir_, split("160 120 32 window --author --headless --fixed-step 50 --frames 100000 "
                                     "--input keys.txt --script " + scriptFile));
    Memory m;
    for (int i = 0; i < 6000 && player.running() && frames().empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream status("/proc/" + std::to_string(player.pid()) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("RssAnon:", 0) == 0) m.residentKiB = std::stol(line.substr(8));
    EXPECT_FALSE(frames().empty()) << scriptFile << ": no frame saved; " << player.wait(true).err;
    player.wait(true);
    m.peakKiB = player.peakKiB();
    return m;
  };
  reloads(0);
  const Memory none = measure("show.txt");
  const Memory two = measure("twice.txt");
  const long show = two.residentKiB - none.residentKiB;
  const long showAtPeak = two.peakKiB - none.peakKiB;  // with what loading it takes for a while
  ASSERT_GT(show, 1024) << "a second copy of the show should hold its 512 x 512 picture";
  reloads(5);
  const Memory five = measure("show.txt");
  reloads(500);
  const Memory many = measure("show.txt");
  EXPECT_LE(many.residentKiB - none.residentKiB, show)
      << many.residentKiB << " KiB held after 500 reloads against " << none.residentKiB
      << " KiB without; a second show holds " << show << " KiB";
  EXPECT_LE(many.peakKiB - five.peakKiB, showAtPeak / 2)
      << "peak " << many.peakKiB << " KiB after 500 reloads against " << five.peakKiB << " KiB after 5";
}
#endif

}  // namespace
