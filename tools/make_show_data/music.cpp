// The show's music: a synthesised track in A minor at 128 beats a minute,
// its sections following the show's scene changes (the same ticks the
// built-in script plays its scenes at), so the arrangement lifts and drops
// with the pictures. Drums, bass, pad, arpeggio with echoes and a lead are
// rendered bar by bar into a window that is the bar plus a tail for ringing
// notes, and streamed to the encoder; memory stays small for a long track.
#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "generator.h"

namespace showdata {
namespace {

constexpr int kRate = 44100;
constexpr double kBeat = 60.0 / 128;  // seconds
// A bar is exactly 1.875 s, which is 82687.5 frames at 44100 Hz; writeMusic has to round that to
// whole frames.
constexpr double kBar = 4 * kBeat;
constexpr double kStep = kBeat / 4;  // a sixteenth
constexpr double kTicks = 20;       // show ticks per second

// styleFor fills these fields by position, so a field inserted in the middle would shift the later
// values. A scene without a case of its own gets these defaults, which leave just the pad
// sounding.
struct Style {
  int kick = 0;       // 0 none, 1 half time, 2 every beat
  int hats = 0;       // 0 none, 1 eighths, 2 sixteenths
  bool snare = false;
  int bass = 0;       // 0 none, 1 long notes, 2 eighths
  double arp = 0;     // gain
  bool lead = false;
  double pad = 0.5;   // gain
  // Index into kProgressions, 0 to 2. With 2, writeMusic also holds each chord for two bars.
  int progression = 0;
  double bright = 0.5;  // pad and bass filter opening, 0..1
};

// firstT1 matters to scene '1' alone: the opening has no drums, while later returns of that scene
// have kick and hats.
Style styleFor(char scene, bool firstT1) {
  switch (scene) {
    case '1': return firstT1 ? Style{0, 0, false, 1, 0.35, false, 0.7, 0, 0.3} : Style{2, 1, false, 2, 0.4, false, 0.6, 0, 0.5};
    case 'b': return {2, 1, false, 2, 0.45, false, 0.5, 0, 0.6};
    case '2': return {2, 2, true, 2, 0.45, false, 0.45, 0, 0.6};
    case '3': return {2, 2, true, 2, 0.5, true, 0.4, 1, 0.8};
    case '4': return {1, 0, false, 1, 0.25, false, 0.75, 2, 0.3};
    case '5': return {2, 2, false, 2, 0.5, false, 0.45, 1, 0.55};
    case '6': return {2, 2, true, 2, 0.55, true, 0.4, 0, 0.9};
    default: return {};
  }
}

struct Section {
  double start;  // seconds
  Style style;
};

// Scene changes of the built-in show: (tick, scene).
std::vector<Section> sections() {
  // The ticks must ascend and begin at 0, because writeMusic starts on entry 0 and only steps
  // forward through the plan.
  std::vector<std::pair<int, char>> changes = {{0, '1'},    {490, 'b'},  {600, '1'},  {900, '3'},  {1000, '2'},
                                               {2500, '4'}, {4200, '5'}, {5900, '6'}, {6750, '3'}, {7600, '2'}};
  // Repeats a cycle of five scenes every 4250 ticks (212.5 s). The last change is at tick 11850 +
  // 42500 = 54350, or 2717.5 s; its style holds from there on.
  for (int k = 0; k <= 10; ++k)
    for (auto [tick, scene] : {std::pair{8450, '4'}, {9300, '5'}, {10150, '6'}, {11000, '3'}, {11850, '2'}})
      changes.push_back({tick + k * 4250, scene});
  std::vector<Section> out;
  for (size_t i = 0; i < changes.size(); ++i) {
    // Snap to the nearest bar so the groove never breaks mid-bar.
    const double at = std::round(changes[i].first / kTicks / kBar) * kBar;
    // For example, tick 490 is 24.5 s or 13.07 bars, so its section starts at bar 13, 24.375 s.
    out.push_back({at, styleFor(changes[i].second, i == 0)});
  }
  return out;
}

struct Chord {
  int root;  // MIDI note of the bass root, octave 2
  // Semitones above the root. They may pass the octave, as 14 (a ninth) does.
  std::array<int, 4> tones;
};

// Four chords a progression, one a bar.
const std::array<std::array<Chord, 4>, 3> kProgressions = {{
    {{{45, {0, 3, 7, 12}}, {41, {0, 4, 7, 12}}, {48, {0, 4, 7, 12}}, {43, {0, 4, 7, 14}}}},   // Am F C G
    {{{45, {0, 3, 7, 12}}, {41, {0, 4, 7, 11}}, {38, {0, 3, 7, 10}}, {40, {0, 4, 7, 10}}}},   // Am Fmaj7 Dm7 E7
    {{{45, {0, 3, 7, 14}}, {41, {0, 4, 7, 11}}, {48, {0, 4, 11, 14}}, {40, {0, 3, 7, 10}}}},  // Am9 Fmaj7 Cmaj9 Em7
}};

// Equal temperament with MIDI note 69 at 440 Hz; twelve notes down halves it, so 57 gives 220 Hz.
double freq(double midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12); }

// A 64-bit linear congruential generator that relies on unsigned wraparound. The fixed seed gives
// the same noise on every run.
class WhiteNoise {
 public:
  double next() {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    // The top 53 bits fit a double exactly; scaling by 2 / 2^53 and subtracting 1 gives values
    // from -1 up to but not including 1.
    return static_cast<double>(state_ >> 11) * (2.0 / 9007199254740992.0) - 1.0;
  }

