// The whole show from a script that looks right. The input bytes are not the
// script: they steer a writer that only writes lines the player knows
// (every resource and timeline command, `repeat` blocks inside each other,
// `timeadd`), so mutations change which command comes next, which name or
// file it gives and which value sits in a field, and the fuzzer's time goes
// into what a valid script reaches: loading, the runner and the renderers.
//
// Fields are drawn from values at and past their limits (int32 ends and
// beyond, negative ticks, "nan", "inf", "1e999", "12x", hex where decimal
// is read, fields missing or glued together); names from a small pool so
// that scenes, pictures, texts and key maps share them; files from the
// fixture set (show_fixtures.h), damaged ones included. Keywords change
// case, lines end in CR LF, LF or CR, comments sit between them.
//
// The show is built headless at 64 x 48 (timeline, resources with progress
// frames, every picture drawn once) and, when it loads, drawn at up to four
// ticks chosen by the input; a tick earlier than the last one puts the show
// back to its start state first, as a seek in author's mode does.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "script/show.h"
#include "show_device.h"
#include "show_fixtures.h"

namespace {


class ScriptWriter {
 public:
  explicit ScriptWriter(FuzzedDataProvider& in) : in_(in) {}

  std::string write() {
    const int lines = in_.ConsumeIntegralInRange(1, 48);
    for (int i = 0; i < lines && in_.remaining_bytes() > 0; ++i) line(0);
    return std::move(out_);
  }

 private:
  template <size_t N>
  const char* pick(const char* const (&pool)[N]) {
    return pool[in_.ConsumeIntegralInRange<size_t>(0, N - 1)];
  }
  bool chance(int percent) { return in_.ConsumeIntegralInRange(0, 99) < percent; }

  std::string blank() {
    static const char* const kBlanks[] = {" ", " ", " ", "\t", "  \t ", "\t\t"};
    return pick(kBlanks);
  }
  std::string lineEnd() {
    static const char* const kEnds[] = {"\r\n", "\r\n", "\r\n", "\r\n", "\n", "\r", "\n\r", "\r\r\n", " \r\n"};
    return pick(kEnds);
  }
  std::string keyword(std::string word) {
    switch (in_.ConsumeIntegralInRange(0, 5)) {
      case 0:
        for (char& c : word) c = static_cast<char>(c & ~0x20);
        break;
      case 1:
        word[0] = static_cast<char>(word[0] & ~0x20);
        break;
      default:
        break;
    }
    return word;
  }

  std::string name() {
    static const char* const kNames[] = {"s", "s", "k", "p", "p", "t", "f", "S", "a", "skin", "Light", "x",
                                         "0", "-1", "//", "loadpic", "\"q\"", "n\xE9", "s\x01"};
    if (chance(3)) return std::string(in_.ConsumeIntegralInRange<size_t>(250, 300), 'n');
    return pick(kNames);
  }
  // Mostly a good file of the kind the command reads, so that most shows
  // load and play; otherwise any name: damaged, missing, of another kind.
  enum class Kind { Scene, Picture, Alpha, Text, KeyMap, Music, Any };
  std::string file(Kind kind = Kind::Any) {
    static const char* const kScenes[] = {"s.lws", "k.lws", "plain.lws", "empty.lws"};
    static const char* const kPictures[] = {"p.bmp", "p.png", "p.jpg", "p.tga", "a.png", "sp ace.bmp", "data\\p.bmp",
                                            "P.BMP"};
    static const char* const kAlphas[] = {"a.png", "p.png", "p.bmp"};
    static const char* const kTexts[] = {"t.txt", "k.txt"};
    static const char* const kMusic[] = {"m.wav", "m.mod"};
    if (kind != Kind::Any && !chance(12)) {
      switch (kind) {
        case Kind::Scene: return pick(kScenes);
        case Kind::Picture: return pick(kPictures);
        case Kind::Alpha: return pick(kAlphas);
        case Kind::Text: return pick(kTexts);
        case Kind::KeyMap: return "k.txt";
        case Kind::Music: return pick(kMusic);
        case Kind::Any: break;
      }
    }
    const std::vector<std::string>& names = fuzzing::fixtureFileNames();
    if (chance(2)) return std::string(in_.ConsumeIntegralInRange<size_t>(250, 300), 'f') + ".bmp";
    return names[in_.ConsumeIntegralInRange<size_t>(0, names.size() - 1)];
  }
  std::string tick() {
    static const char* const kOdd[] = {"-1", "-20", "2147483647", "-2147483648", "2147483648", "99999999999999999999",
                                       "12x", "x12", "0x1F", "+5", "--3", "1e3", "nan", "1.5", "-0", "00000000000010"};
    if (chance(15)) return pick(kOdd);
    return std::to_string(in_.ConsumeIntegralInRange(0, 40) * 10 + (chance(30) ? in_.ConsumeIntegralInRange(0, 9) : 0));
  }
  std::string number() {
    static const char* const kOdd[] = {"-1", "-1.0", "0", "1e308", "-1e308", "1e-320", "nan", "NaN", "-nan", "inf",
                                       "-INF", "1e999", "0x1p3", "12x", ".", "-", "1.", "+.5", "2147483648", "1e",
                                       "0.5.5", "100000"};
    if (chance(20)) return pick(kOdd);
    const int v = in_.ConsumeIntegralInRange(-200, 400);
    return std::to_string(v / 100) + "." + std::to_string(std::abs(v % 100));
  }
  std::string colour() {
    static const char* const kColours[] = {"0x000000", "0xFFFFFF", "FF8000", "0x00ff00", "0xFFFFFFFF", "0x1FFFFFFFF",
                                           "ffz",      "-1",       "0x",     "0x0000ff", "12"};
    return pick(kColours);
  }

