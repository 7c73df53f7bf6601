/*
 * Runs parseCommandLine on whole argument lists and checks the ParseOutcome: first ok or error,
 * then the values in line. Most lists are written as one string and cut into words by split.
 * Positional words come in a fixed order (width, height, colour depth, mode word, start offset),
 * and a word that does not match ends that scan without an error, which a table of cases pins
 * down. Options, refused input, the frame rate, the longest mode word and the flags have tests of
 * their own. The tests share no state, so their order does not matter.
 */
#include "shell/command_line.h"

#include <gtest/gtest.h>

#include <sstream>

namespace sp {
namespace {

// Reading with >> skips runs of white space, so "" gives an empty list rather than one empty word.
// There is no quoting: an argument with a space inside cannot be written this way.
std::vector<std::string> split(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The expected values repeat the defaults (640, 480, 32, full screen, 0) wherever args does not
// get as far as that word.
struct PositionalCase {
  const char* args;
  int32_t width, height, depth;
  bool fullScreen;
  int32_t start;
};

// GoogleTest finds this by the type's namespace, so it has to stay beside PositionalCase; without
// it a failing case prints as raw bytes.
void PrintTo(const PositionalCase& c, std::ostream* os) { *os << '"' << c.args << '"'; }

class PositionalScan : public testing::TestWithParam<PositionalCase> {};

TEST_P(PositionalScan, FillsValuesUpToTheFirstMismatch) {
  const PositionalCase& c = GetParam();
  const ParseOutcome o = parseCommandLine(split(c.args));
  ASSERT_TRUE(o.ok) << o.error;
  EXPECT_EQ(o.line.screenWidth, c.width);
  EXPECT_EQ(o.line.screenHeight, c.height);
  EXPECT_EQ(o.line.colourDepth, c.depth);
  EXPECT_EQ(o.line.fullScreen, c.fullScreen);
  EXPECT_EQ(o.line.startOffset, c.start);
}

// In "800x600 16" the 800 is taken, then "x600" is no number, so the height stays 480 and the 16
// is not reached. In "12x" the digits at the front count and the start offset becomes 12.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, PositionalScan,
    testing::Values(PositionalCase{"", 640, 480, 32, true, 0},
                    PositionalCase{"800 600", 800, 600, 32, true, 0},
                    PositionalCase{"800 600 16 window", 800, 600, 16, false, 0},
                    PositionalCase{"640 480 32 WINDOW 1000", 640, 480, 32, false, 1000},
                    PositionalCase{"640 480 32 WiNdOw -20", 640, 480, 32, false, -20},
                    PositionalCase{"640 480 32 full 300", 640, 480, 32, true, 300},
                    // The desktop's size, found when the window opens.
                    PositionalCase{"0 0 32 window", 0, 0, 32, false, 0},
                    // The mode word needs all three numbers first.
                    PositionalCase{"window", 640, 480, 32, true, 0},
                    PositionalCase{"800 window", 800, 480, 32, true, 0},
                    // A mismatch keeps it and everything after at the defaults.
                    PositionalCase{"800x600 16", 800, 480, 32, true, 0},
                    PositionalCase{"1024 768 32 window abc", 1024, 768, 32, false, 0},
                    PositionalCase{"1024 768 32 window 12x", 1024, 768, 32, false, 12},
                    PositionalCase{"+320 240", 320, 240, 32, true, 0},
                    // A number outside 32 bits does not match.
                    PositionalCase{"640 480 99999999999 window", 640, 480, 32, true, 0}));

TEST(CommandLine, OptionsAreTakenOutBeforeThePositionalScan) {
  // With the options and their values taken out, "320 240 32 window 7" is left. The 50, 3 and
  // 0:a.png belong to the option before them and must not slip into the positional words. Values
  // are given both after a space and after an equals sign.
  const ParseOutcome o = parseCommandLine(split(
      "320 --headless 240 --fixed-step 50 32 --frames 3 window --shot 0:a.png 7 --shot=12.5:b.png "
      "--script s.txt --data=/tmp/d --threads 3 --author --input keys.txt"));
  ASSERT_TRUE(o.ok) << o.error;
  const CommandLine& c = o.line;
  EXPECT_EQ(c.screenWidth, 320);
  EXPECT_EQ(c.screenHeight, 240);
  EXPECT_FALSE(c.fullScreen);
  EXPECT_EQ(c.startOffset, 7);
  EXPECT_TRUE(c.headless);
  EXPECT_EQ(c.fixedStepMs, 50.0);
  EXPECT_EQ(c.frames, 3u);
  // Has to stop the test on a wrong count, since the next lines index both entries.
  ASSERT_EQ(c.shots.size(), 2u);
  EXPECT_EQ(c.shots[0].tick, 0.0);
  EXPECT_EQ(c.shots[0].file, "a.png");
  EXPECT_EQ(c.shots[1].tick, 12.5);
  EXPECT_EQ(c.shots[1].file, "b.png");
  EXPECT_EQ(c.scriptFile, "s.txt");
  EXPECT_EQ(c.dataDir, "/tmp/d");
  EXPECT_EQ(c.threads, 3);
  EXPECT_TRUE(c.author);
  EXPECT_EQ(c.inputFile, "keys.txt");
}

TEST(CommandLine, RejectsBadOptionsAndValues) {
  // Each string is a whole command line that must fail by itself: a value missing, out of range or
  // with letters after it, a value given to a flag, or options that exclude each other. Option
  // values are stricter than positional ones: "--frames 2x" is refused, while a start offset of
  // "12x" passes as 12.
  const char* bad[] = {
      "--nonsense",        "--frames",          "--frames 0",          "--frames -3",       "--frames 2x",
      "--fixed-step 0",    "--fixed-step abc",  "--fixed-step -5",     "--shot 10",         "--shot :x.png",
      "--shot 10:",        "--shot -1:a.png",   "--script",            "--data",            "--headless=1",
      "0 480",             "640 0",             "20000 480",           "640 -480",          "--threads 0",
      "--threads 65",      "--threads two",     "--author=1",          "--input",           "--author --record a.mp4",
      "--stretch=1",       "--version=2",
      // 0 0 is the desktop's size, which off-screen runs have not.
      "0 0 --headless",    "0 0 --record a.mp4", "0 5",
  };
  for (const char* args : bad) {
    const ParseOutcome o = parseCommandLine(split(args));
    EXPECT_FALSE(o.ok) << args;
    EXPECT_FALSE(o.error.empty()) << args;
    // A refusal carries a message of one line, with no line break at its end either.
    EXPECT_EQ(o.error.find('\n'), std::string::npos) << args;
  }
}

TEST(CommandLine, RecordTakesARateInLowestTermsAndImpliesHeadless) {
  // The rate is reduced by the common divisor: 50/2 becomes 25/1, while 60000/1001 has none and
  // stays. The first row, without --fps, expects 60/1.
  const struct {
    const char* args;
    int64_t num, den;
  } cases[] = {
      {"--record a.mp4", 60, 1},
      {"--record a.mp4 --fps 30", 30, 1},
      {"--record a.mp4 --fps=60000/1001", 60000, 1001},
      {"--record a.mp4 --fps 50/2", 25, 1},
      {"--record a.mp4 --fps 1000", 1000, 1},
      {"--record a.mp4 --fps 1/1000", 1, 1000},
  };
  for (const auto& c : cases) {
    const ParseOutcome o = parseCommandLine(split(c.args));
    ASSERT_TRUE(o.ok) << c.args << ": " << o.error;
    EXPECT_EQ(o.line.record, "a.mp4");
    EXPECT_TRUE(o.line.headless);
    // A missing rate reads as a default FrameRate, so the first row holds whether the parser fills
    // in 60/1 or leaves fps empty.
    const FrameRate rate = o.line.fps.value_or(FrameRate{});
    EXPECT_EQ(rate.num, c.num) << c.args;
    EXPECT_EQ(rate.den, c.den) << c.args;
  }
}

TEST(CommandLine, ModeWordLongerThan255IsRejected) {
  // Both sides of the limit: 255 letters that spell no mode are still accepted, one more makes the
  // parse fail.
  EXPECT_TRUE(parseCommandLine({"640", "480", "32", std::string(255, 'w')}).ok);
  EXPECT_FALSE(parseCommandLine({"640", "480", "32", std::string(256, 'w')}).ok);
}

TEST(CommandLine, HelpVersionAndStretchAreFlags) {
  const ParseOutcome o = parseCommandLine({"--help", "--version", "--stretch"});
  ASSERT_TRUE(o.ok);
  EXPECT_TRUE(o.line.help);
  // The author's keys are listed.
  for (const char* key : {"Space", "Left, Right", "Home, End", "Page Up, Page Down", "[ and ]", "F12"})
    EXPECT_NE(std::string(helpText()).find(key), std::string::npos) << key;
  EXPECT_TRUE(o.line.version);
  EXPECT_TRUE(o.line.stretch);
  // Stretch is off without arguments, so the true above comes from the flag.
  EXPECT_FALSE(parseCommandLine({}).line.stretch);
}

}  // namespace
}  // namespace sp