 private:
  uint64_t state_ = 0x2545F4914F6CDD1Dull;
};

// Accumulates one bar and the tail of notes still ringing after it.
class Window {
 public:
  explicit Window(size_t frames) : l_(frames), r_(frames) {}
  size_t size() const { return l_.size(); }
  // Mixes one sample in at frame i, counted from the start of the current bar. Samples past the
  // end are dropped, so a note that outlasts the tail is cut off.
  void add(size_t i, double v, double pan) {  // pan -1 left .. 1 right
    if (i >= l_.size()) return;
    // Equal-power panning: the squares of the two gains add up to 1, so loudness holds across the
    // field. At pan 0 both are about 0.707.
    l_[i] += static_cast<float>(v * std::sqrt(0.5 * (1 - pan)));
    r_[i] += static_cast<float>(v * std::sqrt(0.5 * (1 + pan)));
  }
  // Moves the first n frames out (interleaved) and shifts the rest down.
  void take(size_t n, std::vector<float>& out) {
    // n must not exceed size(). After the call, frame 0 is the start of the next bar, with the
    // ringing tails already in place.
    out.resize(n * 2);
    for (size_t i = 0; i < n; ++i) {
      out[2 * i] = l_[i];
      out[2 * i + 1] = r_[i];
    }
    // The ranges overlap, which std::move allows here because the destination begins before the
    // source.
    std::move(l_.begin() + static_cast<std::ptrdiff_t>(n), l_.end(), l_.begin());
    std::move(r_.begin() + static_cast<std::ptrdiff_t>(n), r_.end(), r_.begin());
    // The freed end must be zeroed, or the next bar would be mixed onto stale samples.
    std::fill(l_.end() - static_cast<std::ptrdiff_t>(n), l_.end(), 0.0f);
    std::fill(r_.end() - static_cast<std::ptrdiff_t>(n), r_.end(), 0.0f);
  }

 private:
  std::vector<float> l_, r_;
};

// Each voice adds a whole note to the window, starting at frame `at`, and keeps no oscillator or
// filter state between notes. Only the noise sequence runs on. The window is held by reference and
// must outlive the synth.
class Synth {
 public:
  explicit Synth(Window& w) : w_(w) {}

