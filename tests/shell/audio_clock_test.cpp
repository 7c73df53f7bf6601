#include "shell/audio_clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "platform/audio/audio.h"

namespace sp {
namespace {

// A sound card whose sample clock runs `rate` times the system clock: its
// callback takes 1024 frames each time it has played that many, a little
// late at random as a busy machine's would, and reports the count with two
// buffers of latency, as the SDL backend does.
class FakeCard {
 public:
  FakeCard(double rate, uint32_t seed) : rate_(rate), random_(seed) {}

  // Advances system time to `ns`, running the callbacks due by then.
  void runTo(int64_t ns) {
    for (;;) {
      const double due = static_cast<double>(calls_) * kBuffer / (audio::kRate * rate_) * 1e9;
      const int64_t at = static_cast<int64_t>(due) + late_(random_);
      if (at > ns) break;
      ++calls_;
      position_ = {(calls_ + 1) * kBuffer, 2 * kBuffer, at};
    }
    now_ = ns;
  }
  // What the layer would answer now.
  double heard() const { return audio::heardSeconds(position_, now_); }
  // What the listener really hears now: every frame the card has played.
  double music() const { return static_cast<double>(now_) * 1e-9 * rate_ - kBuffer / double(audio::kRate); }

 private:
  static constexpr int64_t kBuffer = 1024;
  double rate_;
  std::mt19937 random_;
  std::uniform_int_distribution<int64_t> late_{0, 3'000'000};  // up to 3 ms late
  int64_t calls_ = 0;
  int64_t now_ = 0;
  audio::PlayedPosition position_;
};

TEST(AudioClock, StaysWithinAFrameOfADriftingCardForTenMinutes) {
  for (const double rate : {1.001, 0.999}) {
    SCOPED_TRACE(rate);
    FakeCard card(rate, 7);
    std::mt19937 random(3);
    std::uniform_real_distribution<double> frameMs(10.0, 25.0);  // an uneven frame rate
    int64_t ns = 50'000'000;
    card.runTo(ns);
    AudioClock clock;
    clock.anchor(0.0, card.heard(), 1.0);
    const double musicAtStart = card.music();
    double worst = 0, last = 0;
    while (ns < 600'000'000'000) {
      const double ms = frameMs(random);
      ns += static_cast<int64_t>(ms * 1e6);
      card.runTo(ns);
      const double ticks = clock.advance(ms, card.heard());
      ASSERT_GE(ticks, last);
      last = ticks;
      worst = std::max(worst, std::abs(ticks / 20.0 - (card.music() - musicAtStart)));
    }
    EXPECT_LT(worst, 1.0 / 60.0);
    std::printf("rate %.3f: largest picture-to-music offset %.2f ms\n", rate, worst * 1000);
  }
}

TEST(AudioClock, SeeksPauseAndSpeedReanchor) {
  AudioClock clock;
  clock.anchor(100.0, 5.0, 1.0);
  EXPECT_DOUBLE_EQ(clock.advance(50, 5.05), 101.0);
  clock.anchor(4000.0, 5.05, 0.0);  // a seek while paused: the sound plays on, the show holds
  for (int i = 1; i <= 10; ++i) EXPECT_DOUBLE_EQ(clock.advance(50, 5.05 + i * 0.05), 4000.0);
  clock.anchor(4000.0, 5.55, 2.0);  // resumed at twice the speed
  EXPECT_DOUBLE_EQ(clock.advance(100, 5.65), 4004.0);
}

TEST(AudioClock, JumpsWithTheSoundAndLetsGoOfAStalledOne) {
  AudioClock clock;
  clock.anchor(0.0, 0.0, 1.0);
  EXPECT_DOUBLE_EQ(clock.advance(50, 1.0), 20.0);  // the sound is a second on: no slewing over that
  double last = clock.ticks();
  for (int i = 0; i < 20; ++i) {  // the sound stops counting: the show goes on by the system clock
    const double t = clock.advance(50, 1.0);
    EXPECT_GT(t, last);
    last = t;
  }
  EXPECT_NEAR(last, 40.0, 3.5);
  // and follows the sound again from where it picks up.
  const double resumed = clock.advance(50, 1.05);
  EXPECT_NEAR(resumed, last + 1.0, 0.11);
}

TEST(ClockChoice, FollowsTheSoundOnlyWhereItCan) {
  const struct {
    bool asked, author, ownClock, device;
    bool follows;
    bool warns;
  } cases[] = {
      {false, false, false, true, false, false},  // the default stays the system clock
      {true, false, false, true, true, false},
      {false, true, false, true, true, false},    // author's mode follows the sound
      {false, true, false, false, false, false},  // headless author's mode: no warning
      {true, false, false, false, false, true},   // asked for, no device: one warning
      {true, true, false, false, false, true},
      {true, false, true, true, false, true},     // --fixed-step, --record, --audio-out keep theirs
      {false, true, true, true, false, false},
  };
  for (const auto& c : cases) {
    const ClockChoice choice = chooseClock(c.asked, c.author, c.ownClock, c.device);
    EXPECT_EQ(choice.followSound, c.follows) << c.asked << c.author << c.ownClock << c.device;
    EXPECT_EQ(!choice.warning.empty(), c.warns) << c.asked << c.author << c.ownClock << c.device;
  }
}

TEST(HeardSeconds, CountsOnFromTheReportButNeverPastWhatWasMixed) {
  const audio::PlayedPosition p{44100, 4410, 1'000'000'000};
  EXPECT_DOUBLE_EQ(audio::heardSeconds(p, 1'000'000'000), 0.9);
  EXPECT_DOUBLE_EQ(audio::heardSeconds(p, 1'050'000'000), 0.95);
  EXPECT_DOUBLE_EQ(audio::heardSeconds(p, 5'000'000'000), 1.0);  // a stalled output
  EXPECT_DOUBLE_EQ(audio::heardSeconds({22050, 0, 0}, 9'000'000'000), 0.5);  // headless: no device clock
}

}  // namespace
}  // namespace sp
