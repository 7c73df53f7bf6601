/*
 * Plays short timelines on the software device and checks single frames by their pixels, by the
 * outcome runTimeline returns, or by the samples the sound output renders. Each test builds a
 * show, runs init, then calls runTimeline with a time in ticks; times may be skipped or go back,
 * as a frame follows from its time. The load helper puts a scene and a blue backdrop under the
 * lines of a test, so blue at a pixel means nothing covered it there.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "script/runner_local.h"
#include "script/show.h"
#include "show_fixture.h"

namespace sp {
namespace {

constexpr uint32_t kRed = 0xFF0000, kBlue = 0x0000FF;

class Runner : public testing::ShowFixture {
 protected:
  void SetUp() override {
    ShowFixture::SetUp();
    writeBmp("data/red.bmp", 8, 8, [](int, int) { return kRed; });
    writeBmp("data/blue.bmp", 8, 8, [](int, int) { return kBlue; });
    writeEmptyScene("data/empty.lws");
  }
  // Loads the show; every frame starts with the blue picture over the whole
  // screen so the pixels do not depend on what was drawn before.
  Show& load(const std::string& timeline) {
    // The test's lines are appended last, so their layers come after the blue one and cover it.
    // The scene starts at tick 0 because nothing is drawn before a first scene.
    Show& s = makeShow("loadscene sc data\\empty.lws\nloadpic red data\\red.bmp\nloadpic blue data\\blue.bmp\n"
                       "playscene sc 0 1.0\nshowpic blue 0 100000 0.5 0.5 1 1 1\n" +
                       timeline);
    const LoadResult r = init(s);
    // ASSERT_TRUE cannot be used here, as it returns without a value and this function returns a
    // reference.
    EXPECT_TRUE(r) << r.message();
    return s;
  }
  uint32_t centre() { return pixel(32, 24); }
};

TEST_F(Runner, LayerEndsAreInclusive) {
  Show& s = load("showpic red 10 11 0.5 0.5 1 1 0.7\n");
  const struct {
    double t;
    bool drawn;
  } cases[] = {{9.99, false}, {10, true}, {10.5, true}, {11, true}, {11.05, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(s.runTimeline(frame_, c.t), FrameOutcome::Continue);
    EXPECT_EQ(centre() != kBlue, c.drawn) << "t = " << c.t;
  }
  // 0.7 * 255 rounds to 179, which leaves 255 - 179 = 76 for the blue below. The + 127 rounds the
  // division to nearest, so the pixel is 0xB3004C.
  s.runTimeline(frame_, 10);
  // Opacity 0.7: vertex alpha 179 over blue.
  EXPECT_EQ(centre(), (179u * 255 / 255) << 16 | ((255u * 76 + 127) / 255));
}

TEST_F(Runner, LayerValuesAreInterpolated) {
  // Red moves from the left half to the right half between ticks 0 and 10.
  Show& s = load("showpic red 0 10 0.25 0.5 0.5 1 1 0.75 0.5 0.5 1 1\n");
  s.runTimeline(frame_, 0);
  EXPECT_EQ(pixel(10, 24), kRed);
  EXPECT_EQ(pixel(54, 24), kBlue);
  s.runTimeline(frame_, 10);
  EXPECT_EQ(pixel(10, 24), kBlue);
  EXPECT_EQ(pixel(54, 24), kRed);
  // Half way the centre is at 0.5 with width 0.5, so red covers columns 16 to 48 of 64: column 12
  // is still blue and column 32 is red.
  s.runTimeline(frame_, 5);
  EXPECT_EQ(pixel(12, 24), kBlue);
  EXPECT_EQ(pixel(32, 24), kRed);
}

// With start equal to end, the usual (t - start) / (end - start) would be 0 / 0. The start values
// must win, which puts red in the left half.
TEST_F(Runner, AnEventWhoseEndIsItsStartHoldsItsStartValues) {
  Show& s = load("showpic red 7 7 0.25 0.5 0.5 1 1 0.75 0.5 0.5 1 1\n");
  s.runTimeline(frame_, 7);
  EXPECT_EQ(pixel(10, 24), kRed);
  EXPECT_EQ(pixel(54, 24), kBlue);
}

TEST_F(Runner, RotationTurnsTheLayer) {
  // A thin horizontal red bar turned by 90 degrees becomes vertical.
  Show& s = load("showpic red 0 10 0.5 0.5 1 0.1 1\nrotatepic red 0 10 0.5 0.5 90 90\n");
  // Without the rotation both results would be swapped, since the flat bar reaches column 5 in the
  // middle row but not row 5.
  s.runTimeline(frame_, 5);
  EXPECT_EQ(pixel(32, 5), kRed);
  EXPECT_EQ(pixel(5, 24), kBlue);
}

// Tick 2500 belongs to both fades and the one that started later decides. After 2560 the screen is
// clear again: the older fadeto, which would hold black by itself, must not come back.
TEST_F(Runner, FadesRampHoldAndEnd) {
  Show& s = load("fadeto 0x000000 2480 2500\nfadefrom 0x000000 2500 2560\n");
  const struct {
    double t;
    uint32_t blue;
  } cases[] = {
      {2479, 255},
      {2490, 127},  // half way: transparency 127, vertex alpha 128 of black
      {2500, 0},    // the fadefrom starts at full colour
      {2530, 127},
      {2560, 255},  // an ended fadefrom draws nothing
      {9000, 255},
  };
  for (const auto& c : cases) {
    s.runTimeline(frame_, c.t);
    EXPECT_NEAR(static_cast<int>(centre() & 0xFF), static_cast<int>(c.blue), 1) << "t = " << c.t;
  }
}

// 480 ticks after its end the fade still covers half: 128 of red over 127 of blue.
TEST_F(Runner, FadetoHoldsItsColourAfterItsEnd) {
  Show& s = load("fadeto 0xFF0000 10 20 0.5\n");
  s.runTimeline(frame_, 500);
  EXPECT_NEAR(static_cast<int>(centre() >> 16), 128, 1);
  EXPECT_NEAR(static_cast<int>(centre() & 0xFF), 127, 1);
}

TEST_F(Runner, NothingIsDrawnBeforeTheFirstScene) {
  // Uses makeShow because load would start a scene at tick 0. At tick 50 the red layer is active
  // and the fadeto has ended on white, yet the cleared colour must survive.
  Show& s = makeShow("loadscene sc data\\empty.lws\nloadpic red data\\red.bmp\nplayscene sc 100 1.0\n"
                     "showpic red 0 1000 0.5 0.5 1 1 1\nfadeto 0xFFFFFF 0 10\n");
  ASSERT_TRUE(init(s));
  ctx_.device->Clear(0, nullptr, gfx::clear::kTarget, 0xFF123456, 1.0f, 0);
  s.runTimeline(frame_, 50);
  EXPECT_EQ(centre(), 0x123456u);
}

TEST_F(Runner, TellsWhichSceneItDrewAndItsFrame) {
  Show& s = makeShow("loadscene sc data\\empty.lws\nloadscene other data\\empty.lws\n"
                     "playscene sc 100 0.5 7\nplayscene other 200 1.0\n");
  ASSERT_TRUE(init(s));
  s.runTimeline(frame_, 50);
  EXPECT_EQ(s.lastScene(), nullptr);
  s.runTimeline(frame_, 150);
  ASSERT_NE(s.lastScene(), nullptr);
  EXPECT_EQ(s.lastScene()->name, "sc");
  // Start frame 7 plus (150 - 100) ticks at 0.5 frames each gives 32.
  EXPECT_DOUBLE_EQ(s.lastSceneFrame(), 32.0);
  s.runTimeline(frame_, 210);
  EXPECT_EQ(s.lastScene()->name, "other");
  EXPECT_DOUBLE_EQ(s.lastSceneFrame(), 10.0);
}

// The exit tick itself already ends the show; 14374.9 does not.
TEST_F(Runner, ExitEndsBeforeDrawing) {
  Show& s = load("exit 14375\n");
  EXPECT_EQ(s.runTimeline(frame_, 14374.9), FrameOutcome::Continue);
  EXPECT_EQ(s.runTimeline(frame_, 14375), FrameOutcome::Ended);
}

TEST_F(Runner, AMillionRepeatedEventsStillEndAtTheExitAfterThem) {
  Show& s = load("repeat 999999 1\nfadeto 0xFF0000 0 1 0.5\nendrepeat\nexit 2000000\n");
  // One original plus 999999 repeats.
  EXPECT_EQ(s.fadeEvents.count(), 1'000'000);
  EXPECT_EQ(s.runTimeline(frame_, 1999999), FrameOutcome::Continue);
  EXPECT_EQ(s.runTimeline(frame_, 2000000), FrameOutcome::Ended);
}

// Events are compared by address, so the two that start at 50 can be told apart. At 60 the first
// of them is the latest, and displaced is the event it took over from, the one at 0, not its twin.
// A start equal to the time counts as started, and before all starts there is no latest event.
TEST_F(Runner, LatestStartedPrefersTheFirstOfEqualStarts) {
  TypedEventList<FadeEvent> fades;
  for (int32_t start : {0, 50, 50, 80}) {
    auto f = std::make_unique<FadeEvent>();
    f->start = start;
    fades.append(std::move(f));
  }
  EXPECT_EQ(latestStarted(fades, 60.0).latest, fades.at(1));
  EXPECT_EQ(latestStarted(fades, 60.0).displaced, fades.at(0));
  EXPECT_EQ(latestStarted(fades, 80.0).latest, fades.at(3));
  EXPECT_EQ(latestStarted(fades, -1.0).latest, nullptr);
}

// A WAV whose left channel counts frames, so a pulled sample tells where the
// stream stands.
void writeCountingWav(const std::string& file, uint32_t frames) {
  std::ofstream out(file, std::ios::binary);
  auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("RIFF", 4);
  // The RIFF size leaves out its own 8 bytes: 44 bytes of header minus 8 is 36, plus 4 bytes for
  // each stereo frame.
  u32(36 + frames * 4);
  out.write("WAVEfmt ", 8);
  u32(16); u16(1); u16(2); u32(44100); u32(44100 * 4); u16(4); u16(16);
  out.write("data", 4);
  u32(frames * 4);
  std::vector<int16_t> samples(static_cast<size_t>(frames) * 2);
  for (uint32_t i = 0; i < frames; ++i) {
    // Wrapping at 30000 keeps the count within int16_t, whose largest value is 32767.
    samples[2 * i] = static_cast<int16_t>(i % 30000);
    samples[2 * i + 1] = 0;
  }
  out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
}

TEST_F(Runner, MusicStartsAtTheMatchingPlace) {
  // Written before load, since init opens the stream. 52 seconds leave room to start at 50.
  writeCountingWav(path("data/music.wav"), 44100 * 52);
  Show& s = load("loadstream data\\music.wav\nplaymusic 0\n");
  ASSERT_NE(s.music, nullptr);
  // Started 1000 ticks in (a start offset): the stream plays from 50 s.
  s.runTimeline(frame_, 1000.4);
  EXPECT_TRUE(s.music->playing);
  int16_t first[2] = {0, 0};
  ASSERT_TRUE(sound_->render(first));
  // A tick is 2205 frames, 1/20 s at 44100 Hz. The fraction of 1000.4 is dropped: 1000 * 2205 =
  // 2205000, which reads as 15000 after wrapping.
  EXPECT_EQ(first[0], static_cast<int16_t>((1000u * 2205u) % 30000u));
  s.runTimeline(frame_, 1001);  // started once only
  int16_t next[2] = {0, 0};
  ASSERT_TRUE(sound_->render(next));
  // The very next frame, 15001. A restart at tick 1001 would read 17205 instead.
  EXPECT_EQ(next[0], static_cast<int16_t>((1000u * 2205u + 1) % 30000u));
}

}  // namespace
}  // namespace sp
