#include "music/music_player.h"

#include <gtest/gtest.h>

#include "../audio/audio_fixtures.h"
#include "platform/audio/recorder.h"
#include "platform/files/files.h"

namespace {

using namespace audiotest;

// Runs the player the way the show does (load, start at a tick, switch) on a
// headless layer, recording what it plays to a WAV file as --audio-out does.
struct MusicPlayerTest : ::testing::Test {
  TempDir dir;
  std::unique_ptr<audio::System> sound = audio::create(audio::Output::Headless).system;
  sp::MusicPlayer player{*sound};

  void SetUp() override {
    std::filesystem::create_directories(dir.path / "Music");
    files::setDataRoot(dir.path.string());
  }
  void TearDown() override { files::setDataRoot(""); }
  std::string data(const std::string& name) const { return dir.file("Music/" + name); }

  // Plays the show from clock 0 for `ticks` in frames of 1/3 tick, calling
  // `atFrame(clock)` where the runner would act, and returns the recording.
  std::vector<int16_t> record(double ticks, const std::function<void(double)>& atFrame) {
    const std::string out = dir.file("out.wav");
    {
      audio::WavWriter wav;
      const sp::LoadResult opened = wav.open(out);
      EXPECT_TRUE(opened) << opened.message();
      audio::Recorder rec(*sound, wav);
      for (int frame = 0; frame / 3.0 <= ticks; ++frame) {
        const double clock = frame / 3.0;
        EXPECT_TRUE(rec.advanceTo(clock));
        atFrame(clock);
      }
      EXPECT_TRUE(rec.advanceTo(ticks));
    }
    SF_INFO info{};
    SNDFILE* sf = sf_open(out.c_str(), SFM_READ, &info);
    EXPECT_TRUE(sf);
    if (!sf) return {};
    EXPECT_EQ(info.samplerate, 44100);
    EXPECT_EQ(info.channels, 2);
    std::vector<int16_t> samples(static_cast<size_t>(info.frames) * 2);
    sf_readf_short(sf, samples.data(), info.frames);
    sf_close(sf);
    return samples;
  }
};

// The runner's music start with a start offset: the first frame is at show
// time `offset`, the music began at tick 0, so playFrom(offset).
TEST_F(MusicPlayerTest, StreamStartedLateStartsAtTheMatchingSecond) {
  ASSERT_TRUE(writeCountingWav(data("count.wav"), 44100, 4 * 44100));
  ASSERT_TRUE(player.loadStream("music\\COUNT.wav"));
  const auto out = record(2, [&](double clock) {
    if (clock == 0) {
      ASSERT_TRUE(player.playFrom(40));
      player.playing = true;
    }
  });
  ASSERT_EQ(out.size(), 2u * 4410);
  for (int64_t n = 0; n < 4410; ++n) ASSERT_EQ(out[static_cast<size_t>(n) * 2], static_cast<int16_t>((88200 + n) & 0x7fff));
}

TEST_F(MusicPlayerTest, Mp3AndHalfRateWavStartTwoSecondsIn) {
  const double hz = 1000;
  struct Case { std::string file; int format; int rate; };
  const std::vector<Case> cases = {
      {"song.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100},
      {"song.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    if (!writeSound(data(c.file), c.format, c.rate, 2, 4 * c.rate, sine(hz, c.rate))) {
      ADD_FAILURE() << "cannot write fixture";
      continue;
    }
    ASSERT_TRUE(player.loadStream("music\\" + c.file));
    // Music at tick 10, show started at tick 50: the first frame plays 40 ticks in.
    const auto out = record(3, [&](double clock) {
      if (clock == 0) player.playFrom(static_cast<int32_t>(clock + 50) - 10);
    });
    const Match m = bestLag(out, [&](int64_t n) { return 0.5 * std::sin(2 * kPi * hz * (2.0 + n / 44100.0)); },
                            500, 6615);
    EXPECT_EQ(m.lag, 0);
    EXPECT_LT(m.rms, 0.05);
  }
}

TEST_F(MusicPlayerTest, ModuleStartedLateStillStartsAtItsBeginning) {
  writeBytes(data("tune.mod"), makeMod(8));
  auto play = [&](int32_t late) {
    EXPECT_TRUE(player.loadModule("Music\\tune.MOD"));
    EXPECT_NE(player.moduleHandle(), 0u);
    return record(20, [&](double clock) {
      if (clock == 0) {
        EXPECT_TRUE(player.playFrom(late));
      }
    });
  };
  const auto onTime = play(0);
  const auto late = play(40);
  EXPECT_EQ(onTime, late);
  int peak = 0;
  for (int16_t v : onTime) peak = std::max(peak, std::abs(static_cast<int>(v)));
  EXPECT_GT(peak, 1000);
}

TEST_F(MusicPlayerTest, SwitchFreesTheOldPieceAndPlaysTheNewFromItsStart) {
  writeBytes(data("tune.mod"), makeMod(64));
  ASSERT_TRUE(writeCountingWav(data("next.wav"), 44100, 44100));
  // A module, then a switch to a stream at tick 2: the stream branch is
  // taken (the module handle was cleared) and only the stream is heard.
  ASSERT_TRUE(player.loadModule("music\\tune.mod"));
  const auto out = record(4, [&](double clock) {
    if (clock == 0) {
      EXPECT_TRUE(player.playFrom(0));
    }
    if (clock == 2) {
      player.freeAll();
      EXPECT_EQ(player.moduleHandle(), 0u);
      ASSERT_TRUE(player.loadStream("music\\next.wav"));
      EXPECT_EQ(player.moduleHandle(), 0u);
      EXPECT_NE(player.streamHandle(), 0u);
      EXPECT_TRUE(player.playFrom(0));
    }
  });
  ASSERT_EQ(out.size(), 2u * 4 * 2205);
  bool moduleHeard = false;
  for (size_t i = 0; i < 2 * 4410; ++i) moduleHeard |= out[i] != 0;
  EXPECT_TRUE(moduleHeard);
  for (int64_t n = 0; n < 4410; ++n) ASSERT_EQ(out[static_cast<size_t>(4410 + n) * 2], static_cast<int16_t>(n)) << n;
}

// A seek back before a music switch and forward past it again: rewind gives
// back the loaded piece, and the second switch takes the kept stream (the
// file is gone by then), from the position asked.
TEST_F(MusicPlayerTest, RewindAndASecondSwitchReadNoFile) {
  ASSERT_TRUE(writeCountingWav(data("first.wav"), 44100, 44100));
  ASSERT_TRUE(writeCountingWav(data("next.wav"), 44100, 44100));
  ASSERT_TRUE(player.loadStream("music\\first.wav"));
  const audio::Handle loaded = player.streamHandle();
  ASSERT_TRUE(player.switchTo("music\\next.wav"));
  const audio::Handle switched = player.streamHandle();
  EXPECT_NE(switched, loaded);
  player.rewind();
  EXPECT_EQ(player.streamHandle(), loaded);
  EXPECT_FALSE(player.playing);
  std::filesystem::remove(data("next.wav"));
  ASSERT_TRUE(player.switchTo("music\\next.wav"));
  EXPECT_EQ(player.streamHandle(), switched);
  const auto out = record(1, [&](double clock) {
    if (clock == 0) player.playFrom(2);
  });
  for (int64_t n = 0; n < 2205; ++n) ASSERT_EQ(out[static_cast<size_t>(n) * 2], static_cast<int16_t>(4410 + n)) << n;
}

// Author's mode: a module that follows positions starts at playFrom's
// place, not at its beginning.
TEST_F(MusicPlayerTest, AModuleThatFollowsPositionsStartsAtItsPlace) {
  writeBytes(data("tune.mod"), makeMod(8));
  ASSERT_TRUE(player.loadModule("music\\tune.mod"));
  player.setFollowsPosition(true);
  ASSERT_TRUE(player.playFrom(10));  // half a second into a 0.96 s song
  record(12, [](double) {});
  EXPECT_FALSE(sound->isActive(player.moduleHandle()));
  player.rewind();
  ASSERT_TRUE(player.playFrom(0));
  record(12, [](double) {});
  EXPECT_TRUE(sound->isActive(player.moduleHandle()));
}

TEST_F(MusicPlayerTest, ALaterLoadReplacesWhatAnyPlayerHeld) {
  writeBytes(data("tune.mod"), makeMod(64));
  ASSERT_TRUE(writeCountingWav(data("count.wav"), 44100, 44100));
  ASSERT_TRUE(player.loadModule("music\\tune.mod"));
  ASSERT_TRUE(player.loadStream("music\\count.wav"));  // second load, same player
  EXPECT_EQ(player.moduleHandle(), 0u);
  sp::MusicPlayer second(*sound);  // a second loadstream makes a new player
  ASSERT_TRUE(second.loadStream("music\\count.wav"));
  EXPECT_FALSE(player.playFrom(0) && sound->isActive(player.streamHandle()));
  const auto out = record(1, [&](double clock) {
    if (clock == 0) second.playFrom(1);
  });
  for (int64_t n = 0; n < 2205; ++n) ASSERT_EQ(out[static_cast<size_t>(n) * 2], static_cast<int16_t>(2205 + n));
}

TEST_F(MusicPlayerTest, BadFilesFailNamingTheFile) {
  writeBytes(data("empty.mp3"), {});
  writeBytes(data("noise.mp3"), garbage(50000));
  const auto mod = makeMod();
  writeBytes(data("cut.mod"), std::vector<uint8_t>(mod.begin(), mod.begin() + 300));
  struct Case { std::string file; bool module; std::string reason; };
  const std::vector<Case> cases = {
      {"missing.mp3", false, "file not found"},
      {"empty.mp3", false, "empty file"},
      {"noise.mp3", false, ""},
      {"noise.mp3", true, ""},
      {"cut.mod", true, ""},
      {"empty.mp3", true, "empty file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    sp::LoadResult r = c.module ? player.loadModule("music\\" + c.file) : player.loadStream("music\\" + c.file);
    EXPECT_FALSE(r);
    EXPECT_NE(r.file.find(c.file), std::string::npos) << r.message();
    EXPECT_FALSE(r.reason.empty());
    if (!c.reason.empty()) {
      EXPECT_EQ(r.reason, c.reason);
    }
    EXPECT_EQ(player.moduleHandle(), 0u);
    EXPECT_EQ(player.streamHandle(), 0u);
  }
}

// A layer that reports another library version.
struct OldLayer : audio::System {
  int alerts = 0;
  std::string caption, text;
  uint32_t version() const override { return 0x70000; }
  audio::LoadOutcome loadModule(std::vector<uint8_t>) override { return {0, "unexpected"}; }
  audio::LoadOutcome loadStream(std::vector<uint8_t>) override { return {0, "unexpected"}; }
  bool start() override { return false; }
  bool play(audio::Handle) override { return false; }
  bool setPosition(audio::Handle, int64_t) override { return false; }
  bool isActive(audio::Handle) const override { return false; }
  void freeAll() override {}
  bool free(audio::Handle) override { return false; }
  void alert(std::string_view c, std::string_view t) override {
    ++alerts;
    caption = c;
    text = t;
  }
  bool render(std::span<int16_t>) override { return false; }
  bool hasDevice() const override { return false; }
  audio::PlayedPosition playedPosition() const override { return {}; }
};

TEST(MusicPlayerVersion, WrongLibraryVersionShowsItsMessageOnceAndFails) {
  OldLayer old;
  sp::MusicPlayer p(old);
  sp::LoadResult r = p.loadStream("data\\music.mp3");
  EXPECT_FALSE(r);
  EXPECT_EQ(r.file, "data\\music.mp3");
  EXPECT_EQ(old.alerts, 1);
  EXPECT_EQ(old.caption, "Incorrect BASS.DLL");
  EXPECT_EQ(old.text, "BASS version 0.8 was not loaded");
}

}  // namespace
