// Seeking equals a fresh start. A seeded random walk of seeks over a show
// (forward and back, into and out of cross-fades, across key switches,
// renders into pictures, turning textures, music switches, scene loops)
// puts the show back to its start and plays a few frames from each seek;
// every frame, pixels and the music samples mixed with it, must equal the
// frame a show loaded afresh draws from the same tick. A value that playing
// changes and that the start state leaves out shows as a difference.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "output/vertex_batch.h"
#include "platform/audio/audio.h"
#include "platform/files/files.h"
#include "script/show.h"
#include "shell/device_setup.h"
#include "show_data.h"

namespace sp {
namespace {

constexpr int kWidth = 80, kHeight = 60;
constexpr size_t kMixFramesPerTick = audio::kRate / 20;

// Keeps the pixels of the last presented frame.
class LastFrame : public gfx::Presenter {
 public:
  void present(const gfx::Surface& back) override {
    pixels.clear();
    for (uint32_t y = 0; y < back.height(); ++y)
      for (uint32_t x = 0; x < back.width(); ++x) pixels.push_back(back.readArgb(x, y));
  }
  std::vector<uint32_t> pixels;
};

// One show on a headless device and sound layer of its own.
class Player {
 public:
  explicit Player(const std::string& script) {
    DeviceRequest r;
    r.screenWidth = kWidth;
    r.screenHeight = kHeight;
    r.fullScreen = false;
    r.settings.displayMode = {kWidth, kHeight, 60, gfx::Format::X8R8G8B8};
    ok_ = createDevice(r, &presented_, ctx_, triangles_, lines_) == gfx::kOk;
    sound_ = audio::create(audio::Output::Headless).system;
    frame_ = FrameContext{ctx_.device, &triangles_, &lines_, kWidth, kHeight, nullptr};
    if (!ok_) return;
    ShowSettings settings;
    settings.scriptText = script;
    settings.scriptName = "seek";
    settings.depthFormat = ctx_.depthFormat;
    settings.noProgressFrames = true;
    settings.musicFollowsTime = true;
    show_ = std::make_unique<Show>();
    loaded_ = loadShow(*show_, settings, frame_, *sound_);
    if (loaded_) show_->keepStartState(frame_);
  }
  ~Player() {
    show_.reset();
    releaseDevice(ctx_, triangles_, lines_);
  }

  const LoadResult& loaded() const { return loaded_; }
  Show& show() { return *show_; }

  // Draws and presents the frame for `tick`; its pixels and the music mixed
  // for one tick after it.
  struct Frame {
    std::vector<uint32_t> pixels;
    std::vector<int16_t> samples;
  };
  Frame draw(double tick) {
    Frame f;
    if (show_->runTimeline(frame_, tick) == FrameOutcome::Failed) ADD_FAILURE() << show_->failure().message();
    ctx_.device->Present(nullptr, nullptr, nullptr, nullptr);
    f.pixels = presented_.pixels;
    f.samples.resize(kMixFramesPerTick * 2);
    sound_->render(f.samples);
    return f;
  }

