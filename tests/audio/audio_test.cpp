/*
 * Checks the audio layer through audio::System, mostly headless, where the test pulls the mix
 * itself and can compare it sample by sample. The usual path is to load a sound made by the
 * fixtures, start the output, set a position, play, pull frames and free everything before the
 * next case. Counting WAVs make a wrong frame visible at once, sines and chirps serve the
 * resampled and compressed streams, and cut or damaged files go through both loaders. The last
 * tests open a device through SDL instead, where an audio thread pulls the mix and render() is
 * refused.
 */
#include "platform/audio/audio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "audio_fixtures.h"

namespace {

using namespace audiotest;

// Renders interleaved stereo, two samples a frame. The buffer starts out as 12345 so that samples
// render() left untouched fail a silence or value check instead of passing as zeros.
std::vector<int16_t> pull(audio::System& s, int64_t frames) {
  std::vector<int16_t> out(static_cast<size_t>(frames) * 2, 12345);
  EXPECT_TRUE(s.render(out));
  return out;
}

// `from` counts samples, not frames, so callers double a frame number. A start at or past the end
// counts as silent.
bool silent(const std::vector<int16_t>& v, size_t from = 0) {
  for (size_t i = from; i < v.size(); ++i)
    if (v[i] != 0) return false;
  return true;
}

// Each test gets its own folder and headless system, so no piece or handle carries over between
// tests.
struct AudioLayer : ::testing::Test {
  TempDir dir;
  std::unique_ptr<audio::System> sys = audio::create(audio::Output::Headless).system;