  void kick(size_t at, double gain) {
    double phase = 0;
    for (size_t i = 0; i < static_cast<size_t>(0.45 * kRate); ++i) {
      const double t = static_cast<double>(i) / kRate;
      // The pitch drops from 158 Hz towards 48 Hz. Adding up the phase step by step keeps the sine
      // continuous while its frequency changes.
      phase += 2 * kPi * (48 + 110 * std::exp(-t * 28)) / kRate;
      // A noise burst of 60 frames, about 1.4 ms, fading linearly to sharpen the attack.
      const double click = i < 60 ? noise_.next() * 0.3 * (1 - i / 60.0) : 0;
      w_.add(at + i, (std::sin(phase) * std::exp(-t * 7) + click) * gain, 0);
    }
  }
  void snare(size_t at, double gain) {
    double lp = 0, phase = 0;
    for (size_t i = 0; i < static_cast<size_t>(0.3 * kRate); ++i) {
      const double t = static_cast<double>(i) / kRate;
      const double n = noise_.next();
      // lp follows the slow part of the noise, so n - lp is a simple high-pass. The 185 Hz body
      // below decays faster than this rattle.
      lp += (n - lp) * 0.35;
      phase += 2 * kPi * 185 / kRate;
      const double v = (n - lp) * std::exp(-t * 16) * 0.8 + std::sin(phase) * std::exp(-t * 30) * 0.5;
      w_.add(at + i, v * gain, 0.1);
    }
  }
  void hat(size_t at, double gain, double decay, double pan) {
    double lp = 0;
    // Five decay times bring the level down to e^-5, under 1%, so stopping there is barely
    // audible.
    for (size_t i = 0; i < static_cast<size_t>(decay * 5 * kRate); ++i) {
      const double t = static_cast<double>(i) / kRate;
      const double n = noise_.next();
      lp += (n - lp) * 0.6;
      w_.add(at + i, (n - lp) * std::exp(-t / decay) * gain, pan);
    }
  }
  // Saw bass through a resonant-free one-pole filter with its own envelope.
  void bass(size_t at, double midi, double seconds, double gain, double bright) {
    const double f = freq(midi);
    double phase = 0, sub = 0, lp = 0;
    // The extra 0.08 s holds the release; without it the note would end in a click.
    const size_t n = static_cast<size_t>((seconds + 0.08) * kRate);
    for (size_t i = 0; i < n; ++i) {
      const double t = static_cast<double>(i) / kRate;
      phase += f / kRate;
      phase -= std::floor(phase);
      // A square wave one octave below the saw, with its own phase because it wraps half as often.
      sub += f * 0.5 / kRate;
      sub -= std::floor(sub);
      const double saw = 2 * phase - 1, square = sub < 0.5 ? 1 : -1;
      // With bright at 0.5 the cutoff starts at 1120 Hz and falls towards 120 Hz, giving each note
      // a bright attack.
      const double cutoff = 120 + (300 + bright * 1400) * std::exp(-t * 9);
      lp += (saw * 0.7 + square * 0.5 - lp) * (1 - std::exp(-2 * kPi * cutoff / kRate));
      // A 5 ms attack, full level until `seconds`, then a linear release over 0.08 s.
      const double env = std::min(1.0, t * 200) * (t < seconds ? 1 : std::max(0.0, 1 - (t - seconds) / 0.08));
      w_.add(at + i, lp * env * gain, 0);
    }
  }
  // A plucked square with echoes three sixteenths apart, bouncing left and right.
  void pluck(size_t at, double midi, double gain, double pan) {
    const double f = freq(midi);
    const size_t n = static_cast<size_t>(0.35 * kRate);
    // The note is rendered once and then mixed four times, so the echoes differ only in gain and
    // position.
    std::vector<double> note(n);
    double phase = 0, lp = 0;
    for (size_t i = 0; i < n; ++i) {
      const double t = static_cast<double>(i) / kRate;
      phase += f / kRate;
      phase -= std::floor(phase);
      const double sq = phase < 0.3 ? 1 : -1;
      lp += (sq - lp) * (1 - std::exp(-2 * kPi * (600 + 3000 * std::exp(-t * 20)) / kRate));
      note[i] = lp * std::exp(-t * 11) * std::min(1.0, t * 400);
    }
    double g = gain;
    for (int echo = 0; echo < 4; ++echo, g *= 0.42) {
      // Echoes come about 0.352 s apart, just longer than the 0.35 s note, with gains falling by
      // 0.42 each time. Those of late notes run past the bar into the window's tail.
      const size_t start = at + static_cast<size_t>(echo * 3 * kStep * kRate);
      const double p = echo == 0 ? pan : (echo % 2 ? -0.8 : 0.8);
      for (size_t i = 0; i < n; ++i) w_.add(start + i, note[i] * g, p);
    }
  }
  void lead(size_t at, double midi, double seconds, double gain) {
    const double f = freq(midi);
    double phase = 0;
    const size_t n = static_cast<size_t>((seconds + 0.3) * kRate);
    for (size_t i = 0; i < n; ++i) {
      const double t = static_cast<double>(i) / kRate;
      // Vibrato of 0.4% at 5.5 Hz, reaching full depth after half a second so that short notes
      // stay steady.
      const double vib = 1 + 0.004 * std::sin(2 * kPi * 5.5 * t) * std::min(1.0, t * 2);
      phase += f * vib / kRate;
      phase -= std::floor(phase);
      const double tri = 4 * std::fabs(phase - 0.5) - 1;
      const double v = tri * 0.6 + std::sin(2 * kPi * phase) * 0.4;
      const double env = std::min(1.0, t * 30) * (t < seconds ? 1 : std::max(0.0, 1 - (t - seconds) / 0.3));
      w_.add(at + i, v * env * gain, -0.2);
      // The copy comes 485 frames later at half gain and on the other side, which widens the
      // sound.
      w_.add(at + i + static_cast<size_t>(0.011 * kRate), v * env * gain * 0.5, 0.6);  // a short doubling
    }
  }

