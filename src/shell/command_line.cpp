/*
 * Turns the argument list into a CommandLine or a single error message, and holds the usage,
 * version and help texts. parseCommandLine walks the arguments once, storing options as they come
 * and gathering the other words into one string. PositionalScan reads that string after the walk,
 * and the checks that compare options with each other come last, when the values are all known. A
 * refusal at any point returns through fail.
 */
#include "shell/command_line.h"

#include "common/ascii.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <string_view>

namespace sp {

namespace {

// The error messages and the help text write these two limits out as digits, so a new value has to
// be changed there as well.
constexpr size_t kMaxModeWord = 255;
constexpr int32_t kMaxScreenSide = 16384;

// The positional scan: like "%d %d %d %s %d" on the joined text. Reads stop
// at the first value that does not match; the rest keep their defaults.
class PositionalScan {
 public:
  // Keeps a view and no copy, so the joined text must outlive the scan.
  explicit PositionalScan(std::string_view text) : text_(text) {}

  void skipBlanks() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  }

  // %d: optional sign and at least one digit. A number outside int32 does
  // not match (scanf leaves that undefined).
  bool readInt(int32_t& out) {
    skipBlanks();
    // p runs ahead while pos_ stays put, so a failed read uses up blanks at most and leaves the
    // word itself for another read.
    size_t p = pos_;
    bool negative = false;
    if (p < text_.size() && (text_[p] == '+' || text_[p] == '-')) negative = text_[p++] == '-';
    const size_t digits = p;
    int64_t value = 0;
    while (p < text_.size() && std::isdigit(static_cast<unsigned char>(text_[p]))) {
      value = value * 10 + (text_[p] - '0');
      // Checked after each digit, so value stays far below the int64 limit however long the number
      // is. The + 1 lets 2147483648 through, because with a minus sign it is the lowest int32; the
      // range test after the sign is applied refuses it as a positive number.
      if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1) return false;
      ++p;
    }
    // A sign alone, or a word such as window, has no digits and does not match.
    if (p == digits) return false;
    if (negative) value = -value;
    if (value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min()) return false;
    out = static_cast<int32_t>(value);
    pos_ = p;
    return true;
  }

