// The player's command line: the positional values the show has always read
// ("%d %d %d %s %d": width, height, colour depth, mode word, start tick) and
// the `--` options that drive it from tests, benchmarks and scripts. Options
// are taken out before the positional scan so they never disturb it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sp {

struct ShotRequest {
  double tick = 0;   // the first presented frame whose show time is >= tick
  std::string file;  // PNG written there
};

// A frame rate of num / den frames per second, in lowest terms.
struct FrameRate {
  int64_t num = 60;
  int64_t den = 1;
};

struct CommandLine {
  // Positional values, with the defaults the scan leaves in place. The
  // output size: the show draws at the largest 4:3 size inside it unless
  // stretched; 0 x 0 means the desktop's size.
  int32_t screenWidth = 640;
  int32_t screenHeight = 480;
  int32_t colourDepth = 32;  // only "== 32" matters
  bool fullScreen = true;    // false when the mode word is "window", any case
  int32_t startOffset = 0;   // ticks

  // Options.
  std::optional<std::string> scriptFile;  // --script: play this instead of the built-in script
  std::optional<std::string> dataDir;     // --data: resolve show paths against it
  bool headless = false;                  // --headless: no window, no sound device
  std::optional<double> fixedStepMs;      // --fixed-step: ms the clock advances per frame
  std::optional<uint64_t> frames;         // --frames: end normally after this many frames
  std::optional<int> threads;             // --threads: rasterizer threads (default: one per processor)
  std::vector<ShotRequest> shots;         // --shot TICK:FILE, repeatable
  std::optional<std::string> audioOut;    // --audio-out: write the show's audio to this WAV file
  std::optional<std::string> record;      // --record: write the show to this video file (implies headless)
  std::optional<FrameRate> fps;           // --fps: the recording's frame rate (60 when absent)
  bool stretch = false;                   // --stretch: the show fills the output whatever its shape
  bool listTimeline = false;              // --timeline: print the parsed timeline and exit
  bool author = false;                    // --author: the author's keys move in the show's time
  std::optional<std::string> inputFile;   // --input: scripted key presses ("FRAME KEY" lines)
  bool clockAudio = false;                // --clock audio: the sound card's samples lead the show
  bool help = false;                      // --help
  bool version = false;                   // --version
};

struct ParseOutcome {
  bool ok = true;
  std::string error;  // one line, for stderr, when !ok
  CommandLine line;
};

// args excludes the program name.
ParseOutcome parseCommandLine(const std::vector<std::string>& args);

// One usage line, the long form for --help, and the --version line.
const char* usageLine();
const char* helpText();
const char* versionLine();

}  // namespace sp