  // The fields of a command: sometimes cut short, sometimes with more after
  // them, sometimes two glued together.
  void fields(std::vector<std::string> f) {
    if (chance(10) && !f.empty()) f.resize(in_.ConsumeIntegralInRange<size_t>(0, f.size() - 1));
    if (chance(5)) f.push_back(chance(50) ? "// note" : number());
    for (size_t i = 0; i < f.size(); ++i) out_ += (i > 0 && chance(2) ? "" : blank()) + f[i];
  }

  void line(int depth) {
    if (chance(4)) out_ += blank();
    const int kind = in_.ConsumeIntegralInRange(0, 40);
    switch (kind) {
      case 0: out_ += keyword("loadscene"), fields({name(), file(Kind::Scene)}); break;
      case 1: out_ += keyword("loadkeys"), fields({name(), file(Kind::Scene)}); break;
      case 2: out_ += keyword("loadpic"), fields({name(), file(Kind::Picture)}); break;
      case 3: out_ += keyword("loadpict"), fields({name(), colour(), file(Kind::Picture)}); break;
      case 4: out_ += keyword("loadpica"), fields({name(), file(Kind::Picture)}); break;
      case 5: out_ += keyword("loadalpha"), fields({name(), file(Kind::Alpha)}); break;
      case 6: out_ += keyword("loadtext"), fields({name(), file(Kind::Text)}); break;
      case 7: out_ += keyword("loadkeymap"), fields({name(), file(Kind::KeyMap)}); break;
      case 8: out_ += keyword("setfont"), fields({name(), name()}); break;
      case 9: out_ += keyword("createpic"), fields({name()}); break;
      case 10: out_ += keyword(chance(50) ? "loadmod" : "loadstream"), fields({file(Kind::Music)}); break;
      case 11: out_ += keyword("timeadd"), fields({tick()}); break;
      case 12: repeatBlock(depth); break;
      case 13: out_ += keyword("endrepeat"); break;
      case 14:
      case 15: out_ += keyword("playscene"), fields({name(), tick(), number(), tick()}); break;
      case 16: out_ += keyword("crossfade"), fields({name(), tick(), tick(), number(), tick()}); break;
      case 17: out_ += keyword("renderinpic"), fields({name(), name(), tick(), tick(), number(), tick()}); break;
      case 18: out_ += keyword("switchkeys"), fields({name(), tick()}); break;
      case 19: out_ += keyword("playmusic"), fields({tick()}); break;
      case 20:
      case 21:
        out_ += keyword(chance(50) ? "showpic" : "addpic");
        fields({name(), tick(), tick(), number(), number(), number(), number(), number(), number(), number(), number(),
                number(), number()});
        break;
      case 22: showText(); break;
      case 23: out_ += keyword("rotatepic"), fields({name(), tick(), tick(), number(), number(), number(), number()}); break;
      case 24:
      case 25: out_ += keyword(chance(50) ? "fadeto" : "fadefrom"), fields({colour(), tick(), tick(), number()}); break;
      case 26: out_ += keyword("hidetranspinfog"), fields({name(), tick(), tick()}); break;
      case 27: out_ += keyword("flaresize"), fields({name(), tick(), number()}); break;
      case 28: out_ += keyword("slowflares"), fields({name(), tick(), tick()}); break;
      case 29: out_ += keyword("rottexture"), fields({name(), name(), tick(), tick(), number(), number(), number()}); break;
      case 30: out_ += keyword("switchmusic"), fields({tick(), file(Kind::Music)}); break;
      case 31: out_ += keyword("exit"), fields({tick()}); break;
      case 32: out_ += "//" + std::string(chance(50) ? "playscene s 0 1" : " a comment"); break;
      case 33: out_ += pick(kStrayWords); break;
      case 34: break;  // a blank line
      default:  // the common pair: a scene to play and a picture over it
        out_ += keyword("loadscene"), fields({name(), file(Kind::Scene)});
        out_ += lineEnd();
        out_ += keyword("playscene"), fields({name(), tick(), number()});
        break;
    }
    // The last line may end without a line end.
    if (in_.remaining_bytes() > 0 || chance(50)) out_ += lineEnd();
  }