  // %s: a run of non-blank characters.
  bool readWord(std::string& out) {
    skipBlanks();
    const size_t start = pos_;
    while (pos_ < text_.size() && !std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    // Reached with nothing read only at the end of the text, since the blanks are already skipped.
    if (pos_ == start) return false;
    out.assign(text_.substr(start, pos_ - start));
    return true;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};


// Accepts the text only when strtod uses all of it, so 5x fails. The copy is there because strtod
// needs a terminating zero, which a view does not promise. The finite test refuses inf, nan and
// numbers too large for a double. out may be overwritten even when the result is false.
bool parseDouble(std::string_view s, double& out) {
  if (s.empty()) return false;
  const std::string copy(s);
  char* end = nullptr;
  out = std::strtod(copy.c_str(), &end);
  return end == copy.c_str() + copy.size() && std::isfinite(out);
}

// from_chars takes neither blanks nor a sign here, so -1 and +1 both fail, as does a number beyond
// 64 bits. The end test refuses trailing characters such as 12x.
bool parseUnsigned(std::string_view s, uint64_t& out) {
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

// A frame rate: a whole number or num/den, each part 1 to 1000000, and the
// rate from 1/1000 to 1000 frames per second.
bool parseFrameRate(std::string_view s, FrameRate& out) {
  const size_t slash = s.find('/');
  uint64_t num = 0, den = 1;
  // Without a slash the substring is the whole text and den stays 1. 30/ fails in the next test,
  // because its second part has no digits.
  if (!parseUnsigned(s.substr(0, slash), num)) return false;
  if (slash != std::string_view::npos && !parseUnsigned(s.substr(slash + 1), den)) return false;
  constexpr uint64_t kMaxPart = 1000000;
  // The zero and size tests come first, so the products stay at or below 1000000000 and cannot
  // overflow. 60000/1001 passes; 1001 fails because it exceeds 1 * 1000, and 1/1001 fails on the
  // other side.
  if (num == 0 || den == 0 || num > kMaxPart || den > kMaxPart || num > den * 1000 || den > num * 1000) return false;
  // Stored in lowest terms: 50/2 becomes 25/1, while 60000/1001 has no common factor and stays as
  // it is.
  const uint64_t g = std::gcd(num, den);
  out.num = static_cast<int64_t>(num / g);
  out.den = static_cast<int64_t>(den / g);
  return true;
}

// Builds a new outcome, so the options read before the error do not reach the caller through it.
ParseOutcome fail(std::string message) {
  ParseOutcome o;
  o.ok = false;
  o.error = std::move(message);
  return o;
}

}  // namespace

const char* usageLine() {
  return "usage: showplayer [width height depth [window] [start-tick]] [--script FILE] [--data DIR] "
         "[--headless] [--fixed-step MS] [--frames N] [--shot TICK:FILE]... [--audio-out FILE.wav] "
         "[--record FILE [--fps RATE]] [--author] [--input FILE] [--clock system|audio] [--stretch] "
         "[--threads N] [--timeline] [--help] [--version]";
}

// The macro must be a string literal, because the compiler joins it to the text before it.
const char* versionLine() { return "showplayer " SHOWPLAYER_VERSION; }

// Repeats defaults, ranges and key steps that live in code elsewhere, such as the 1/4x to 4x of
// AuthorClock's speed limits and the ten seconds of Shift with an arrow. A change to one of those
// needs a change here too.
const char* helpText() {
  return "Plays the built-in show (or a show script) in a window or on the whole screen.\n"
         "\n"
         "Positional values, read in order; the first that does not fit ends the list:\n"
         "  width height    output size in pixels (default 640 480; 0 0: the desktop's size). The\n"
         "                  show keeps its 4:3 shape: other shapes get black bars\n"
         "  depth           32 for a 32-bit back buffer in full screen, anything else for 16-bit\n"
         "  window          run in a window (any other word: full screen)\n"
         "  start-tick      start the show this many ticks (1/20 s) in\n"
         "\n"
         "Options:\n"
         "  --script FILE       play FILE instead of the built-in script\n"
         "  --data DIR          resolve the show's data paths against DIR (without it: the working\n"
         "                      directory, $XDG_DATA_HOME/showplayer, then the installed data)\n"
         "  --headless          no window and no sound device; draw off screen\n"
         "  --fixed-step MS     advance the frame clock by exactly MS milliseconds per frame\n"
         "  --frames N          end normally after N frames\n"
         "  --shot TICK:FILE    save the first frame at or past TICK as a PNG (repeatable)\n"
         "  --audio-out FILE    write the audio the show plays to a WAV file (in step with the frame\n"
         "                      clock; nothing goes to the speakers)\n"
         "  --record FILE       render off screen and write the show to a video file, H.264 and AAC in\n"
         "                      the container its extension names (.mp4, .mov or .mkv). Frame n shows\n"
         "                      start-tick + n * 20 / RATE ticks, with the exact music of those ticks.\n"
         "                      Width and height must be even (odd sizes are refused). Ends at the\n"
         "                      show's exit, after --frames or on Ctrl-C; the file is finished and\n"
         "                      playable on every way out. Shows progress on stderr at a terminal.\n"
         "  --fps RATE          frames per second for --record: 60 (default), 30, 60000/1001, ...\n"
         "  --stretch           fill the whole output size whatever its shape (no bars)\n"
         "  --threads N         draw on N threads (default: one per processor; 1 draws on the main\n"
         "                      thread alone; the pictures are the same either way)\n"
         "  --author            author's mode: move in the show's time with the keys below (in a\n"
         "                      window, or with --headless and --input)\n"
         "  --input FILE        scripted keys, one 'FRAME KEY' line each: frame 0 is the first frame\n"
         "                      drawn, and a key acts before its frame is drawn. Keys by their SDL\n"
         "                      names (Left, PageDown, F12, Space, .), modifiers as shift+Right\n"
         "  --clock audio       the show's time follows the sound card's played samples, so picture\n"
         "                      and music never drift apart (author's mode does so by itself);\n"
         "                      --clock system (the default) follows the system clock\n"
         "  --timeline          print the parsed timeline, one event a line, and exit\n"
         "  --help              show this text\n"
         "  --version           print the version\n"
         "Files named by options (--script, --input, --shot, --record, --audio-out) are paths from the\n"
         "working directory, or absolute; --data says only where the show's own paths (data\\x.jpg in a\n"
         "script) are read from.\n"
         "\n"
         "Keys in author's mode:\n"
         "  Space               pause and resume (the music too)\n"
         "  . and ,             while paused: the next and the previous tick\n"
         "  Left, Right         one second back, forward (with Shift: ten seconds)\n"
         "  Home, End           tick 0; ten seconds before the show's exit\n"
         "  Page Up, Page Down  the previous, next start of a scene, cross-fade or music switch\n"
         "  [ and ]             loop start and end at the current tick; L turns the loop on and off\n"
         "  - = 0               half, double (1/4x to 4x) and normal speed\n"
         "  F12                 save the frame as frame-TICK.png in the working folder\n"
         "  R                   build the show again now (it also does when a file it read is saved)\n"
         "  O                   the overlay (tick, time, scene, frames per second, state) on and off\n"
         "Every jump plays on exactly as a fresh start at the new tick would.\n"
         "\n"
         "Escape or closing the window ends the show. Exit status: 0 normal end, 1 a file failed\n"
         "to load, the display could not be opened or an output file could not be written, 2 a bad\n"
         "command line, an --input file that is unreadable or wrong, or an output file that cannot be\n"
         "created.\n";
}

// args must not include the program name, since the first element is already read as an argument.
// Options may stand in any order and between the positional values. When an option is repeated the
// last value wins, except for --shot, which collects them.
ParseOutcome parseCommandLine(const std::vector<std::string>& args) {
  ParseOutcome out;
  CommandLine& cl = out.line;
  std::string positional;

  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // One dash is not enough for an option, so a negative number such as -5 stays a positional
    // value. A bare -- does count as one and ends as an unknown option.
    if (a.size() < 2 || a[0] != '-' || a[1] != '-') {
      // Joining with a blank keeps neighbours apart, and it makes a quoted "640 480" read the same
      // as two separate arguments.
      if (!positional.empty()) positional += ' ';
      positional += a;
      continue;
    }
    std::string name = a;
    std::optional<std::string> inlineValue;
    // Splits at the first equals sign, so --script=a=b gives the value a=b.
    if (const size_t eq = a.find('='); eq != std::string::npos) {
      name = a.substr(0, eq);
      inlineValue = a.substr(eq + 1);
    }
    // Prefers the value after the equals sign; otherwise it takes the next argument and moves i
    // past it, so the loop does not read it again. That argument is taken whatever it looks like:
    // in --script --help the file is named --help.
    auto takeValue = [&](std::string& value) -> bool {
      if (inlineValue) {
        value = *inlineValue;
        return true;
      }
      if (i + 1 >= args.size()) return false;
      value = args[++i];
      return true;
    };
    // Asks whether an equals sign was there, not whether text followed it, so --help= is refused
    // too.
    auto noValue = [&]() { return !inlineValue.has_value(); };

    std::string value;
    if (name == "--help") {
      if (!noValue()) return fail("--help takes no value");
      cl.help = true;
    } else if (name == "--version") {
      if (!noValue()) return fail("--version takes no value");
      cl.version = true;
    } else if (name == "--stretch") {
      if (!noValue()) return fail("--stretch takes no value");
      cl.stretch = true;
    } else if (name == "--timeline") {
      if (!noValue()) return fail("--timeline takes no value");
      cl.listTimeline = true;
    } else if (name == "--author") {
      if (!noValue()) return fail("--author takes no value");
      cl.author = true;
    } else if (name == "--clock") {
      // When the value is missing the string is still empty, and the message shows an empty pair
      // of quotes.
      if (!takeValue(value) || (value != "system" && value != "audio"))
        return fail("--clock needs system or audio, got '" + printableText(value) + "'");
      cl.clockAudio = value == "audio";
    } else if (name == "--input") {
      // The empty test catches --input= as well, which takeValue counts as a given value. The
      // other file and folder options do the same.
      if (!takeValue(value) || value.empty()) return fail("--input needs a file of 'FRAME KEY' lines");
      cl.inputFile = value;
    } else if (name == "--headless") {
      if (!noValue()) return fail("--headless takes no value");
      cl.headless = true;
    } else if (name == "--script") {
      if (!takeValue(value) || value.empty()) return fail("--script needs a file");
      cl.scriptFile = value;
    } else if (name == "--data") {
      if (!takeValue(value) || value.empty()) return fail("--data needs a folder");
      cl.dataDir = value;
    } else if (name == "--audio-out") {
      if (!takeValue(value) || value.empty()) return fail("--audio-out needs a WAV file");
      cl.audioOut = value;
    } else if (name == "--record") {
      if (!takeValue(value) || value.empty()) return fail("--record needs a video file");
      cl.record = value;
    } else if (name == "--fps") {
      FrameRate rate;
      if (!takeValue(value) || !parseFrameRate(value, rate))
        return fail("--fps needs a rate above 0 and up to 1000 such as 60, 30 or 60000/1001, got '" + printableText(value) + "'");
      // Set only when the option appears, which lets the check after the loop refuse --fps without
      // --record.
      cl.fps = rate;
    } else if (name == "--fixed-step") {
      double ms = 0;
      if (!takeValue(value) || !parseDouble(value, ms) || ms <= 0 || ms > 3.6e6)
        return fail("--fixed-step needs a number of milliseconds above 0");
      cl.fixedStepMs = ms;
    } else if (name == "--threads") {
      uint64_t n = 0;
      // The upper limit is tested before the cast to int, so the cast cannot lose anything.
      if (!takeValue(value) || !parseUnsigned(value, n) || n == 0 || n > 64)
        return fail("--threads needs a whole number from 1 to 64");
      cl.threads = static_cast<int>(n);
    } else if (name == "--frames") {
      uint64_t n = 0;
      if (!takeValue(value) || !parseUnsigned(value, n) || n == 0) return fail("--frames needs a whole number above 0");
      cl.frames = n;
    } else if (name == "--shot") {
      if (!takeValue(value)) return fail("--shot needs TICK:FILE");
      // The first colon divides tick from file, so the file name may contain more of them:
      // 100:a:b.png saves tick 100 to a:b.png. An empty name fails on the size test and an empty
      // tick in parseDouble.
      const size_t colon = value.find(':');
      ShotRequest shot;
      if (colon == std::string::npos || colon + 1 >= value.size() ||
          !parseDouble(std::string_view(value).substr(0, colon), shot.tick) || shot.tick < 0) {
        return fail("--shot needs TICK:FILE with a tick of 0 or more, got '" + printableText(value) + "'");
      }
      shot.file = value.substr(colon + 1);
      cl.shots.push_back(std::move(shot));
    } else {
      return fail("unknown option '" + printableText(name) + "'");
    }
  }

  // Runs after the loop because positional values may still follow the last option.
  PositionalScan scan(positional);
  std::string mode;
  // The chain stops at the first read that fails, and the values already read stay in place. For
  // 800 600 window the size is taken, the depth does not match, and the mode word is never looked
  // at, so the window needs a depth before it.
  if (scan.readInt(cl.screenWidth) && scan.readInt(cl.screenHeight) && scan.readInt(cl.colourDepth) &&
      scan.readWord(mode)) {
    if (mode.size() > kMaxModeWord) return fail("the mode word is longer than 255 characters");
    if (equalsIgnoringCase(mode, "window")) cl.fullScreen = false;
    // The result is ignored on purpose: the start tick is optional, and a word that is no number
    // leaves the default.
    scan.readInt(cl.startOffset);
  }
  // Only the pair 0 0 means the desktop; 0 480 goes on to the range test and is refused.
  const bool desktop = cl.screenWidth == 0 && cl.screenHeight == 0;
  if (!desktop && (cl.screenWidth < 1 || cl.screenHeight < 1 || cl.screenWidth > kMaxScreenSide ||
                   cl.screenHeight > kMaxScreenSide)) {
    return fail("width and height must be 1 to 16384 pixels (or 0 0 for the desktop's size), got " +
                std::to_string(cl.screenWidth) + " x " + std::to_string(cl.screenHeight));
  }
  // Without this test 0 0 would pass as a size for a recording, since zero also counts as even
  // further down.
  if (desktop && (cl.headless || cl.record)) return fail("0 0 takes the desktop's size, which off-screen runs do not have");
  if (cl.fps && !cl.record) return fail("--fps goes with --record");
  if (cl.author && cl.record) return fail("--author plays live; it does not go with --record");
  if (cl.record) {
    if (cl.fixedStepMs) return fail("--record steps the clock by its own frame rate; use --fps instead of --fixed-step");
    if (cl.screenWidth % 2 != 0 || cl.screenHeight % 2 != 0) {
      return fail("--record needs an even width and height, got " + std::to_string(cl.screenWidth) + " x " +
                  std::to_string(cl.screenHeight));
    }
    // Set here so that the rest of the program sees a recording as an off-screen run even when
    // --headless was not given.
    cl.headless = true;
  }
  return out;
}

}  // namespace sp