 private:
  Window& w_;
  WhiteNoise noise_;
};

// The pad keeps its oscillators running across bars and glides between chords.
class Pad {
 public:
  // Call once for each bar, in order: phases, filters, pitch and gain carry over, which keeps the
  // bar lines seamless. Unlike the synth's notes, the pad fills just `frames` and leaves no tail.
  void render(Window& w, size_t frames, const Chord& chord, double gain, double bright) {
    for (size_t v = 0; v < 8; ++v) {
      const int tone = chord.tones[v % 4];
      // Voices 0 to 3 go left, tuned slightly sharp, and 4 to 7 right, slightly flat. With root
      // 45, voice 0 is note 69: 440.66 Hz left against 439.34 Hz right.
      target_[v] = freq(chord.root + 12 + tone + (v % 4 == 0 ? 12 : 0)) * (v < 4 ? 1.0015 : 0.9985);
    }
    for (size_t i = 0; i < frames; ++i) {
      double l = 0, r = 0;
      for (size_t v = 0; v < 8; ++v) {
        // Closes 0.04% of the gap per frame, a time constant of 2500 frames or about 57 ms, so
        // chord changes slide instead of jumping.
        current_[v] += (target_[v] - current_[v]) * 0.0004;
        phase_[v] += current_[v] / kRate;
        phase_[v] -= std::floor(phase_[v]);
        const double saw = 2 * phase_[v] - 1;
        (v < 4 ? l : r) += saw;
      }
      lfo_ += 1.0 / kRate;
      const double cutoff = 500 + bright * 1500 + 300 * std::sin(2 * kPi * lfo_ / 16);
      const double k = 1 - std::exp(-2 * kPi * cutoff / kRate);
      // The level moves more slowly, with a time constant of about 0.45 s, which smooths section
      // changes.
      gain_ += (gain - gain_) * 0.00005;
      lpL_ += (l - lpL_) * k;
      lpR_ += (r - lpR_) * k;
      // A second pass through the same one-pole filter makes the roll-off steeper.
      lpL2_ += (lpL_ - lpL2_) * k;
      lpR2_ += (lpR_ - lpR2_) * k;
      w.add(i, lpL2_ * 0.06 * gain_, -0.7);
      w.add(i, lpR2_ * 0.06 * gain_, 0.7);
    }
  }