  // A failed load is recorded but does not stop the test; the handle is returned either way.
  audio::Handle stream(const std::string& path) {
    audio::LoadOutcome o = sys->loadStream(readBytes(path));
    EXPECT_TRUE(o.ok()) << o.reason;
    return o.handle;
  }
};

TEST_F(AudioLayer, HeadlessReportsVersionAndRendersSilenceWithoutDevice) {
  audio::Created c = audio::create(audio::Output::Headless);
  EXPECT_TRUE(c.warning.empty());
  EXPECT_EQ(c.system->version(), 0x80000u);
  EXPECT_FALSE(c.system->hasDevice());
  EXPECT_TRUE(silent(pull(*c.system, 100)));
  // Three samples are one and a half stereo frames, which render() must refuse.
  std::vector<int16_t> odd(3);
  EXPECT_FALSE(c.system->render(odd));
  // A tick is 1/20 s: 44100 / 20 = 2205 frames of 4 bytes each.
  EXPECT_EQ(audio::kBytesPerTick, 8820);
}

TEST_F(AudioLayer, StreamSeeksToTheExactFrameOfTheTick) {
  const std::string wav = dir.file("count.wav");
  ASSERT_TRUE(writeCountingWav(wav, 44100, 5 * 44100));
  // Tick 59 starts at frame 130095 and its 3000 frames cross 131072, where the right channel steps
  // from -3 to -4. Tick 79 starts at frame 174195, so left begins at 10355 and right at -5, and
  // the pull still ends inside the 220500 frames of the file.
  for (int64_t ticks : {0, 1, 40, 59, 79}) {
    SCOPED_TRACE(ticks);
    audio::Handle h = stream(wav);
    ASSERT_TRUE(sys->start());
    ASSERT_TRUE(sys->setPosition(h, ticks));
    ASSERT_TRUE(sys->play(h));
    const auto out = pull(*sys, 3000);
    for (int64_t n = 0; n < 3000; ++n) {
      const int64_t frame = ticks * 2205 + n;
      ASSERT_EQ(out[static_cast<size_t>(n) * 2], static_cast<int16_t>(frame & 0x7fff)) << n;
      ASSERT_EQ(out[static_cast<size_t>(n) * 2 + 1], static_cast<int16_t>(-(frame >> 15))) << n;
    }
    sys->freeAll();
  }
}

// Playing and starting are separate: a piece set to play waits, without losing frames, until the
// output starts.
TEST_F(AudioLayer, NothingAdvancesBeforeStartOrPlay) {
  const std::string wav = dir.file("count.wav");
  ASSERT_TRUE(writeCountingWav(wav, 44100, 44100));
  audio::Handle h = stream(wav);
  ASSERT_TRUE(sys->play(h));
  EXPECT_TRUE(silent(pull(*sys, 500)));  // output not started
  ASSERT_TRUE(sys->start());
  auto out = pull(*sys, 10);
  // Had the 500 silent frames consumed the stream, this would be 501.
  EXPECT_EQ(out[2], 1);  // second frame: the stream did not move while stopped
  audio::Handle other = stream(wav);
  EXPECT_FALSE(sys->isActive(other));
}

TEST_F(AudioLayer, StreamEndsInSilenceAndRejectsPositionsOutside) {
  const std::string wav = dir.file("short.wav");
  ASSERT_TRUE(writeSound(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 3000,
                         [](int64_t, int) { return 0.25; }));
  audio::Handle h = stream(wav);
  sys->start();
  EXPECT_FALSE(sys->setPosition(h, -1));
  EXPECT_FALSE(sys->setPosition(h, 2));  // frame 4410 is past the end
  // Multiplied by 2205 this tick overflows 64 bits, so the range check must not rest on a wrapped
  // product.
  EXPECT_FALSE(sys->setPosition(h, int64_t{1} << 60));
  sys->play(h);
  // After the refused positions the stream plays nothing, rather than falling back to its start.
  EXPECT_TRUE(silent(pull(*sys, 100)));
  EXPECT_FALSE(sys->isActive(h));

  // A valid position revives the stream without a second play().
  ASSERT_TRUE(sys->setPosition(h, 1));  // frame 2205: 795 frames left
  EXPECT_TRUE(sys->isActive(h));
  const auto out = pull(*sys, 1000);
  // The last frame held: 0.25 of full scale is 8192 in 16 bits. Silence must begin with the very
  // next frame.
  EXPECT_EQ(out[794 * 2], 8192);
  EXPECT_TRUE(silent(out, 795 * 2));
  EXPECT_FALSE(sys->isActive(h));
}

// A stream at another rate lands on ticks / 20 seconds of its own time, to
// the output sample, and mono reaches both channels.
TEST_F(AudioLayer, ResampledStreamLandsOnTheSecond) {
  struct Case { int rate; int channels; };
  for (Case c : {Case{22050, 2}, Case{22050, 1}, Case{48000, 2}, Case{11025, 1}}) {
    SCOPED_TRACE(c.rate);
    const std::string wav = dir.file("sine.wav");
    const double hz = 1000;
    ASSERT_TRUE(writeSound(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, c.rate, c.channels, 3 * c.rate,
                           sine(hz, c.rate)));
    audio::Handle h = stream(wav);
    sys->start();
    ASSERT_TRUE(sys->setPosition(h, 40));
    sys->play(h);
    const auto out = pull(*sys, 4410);
    // Tick 40 is 2.0 s into the file at whatever rate it was written. A 1000 Hz period is 44.1
    // output frames, longer than the 40 searched to either side, so a neighbouring period cannot
    // pass for the right one. The first 200 frames are left out of the match.
    const Match m = bestLag(out, [&](int64_t n) { return 0.5 * std::sin(2 * kPi * hz * (2.0 + n / 44100.0)); },
                            200, 4410);
    EXPECT_EQ(m.lag, 0);
    EXPECT_LT(m.rms, 0.01);
    // Holds for the stereo files too, since sine() gives both channels the same value.
    for (size_t i = 0; i < out.size(); i += 2) ASSERT_EQ(out[i], out[i + 1]);
    sys->freeAll();
  }
}

// Compressed streams: output after any seek equals a straight decode of the
// file from its start, to the 16-bit sample (a jump inside the decoder alone
// gives wrong samples for a while after it in MP3 and Vorbis).
TEST_F(AudioLayer, CompressedStreamsSeekSampleExactly) {
  struct Case { const char* file; int format; };
  const std::vector<Case> cases = {
      {"chirp.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
      {"chirp.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
      {"chirp.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
  };
  const int64_t frames = 10 * 44100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = dir.file(c.file);
    // Left carries 300 Hz and right 500 Hz, so swapped channels show. The added chirp rises from 0
    // to 3000 Hz over the ten seconds, so a seek that lands on the wrong frame does not meet the
    // same waveform again.
    const bool written = writeSound(path, c.format, 44100, 2, frames, [](int64_t i, int ch) {
      const double t = static_cast<double>(i) / 44100;
      return 0.4 * std::sin(2 * kPi * (300 + 200 * ch) * t) + 0.2 * std::sin(2 * kPi * 150 * t * t);
    });
    if (!written) {
      // Fails the test but goes on, so the other formats are still checked.
      ADD_FAILURE() << "libsndfile cannot write " << c.file;
      continue;
    }
    SF_INFO info{};
    SNDFILE* sf = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_TRUE(sf);
    // The reference: one decode from the first frame to the last with no seek in it.
    std::vector<float> straight(static_cast<size_t>(info.frames) * 2);
    ASSERT_EQ(sf_readf_float(sf, straight.data(), info.frames), info.frames);
    sf_close(sf);
    // Tick 199 starts at frame 438795 and its 2205 frames end exactly at 441000, the length
    // written, so the last tick of the file is covered as well.
    for (int64_t ticks : {0, 1, 40, 97, 133, 151, 180, 199}) {
      SCOPED_TRACE(ticks);
      audio::Handle h = stream(path);
      sys->start();
      ASSERT_TRUE(sys->setPosition(h, ticks));
      sys->play(h);
      const auto out = pull(*sys, 2205);
      int worst = 0;
      for (size_t i = 0; i < out.size(); ++i) {
        const float v = straight[static_cast<size_t>(ticks) * 2205 * 2 + i];
        // A decoded lossy sample may exceed full scale, and +1.0 itself would become 32768, so the
        // value is clamped to the 16-bit range after scaling.
        const int want = static_cast<int>(std::clamp(std::nearbyint(v * 32768.0f), -32768.0f, 32767.0f));
        worst = std::max(worst, std::abs(out[i] - want));
      }
      // One step of slack allows for rounding; a misplaced seek is off by far more.
      EXPECT_LE(worst, 1);
      sys->freeAll();
    }
  }
}

// Author's mode asks for a module's own seek and tempo: the 0.96 s song,
// put half a second in or played twice as fast, has ended after 0.6 s where
// played plainly it has not. Streams have neither.
TEST_F(AudioLayer, ModuleSeeksAndFollowsTempoWhenAsked) {
  // Left to play at the 0.6 s mark: 0.96 s plain, 0.46 s after a seek of 10 ticks, 0.48 s at
  // double tempo and 1.92 s at half. Only the first and last outlast it.
  struct Case {
    int64_t seekTicks;  // -1: no seek
    double tempo;
    bool activeAfter600ms;
  } cases[] = {{-1, 1.0, true}, {10, 1.0, false}, {-1, 2.0, false}, {0, 0.5, true}};
  for (const Case& c : cases) {
    audio::LoadOutcome o = sys->loadModule(makeMod(8));
    ASSERT_TRUE(o.ok()) << o.reason;
    sys->start();
    if (c.seekTicks >= 0) {
      EXPECT_TRUE(sys->seekModule(o.handle, c.seekTicks));
    }
    EXPECT_TRUE(sys->setTempo(o.handle, c.tempo));
    EXPECT_TRUE(sys->play(o.handle));
    pull(*sys, 44100 * 6 / 10);
    EXPECT_EQ(sys->isActive(o.handle), c.activeAfter600ms) << "seek " << c.seekTicks << ", tempo " << c.tempo;
    // The handle is still loaded here, even where its song has ended, so it is the tempo that is
    // refused.
    EXPECT_FALSE(sys->setTempo(o.handle, 8.0));
    sys->freeAll();
  }
  ASSERT_TRUE(writeCountingWav(dir.file("s.wav"), 44100, 44100));
  const audio::Handle counting = stream(dir.file("s.wav"));
  EXPECT_FALSE(sys->seekModule(counting, 1));
  EXPECT_FALSE(sys->setTempo(counting, 2.0));
  // Stopped where it stands, resumed there.
  sys->start();
  ASSERT_TRUE(sys->play(counting));
  const auto before = pull(*sys, 100);
  EXPECT_TRUE(sys->stop(counting));
  EXPECT_TRUE(silent(pull(*sys, 100)));
  ASSERT_TRUE(sys->play(counting));
  const auto after = pull(*sys, 100);
  // The first pull ended on frame 99, so the resumed one starts at 100; the 100 silent frames
  // between must not count.
  EXPECT_EQ(after[0], before[before.size() - 2] + 1);  // left of a counting stream: the next frame
}

TEST_F(AudioLayer, ModulePlaysOnceFromItsStartAndCannotBeSeeked) {
  // Renders the same module with and without an attempted seek, in a run of its own each time, so
  // that the two outputs can be compared whole.
  auto render = [&](bool seekFirst) {
    audio::LoadOutcome o = sys->loadModule(makeMod(8));
    EXPECT_TRUE(o.ok()) << o.reason;
    sys->start();
    if (seekFirst) {
      EXPECT_FALSE(sys->setPosition(o.handle, 40));
    }
    EXPECT_TRUE(sys->play(o.handle));
    auto out = pull(*sys, 2 * 44100);
    EXPECT_FALSE(sys->isActive(o.handle));  // 8 rows = 0.96 s and a short tail: no loop
    sys->freeAll();
    return out;
  };
  const auto a = render(false);
  const auto b = render(true);
  // A refused position must leave no trace: both runs match to the sample.
  EXPECT_EQ(a, b);
  int peak = 0;
  // The first 10000 frames, about 0.23 s, hold the note from row 0; without this check an
  // all-silent render would pass the comparison.
  for (size_t i = 0; i < 20000; ++i) peak = std::max(peak, std::abs(static_cast<int>(a[i])));
  EXPECT_GT(peak, 1000);
  // The song's 0.96 s end at frame 42336. From frame 60000, about 1.36 s in, the tail must be gone
  // and no second round begun.
  EXPECT_TRUE(silent(a, 60000 * 2));
}

TEST_F(AudioLayer, FreeAllSilencesAndForgetsHandles) {
  const std::string wav = dir.file("count.wav");
  ASSERT_TRUE(writeCountingWav(wav, 44100, 44100));
  audio::Handle h = stream(wav);
  sys->start();
  sys->play(h);
  pull(*sys, 100);
  sys->freeAll();
  EXPECT_TRUE(silent(pull(*sys, 100)));
  // The old handle must be refused, not merely silent, and the next load must not get the same
  // number, or a stale handle could steer the new piece.
  EXPECT_FALSE(sys->play(h));
  EXPECT_FALSE(sys->setPosition(h, 0));
  audio::Handle again = stream(wav);
  EXPECT_NE(again, h);
  sys->play(again);
  // The output is still started after freeAll(), so play() alone is enough here.
  EXPECT_EQ(pull(*sys, 4)[2], 1);  // new piece from its first frame
}

TEST_F(AudioLayer, ScopesFreeOnlyTheirOwnPieces) {
  const std::string wav = dir.file("count.wav");
  ASSERT_TRUE(writeCountingWav(wav, 44100, 44100));
  // Both scopes feed the mix of `sys`, which is why the test pulls from `sys` and why a->start()
  // also lets b's piece sound.
  std::unique_ptr<audio::System> a = audio::makeScope(*sys), b = audio::makeScope(*sys);
  const audio::Handle ha = a->loadStream(readBytes(wav)).handle, hb = b->loadStream(readBytes(wav)).handle;
  ASSERT_TRUE(ha != 0 && hb != 0);
  a->start();
  a->play(ha);
  b->play(hb);
  EXPECT_FALSE(b->free(ha));  // not b's to free
  a->freeAll();
  EXPECT_FALSE(sys->isActive(ha));
  EXPECT_TRUE(sys->isActive(hb));
  // Still 1 although a's piece was played as well: its samples would have added to b's.
  EXPECT_EQ(pull(*sys, 4)[2], 1);  // b's piece alone, from its first frame
  // Destroying a scope frees the pieces it loaded; `sys` itself goes on rendering.
  b.reset();
  EXPECT_FALSE(sys->isActive(hb));
  EXPECT_TRUE(silent(pull(*sys, 100)));
}

TEST_F(AudioLayer, HeadlessCountsTheFramesRenderedAsPlayed) {
  // Nothing is loaded or started, yet silent frames count as played: 300 + 41 = 341. With no
  // device there is no latency and no time stamp.
  pull(*sys, 300);
  pull(*sys, 41);
  const audio::PlayedPosition p = sys->playedPosition();
  EXPECT_EQ(p.frames, 341);
  EXPECT_EQ(p.latencyFrames, 0);
  EXPECT_EQ(p.atNanoseconds, 0);
}

TEST_F(AudioLayer, DamagedFilesFailWithAReason) {
  const std::string wav = dir.file("ok.wav");
  ASSERT_TRUE(writeCountingWav(wav, 44100, 44100));
  const auto good = readBytes(wav);
  const auto mod = makeMod();
  struct Case { const char* name; std::vector<uint8_t> bytes; };
  // The 44-byte piece ends where the samples would begin. The module's header is 1084 bytes long
  // (20 for the title, 31 * 30 for the samples, 134 for the order list and tag), so 600 bytes stop
  // inside its sample table.
  std::vector<Case> cases = {
      {"empty", {}},
      {"garbage", garbage(70000)},
      {"one byte", {0x52}},
      {"wav header only", std::vector<uint8_t>(good.begin(), good.begin() + 44)},
      {"wav cut in header", std::vector<uint8_t>(good.begin(), good.begin() + 20)},
      {"module cut in header", std::vector<uint8_t>(mod.begin(), mod.begin() + 600)},
  };
  const std::string mp3 = dir.file("cut.mp3");
  // The MP3 cases are added only where libsndfile can write the format.
  if (writeSound(mp3, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2, 44100, sine(440, 44100))) {
    const auto whole = readBytes(mp3);
    cases.push_back({"mp3 cut in half", std::vector<uint8_t>(whole.begin(), whole.begin() + whole.size() / 2)});
    cases.push_back({"mp3 first frame only", std::vector<uint8_t>(whole.begin(), whole.begin() + 500)});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case goes through both loaders, so a cut WAV must also be refused as a module and a
    // cut module as a stream.
    audio::LoadOutcome s = sys->loadStream(c.bytes);
    EXPECT_FALSE(s.ok());
    EXPECT_FALSE(s.reason.empty());
    audio::LoadOutcome m = sys->loadModule(c.bytes);
    EXPECT_FALSE(m.ok());
    EXPECT_FALSE(m.reason.empty());
  }
}

TEST_F(AudioLayer, TruncatedFilesNeverCrash) {
  // Cut anywhere, a file either fails with a reason or plays what it holds.
  const std::string wav = dir.file("ok.wav");
  ASSERT_TRUE(writeCountingWav(wav, 22050, 22050));
  // At the output rate the counting samples come out unchanged, so what a
  // cut one plays is known to the sample.
  const std::string exact = dir.file("exact.wav");
  ASSERT_TRUE(writeCountingWav(exact, 44100, 6000));
  const std::string mp3 = dir.file("ok.mp3");
  const bool haveMp3 = writeSound(mp3, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2, 44100,
                                  sine(440, 44100));
  std::vector<std::vector<uint8_t>> files = {readBytes(exact), readBytes(wav), makeMod()};
  const char dataTag[] = "data";
  // The range stops after four characters to leave out the literal's closing zero.
  const auto data = std::search(files[0].begin(), files[0].end(), dataTag, dataTag + 4);
  ASSERT_NE(data, files[0].end());
  // Skips the chunk's 4-byte name and 4-byte length.
  const auto samplesStart = static_cast<int64_t>(data - files[0].begin()) + 8;
  if (haveMp3) files.push_back(readBytes(mp3));
  for (size_t f = 0; f < files.size(); ++f) {
    const std::vector<uint8_t>& whole = files[f];
    // The step grows with the position: 0, 1, 2, 3, 5, 7, 10, 14, 19, 26 and so on. Headers are
    // cut densely and long sample data sparsely.
    for (size_t cut = 0; cut < whole.size(); cut += 1 + cut / 3) {
      SCOPED_TRACE("file " + std::to_string(f) + " cut at " + std::to_string(cut));
      std::vector<uint8_t> part(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(cut));
      for (bool module : {false, true}) {
        audio::LoadOutcome o = module ? sys->loadModule(part) : sys->loadStream(part);
        if (!o.ok()) {
          EXPECT_NE(o.reason, "");
          // A reason has to fit a one-line report.
          EXPECT_EQ(o.reason.find('\n'), std::string::npos) << o.reason;
          continue;
        }
        sys->start();
        const bool seeked = sys->setPosition(o.handle, 1);
        sys->play(o.handle);
        // More than the 3795 frames that follow tick 1 in the 6000-frame file, so the end of the
        // data falls inside this pull.
        const std::vector<int16_t> out = pull(*sys, 8192);
        if (f == 0 && !module) {
          // The whole frames the cut left, from tick 1 on; a cut short of
          // tick 1 refuses the position and plays nothing.
          const int64_t held = (static_cast<int64_t>(cut) - samplesStart) / 4;
          // Frame 2205 exists only when at least 2206 are held. A cut that leaves 3000 plays 795
          // frames and then zeros; one that leaves 2205 refuses the position.
          EXPECT_EQ(seeked, held > 2205) << held << " frames held";
          for (int64_t n = 0; n < 8192; ++n) {
            const int64_t frame = 2205 + n;
            const int16_t left = seeked && frame < held ? static_cast<int16_t>(frame & 0x7fff) : 0;
            ASSERT_EQ(out[static_cast<size_t>(n) * 2], left) << "output frame " << n << " of " << held << " held";
          }
        }
        sys->freeAll();
      }
    }
  }
}

TEST_F(AudioLayer, CorruptedFilesNeverCrash) {
  // Seeded byte damage, mostly in the headers, where lengths and counts live.
  const std::string wav = dir.file("s.wav"), mp3 = dir.file("s.mp3"), flac = dir.file("s.flac");
  ASSERT_TRUE(writeSound(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1, 22050, sine(440, 22050)));
  ASSERT_TRUE(writeSound(flac, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 2, 48000, sine(440, 48000)));
  std::vector<std::vector<uint8_t>> seeds = {readBytes(wav), readBytes(flac), makeMod(16)};
  if (writeSound(mp3, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2, 44100, sine(440, 44100)))
    seeds.push_back(readBytes(mp3));
  // A fixed seed gives the same damage on each run, so a failure can be repeated.
  uint32_t x = 7;
  // The low bits of such a generator repeat after short cycles, so they are shifted out before the
  // callers take remainders.
  auto next = [&] { return (x = x * 1664525u + 1013904223u) >> 8; };
  sys->start();
  for (int i = 0; i < 120; ++i) {
    std::vector<uint8_t> bytes = seeds[static_cast<size_t>(i) % seeds.size()];
    for (uint32_t k = 0, n = 1 + next() % 16; k < n; ++k) {
      // Three draws in four stay within the first 256 bytes; the rest may hit anywhere in the
      // file.
      const size_t span = next() % 4 ? std::min<size_t>(bytes.size(), 256) : bytes.size();
      bytes[next() % span] = static_cast<uint8_t>(next());
    }
    for (bool module : {false, true}) {
      audio::LoadOutcome o = module ? sys->loadModule(bytes) : sys->loadStream(bytes);
      if (!o.ok()) {
        EXPECT_FALSE(o.reason.empty());
        continue;
      }
      // The result is ignored because damage may have changed the length; whichever way it goes,
      // the render must succeed.
      sys->setPosition(o.handle, next() % 30);
      sys->play(o.handle);
      pull(*sys, 8192);
      sys->freeAll();
    }
  }
}

TEST(AudioDevice, NoUsableDriverFallsBackToSilenceWithOneWarning) {
  ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  // The driver name is set only around the creation, so later tests do not inherit it.
  audio::Created c = audio::create(audio::Output::Device);
  ::unsetenv("SDL_AUDIODRIVER");
  // A missing device costs a warning, not the system: callers can go on using it.
  ASSERT_TRUE(c.system);
  EXPECT_FALSE(c.system->hasDevice());
  EXPECT_NE(c.warning.find("no audio output"), std::string::npos) << c.warning;
  EXPECT_EQ(c.system->version(), audio::kVersion);
}

// SDL's dummy driver runs a real audio thread: control calls race its mix.
TEST(AudioDevice, ControlCallsAreSafeWhileTheDeviceMixes) {
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  audio::Created c = audio::create(audio::Output::Device);
  ::unsetenv("SDL_AUDIODRIVER");
  ASSERT_TRUE(c.system->hasDevice()) << c.warning;  // SDL always has its dummy driver
  // 64 samples are 32 whole frames, so the refusal comes from the device owning the mix and not
  // from an odd length.
  std::vector<int16_t> buf(64);
  EXPECT_FALSE(c.system->render(buf));
  EXPECT_TRUE(c.system->start());
  // Each module would last 64 * 0.12 = 7.68 s, so freeing it after 3 ms takes it away while it is
  // still playing. Twenty rounds vary where in the audio thread's work the calls fall.
  for (int i = 0; i < 20; ++i) {
    audio::LoadOutcome o = c.system->loadModule(makeMod(64));
    ASSERT_TRUE(o.ok());
    c.system->play(o.handle);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    c.system->freeAll();
  }
}

TEST(AudioDevice, TheDeviceCountsWhatItPlayedAndWhen) {
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  audio::Created c = audio::create(audio::Output::Device);
  ::unsetenv("SDL_AUDIODRIVER");
  ASSERT_TRUE(c.system->hasDevice()) << c.warning;
  // The same steady clock is read before the start and after the position is taken, so the two
  // readings must bracket the position's time stamp.
  const auto now = [] {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  const int64_t started = now();
  ASSERT_TRUE(c.system->start());
  // Leaves the audio thread time to take buffers; no piece is loaded, so it is the silent mix that
  // gets counted.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const audio::PlayedPosition p = c.system->playedPosition();
  EXPECT_GT(p.frames, 0);
  EXPECT_GT(p.latencyFrames, 0);
  EXPECT_GE(p.atNanoseconds, started);
  EXPECT_LE(p.atNanoseconds, now());
  // Heard: not more than the time that passed since the output started.
  EXPECT_LE(audio::heardSeconds(p, now()), static_cast<double>(now() - started) * 1e-9);
}

}  // namespace