 private:
  bool ok_ = false;
  LastFrame presented_;
  DeviceContext ctx_;
  VertexBatch triangles_, lines_;
  std::unique_ptr<audio::System> sound_;
  FrameContext frame_;
  std::unique_ptr<Show> show_;
  LoadResult loaded_ = LoadResult::failure("seek", "no device");
};

struct Walk {
  const char* name;
  bool builtIn;              // the built-in script; else kEveryCommand
  std::vector<int> ticks;    // where the interesting things start and end
  int seeks;
  uint32_t seed;
};
void PrintTo(const Walk& w, std::ostream* os) { *os << w.name; }

// Every timeline command, over the built-in show's data and a few files of
// the test's own: a key set with more objects than the scene it is switched
// onto (carriers), a key switch inside a cross-fade, a scene rendered into a
// picture that is shown, a turning texture, flare settings, quoted and named
// texts, a music switch, a repeat block and a time offset.
const char* const kEveryCommand =
    "loadscene a data\\t1.lws\n"
    "loadscene b data\\t4.lws\n"
    "loadscene c data\\t2.lws\n"
    "loadkeys k data\\t5.lws\n"
    "loadkeys kb data\\t1b.lws\n"
    "loadpic p data\\viri01.jpg\n"
    "loadpic q data\\mask.jpg\n"
    "loadalpha q data\\mask_alpha.png\n"
    "loadpic fontpic data\\viri02.jpg\n"
    "createpic mirror\n"
    "loadkeymap font data\\font.map\n"
    "setfont font fontpic\n"
    "loadtext story data\\story.txt\n"
    "loadstream data\\show.mp3\n"
    "playmusic 10\n"
    "playscene a 0 0.5 0\n"
    "rottexture a Dunes 20 140 0 3 5\n"
    "hidetranspinfog a 15 0\n"
    "flaresize c 30 1.6\n"
    "slowflares c 30 1\n"
    "renderinpic c mirror 20 220 0.6 5\n"
    "showpic mirror 25 220 0.7 0.3 0.4 0.4 1 0.6 0.4 0.3 0.3 0.8\n"
    "crossfade b 60 90 0.5 10\n"
    "switchkeys k 70\n"
    "playscene c 120 0.4 0\n"
    "crossfade a 150 170 0.7 0\n"
    "switchkeys kb 160\n"
    "switchkeys k 200\n"
    "rotatepic p 40 160 0.5 0.5 0 360\n"
    "addpic p 40 160 0.5 0.5 0.5 0.5 1 0.5 0.5 0.8 0.8 0.5\n"
    "repeat 3 30\n"
    "showpic q 100 110 0.5 0.5 1 1 0.5\n"
    "endrepeat\n"
    "timeadd 5\n"
    "showtext \"ABBA\" font 45 150 0.1 0.1 0.05 1 0.2 0.2 0.08 1\n"
    "showtext story font 75 180 0.1 0.6 0.06 1\n"
    "switchmusic 125 data\\tone.wav\n"
    "timeadd -5\n"
    "fadeto 0x000000 180 190\n"
    "fadefrom 0x000000 190 200 0.8\n"
    "exit 260\n";

// A 16-bit stereo WAV at the output rate whose samples count up.
std::string countingWav(uint32_t frames) {
  std::string out;
  const auto u32 = [&](uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
  const auto u16 = [&](uint16_t v) { out.append(reinterpret_cast<const char*>(&v), 2); };
  out += "RIFF";
  u32(36 + frames * 4);
  out += "WAVEfmt ";
  u32(16), u16(1), u16(2), u32(44100), u32(44100 * 4), u16(4), u16(16);
  out += "data";
  u32(frames * 4);
  for (uint32_t i = 0; i < frames; ++i) u32((i * 7) % 20000 | ((i * 3) % 9000) << 16);
  return out;
}

class SeekWalk : public ::testing::TestWithParam<Walk> {
 protected:
  void SetUp() override {
    const fs::path generated = fs::path(showData()) / "data";
    dir_ = fs::temp_directory_path() / ("seek-test-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "data");
    for (const auto& entry : fs::directory_iterator(generated))
      fs::create_symlink(entry.path(), dir_ / "data" / entry.path().filename());
    std::ofstream(dir_ / "data" / "font.map", std::ios::binary) << "width 64 height 64 glyph 16\nA 0 0 16\nB 16 0 16\n"
                                                                   "C 32 0 12\n  48 0 8\n";
    std::ofstream(dir_ / "data" / "story.txt", std::ios::binary) << "CAB BAC";
    std::ofstream(dir_ / "data" / "tone.wav", std::ios::binary) << countingWav(44100 * 8);
    files::setDataRoot(dir_.string());
  }
  void TearDown() override {
    files::setDataRoot("");
    fs::remove_all(dir_);
  }

  fs::path dir_;
};

TEST_P(SeekWalk, EveryFrameAfterASeekIsAFreshStartsFrame) {
  const Walk& w = GetParam();
  const std::string script = w.builtIn ? std::string(builtInScript()) : std::string(kEveryCommand);
  Player walker(script);
  ASSERT_TRUE(walker.loaded()) << walker.loaded().message();
  for (const std::string& warning : walker.show().warnings) ADD_FAILURE() << warning;

  std::mt19937 random(w.seed);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
  for (int s = 0; s < w.seeks; ++s) {
    // Onto an interesting tick, a little before or after it, half a tick
    // sometimes; the walk goes forward and back as the picks fall.
    const double tick = w.ticks[static_cast<size_t>(pick(static_cast<int>(w.ticks.size())))] + pick(7) - 3 +
                        (pick(2) ? 0.5 : 0.0);
    const int frames = 2 + pick(3);
    walker.show().resetToStart();
    Player fresh(script);
    ASSERT_TRUE(fresh.loaded()) << fresh.loaded().message();
    for (int f = 0; f < frames; ++f) {
      const double t = tick + f * 1.5;
      const Player::Frame got = walker.draw(t);
      const Player::Frame want = fresh.draw(t);
      ASSERT_EQ(got.pixels, want.pixels) << "seek " << s << " to " << tick << ", frame at " << t;
      ASSERT_EQ(got.samples, want.samples) << "music, seek " << s << " to " << tick << ", frame at " << t;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shows, SeekWalk,
    ::testing::Values(
        // Scene changes, fades and the long repeat; past the 30 s of test music
        // too, and beyond a scene's last frame (its time wraps).
        Walk{"BuiltIn", true, {0, 60, 490, 600, 900, 1000, 2490, 2500, 5900, 14200}, 6, 20261218},
        Walk{"EveryCommand", false, {0, 20, 30, 45, 62, 70, 75, 88, 95, 125, 130, 152, 160, 168, 185, 200, 240}, 14,
             33}),
    [](const ::testing::TestParamInfo<Walk>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace sp