  void showText() {
    out_ += keyword("showtext") + blank();
    switch (in_.ConsumeIntegralInRange(0, 3)) {
      case 0: out_ += "\"hello world\""; break;
      case 1: out_ += "\"unclosed"; break;
      case 2: out_ += "\"\""; break;
      default: out_ += name(); break;
    }
    fields({name(), tick(), tick(), number(), number(), number(), number(), number(), number(), number(), number()});
  }

  void repeatBlock(int depth) {
    // Counts stay at most 1000: a count near the int32 end is read until the
    // parser's budget of line readings stops it, seconds under the
    // sanitizers, which the script tests cover once.
    static const char* const kCounts[] = {"0", "1", "2", "3", "7", "20", "100", "1000", "-1", "x", "", "-2147483648"};
    static const char* const kPeriods[] = {"0", "1", "5", "20", "100", "-10", "2147483647", "-2147483648", "1.5"};
    out_ += keyword("repeat");
    fields({pick(kCounts), pick(kPeriods)});
    out_ += lineEnd();
    const int lines = in_.ConsumeIntegralInRange(0, depth < 2 ? 4 : 1);
    for (int i = 0; i < lines && in_.remaining_bytes() > 0; ++i) line(depth + 1);
    if (!chance(8)) out_ += keyword("endrepeat") + lineEnd();
  }

  static constexpr const char* kStrayWords[] = {"load", "playscene2", "\xEF\xBB\xBFloadpic p p.bmp", "repeat10 5",
                                                "endrepeat endrepeat", "0", "\"", "\t"};

  FuzzedDataProvider& in_;
  std::string out_;
};

struct Setup : fuzzing::ShowDevice {
  Setup() {
    const fuzzing::DataFolder& folder = fuzzing::dataFolder();
    for (const fuzzing::FixtureFile& f : fuzzing::showFixtures()) {
      const std::filesystem::path parent = std::filesystem::path(f.name).parent_path();
      if (!parent.empty()) folder.makeFolder(parent.string());
      folder.write(f.name, f.bytes);
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup* setup = new Setup;  // lives for the whole run
  FuzzedDataProvider in(data, size);
  sp::Show show;
  const sp::FrameContext frame = setup->frame();
  sp::ShowSettings settings;
  settings.scriptName = "fuzz";
  settings.depthFormat = setup->ctx.depthFormat;
  settings.musicFollowsTime = true;
  // The frames' ticks come from the end of the input, the script from the rest.
  double ticks[4];
  const int frames = in.ConsumeIntegralInRange(1, 4);
  for (int i = 0; i < frames; ++i) {
    static const double kOdd[] = {-1e9, -2147483648.0, 2147483647.0, 1e12, -0.5};
    ticks[i] = in.ConsumeIntegralInRange(0, 19) == 0 ? kOdd[in.ConsumeIntegralInRange(0, 4)]
                                                     : in.ConsumeIntegralInRange(-20, 420) + in.ConsumeProbability<double>();
  }
  settings.scriptText = ScriptWriter(in).write();
  // To read what a finding played: SHOWPLAYER_FUZZ_PRINT=1 fuzz_show FILE.
  static const bool print = std::getenv("SHOWPLAYER_FUZZ_PRINT") != nullptr;
  if (print) std::fprintf(stderr, "--- script\n%s\n--- ticks", settings.scriptText->c_str());
  for (int i = 0; print && i < frames; ++i) std::fprintf(stderr, " %.3f", ticks[i]);
  if (print) std::fprintf(stderr, "\n");
  // Whatever the script, a failure or a warning is one line on stderr.
  const auto oneLine = [](const std::string& s) {
    if (s.empty() || s.find_first_of("\r\n") != std::string::npos) std::abort();
  };
  const sp::LoadResult loaded = sp::loadShow(show, settings, frame, *setup->sound);
  for (const std::string& w : show.warnings) oneLine(w);
  if (!loaded) oneLine(loaded.message());
  if (loaded) {
    show.keepStartState(frame);
    double last = -1e300;
    for (int i = 0; i < frames; ++i) {
      if (ticks[i] < last) show.resetToStart();
      last = ticks[i];
      if (show.runTimeline(frame, ticks[i]) != sp::FrameOutcome::Continue) break;
    }
  }
  setup->sound->freeAll();
  return 0;
}