 private:
  std::array<double, 8> phase_{}, current_{110, 110, 110, 110, 110, 110, 110, 110}, target_{};
  double lpL_ = 0, lpR_ = 0, lpL2_ = 0, lpR2_ = 0, lfo_ = 0, gain_ = 0;
};

}  // namespace

// Renders each bar in full, takes it from the window, applies the fades and limiter, and writes it
// before starting the next. `seconds` must be positive, since it is converted to an unsigned frame
// count.
bool writeMusic(const OutDir& out, double seconds) {
  const std::string path = out.path("show.mp3");
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = 2;
  info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
  // MP3 support depends on how libsndfile was built, so this is checked before a file is created.
  if (!sf_format_check(&info)) {
    std::fprintf(stderr, "make_show_data: this libsndfile cannot write MP3\n");
    return false;
  }
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) {
    std::fprintf(stderr, "make_show_data: cannot write %s: %s\n", path.c_str(), sf_strerror(nullptr));
    return false;
  }
  double quality = 0.35;  // about 160 kbit/s
  // Has to come before the first audio is written.
  sf_command(file, SFC_SET_COMPRESSION_LEVEL, &quality, sizeof quality);

  const std::vector<Section> plan = sections();
  const auto total = static_cast<size_t>(seconds * kRate);
  // 82687.5 rounds to 82688, so bars start half a frame later each time; after 384 bars that is
  // about 4 ms.
  const auto barFrames = static_cast<size_t>(std::lround(kBar * kRate));
  // The five seconds of tail must cover the longest overhang: a pluck on the last step echoes
  // about 1.3 s into the next bar.
  Window window(barFrames + 5 * kRate);
  Synth synth(window);
  Pad pad;
  std::vector<float> block;
  const double fadeOut = 14170 / kTicks, silence = 14375 / kTicks;  // the closing fade of the show
  bool ok = true;
  size_t section = 0;
  for (size_t bar = 0; bar * barFrames < total && ok; ++bar) {
    const double t0 = static_cast<double>(bar * barFrames) / kRate;
    while (section + 1 < plan.size() && plan[section + 1].start <= t0 + 1e-9) ++section;
    const Style& st = plan[section].style;
    // Rounding removes the small drift between t0 and the exact section start before bars are
    // counted.
    const double barInSection = std::round((t0 - plan[section].start) / kBar);
    const auto& prog = kProgressions[static_cast<size_t>(st.progression)];
    const int chordBars = st.progression == 2 ? 2 : 1;
    // Chords count from the start of the track, not of the section: a section starting at bar 13
    // opens on chord 13 % 4 = 1.
    const Chord& chord = prog[static_cast<size_t>(bar / chordBars) % 4];
    const bool fill = static_cast<int>(barInSection) % 8 == 7;  // the bar before a phrase turns

    pad.render(window, barFrames, chord, st.pad, st.bright);
    for (int step = 0; step < 16; ++step) {
      // Each step is rounded from the bar's start, so rounding errors do not add up across the
      // bar.
      const auto at = static_cast<size_t>(std::lround(step * kStep * kRate));
      const bool onBeat = step % 4 == 0;
      if (st.kick == 2 && onBeat) synth.kick(at, 0.9);
      if (st.kick == 1 && step % 8 == 0) synth.kick(at, 0.8);
      if (st.kick == 2 && fill && step == 14) synth.kick(at, 0.6);
      if (st.snare && (step == 4 || step == 12)) synth.snare(at, 0.45);
      if (st.snare && fill && (step == 13 || step == 15)) synth.snare(at, 0.3);
      if (st.hats == 1 && step % 4 == 2) synth.hat(at, 0.22, 0.05, 0.3);
      if (st.hats == 2 && step % 2 == 0) synth.hat(at, step % 4 == 2 ? 0.25 : 0.12, step % 4 == 2 ? 0.06 : 0.025, 0.3);
      if (st.hats == 2 && step % 2 == 1 && step % 8 == 7) synth.hat(at, 0.08, 0.02, -0.3);
      if (st.bass == 2 && step % 2 == 0) {
        // Steps 6 and 14 jump up an octave. With root 45 the other steps play note 33, 55 Hz.
        const int octave = (step % 8 == 6) ? 12 : 0;
        synth.bass(at, chord.root - 12 + octave, kStep * 1.6, 0.35, st.bright);
      }
      if (st.bass == 1 && step == 0) synth.bass(at, chord.root - 12, kBar * 0.95, 0.3, st.bright);
      if (st.arp > 0) {
        static constexpr int kPattern[16] = {0, 1, 2, 3, 2, 1, 3, 4, 0, 2, 1, 3, 4, 3, 2, 1};
        const int idx = kPattern[step];
        // Pattern value 4 means two octaves above the arpeggio's root; it must not reach tones,
        // which has four entries.
        const int note = chord.root + 24 + (idx == 4 ? 24 : chord.tones[static_cast<size_t>(idx)]);
        synth.pluck(at, note, st.arp * (onBeat ? 0.16 : 0.11), step % 2 ? 0.35 : -0.35);
      }
      if (st.lead) {
        // A four-bar phrase on chord tones; long notes on the downbeats.
        static constexpr int kRhythm[4][16] = {{1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0},
                                              {1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0},
                                              {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0},
                                              {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
        const size_t phrase = bar % 4;
        if (kRhythm[phrase][step]) {
          // Counts the steps until the next hit or the bar's end: in the first row the hit at step
          // 0 gets 6, the one at 6 gets 4 and the one at 10 gets 6.
          int len = 1;
          while (step + len < 16 && !kRhythm[phrase][step + len]) ++len;
          // Adding bar / 4 moves the melody one chord tone on with each phrase. In bar 24, steps
          // 0, 6 and 10 pick tones 2, 0 and 1.
          const size_t tone = static_cast<size_t>((step / 3 + phrase + bar / 4) % 4);
          synth.lead(at, chord.root + 24 + chord.tones[tone], len * kStep * 0.9, 0.11);
        }
      }
    }

    // The last bar may be short. The loop condition keeps the subtraction above zero.
    const size_t frames = std::min(barFrames, total - bar * barFrames);
    window.take(frames, block);
    for (size_t i = 0; i < frames; ++i) {
      const double t = static_cast<double>(bar * barFrames + i) / kRate;
      double g = std::min(1.0, t / 2.0);
      // Falls linearly from 708.5 s to zero at 718.75 s and stays at zero after that.
      if (t > fadeOut) g *= std::max(0.0, 1 - (t - fadeOut) / (silence - fadeOut));
      for (int c = 0; c < 2; ++c) {
        float& s = block[2 * i + static_cast<size_t>(c)];
        // tanh rounds off peaks and keeps samples within -1 to 1. Applying g afterwards keeps the
        // fades from changing the amount of saturation.
        s = static_cast<float>(std::tanh(s * 0.9) * g);
      }
    }
    ok = sf_writef_float(file, block.data(), static_cast<sf_count_t>(frames)) == static_cast<sf_count_t>(frames);
  }
  if (!ok) std::fprintf(stderr, "make_show_data: cannot write %s: %s\n", path.c_str(), sf_strerror(file));
  // sf_close comes first so that the file is closed even when a write has failed.
  return sf_close(file) == 0 && ok;
}

}  // namespace showdata
