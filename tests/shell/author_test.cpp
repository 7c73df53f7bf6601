// Author's mode without a show: the keys' effect on the author's clock, and
// the --input key script.
#include "shell/author.h"

#include <gtest/gtest.h>

#include "shell/key_script.h"

namespace sp {
namespace {

// Builds a press without ctrl; the ctrl case below spells out the struct, whose third member is
// ctrl.
window::KeyPress key(const char* name, bool shift = false) { return {name, shift, false, false}; }

// Starting at tick 500 of a show that exits at 1000, with changes at 100,
// 400, 600 and 900: where each key lands and whether it is a seek.
TEST(AuthorClock, KeysMoveTheTime) {
  struct Case {
    window::KeyPress key;
    double time;
    bool seek;
  } cases[] = {
      {key("Right"), 520, true},      {key("Right", true), 700, true}, {key("Left"), 480, true},
      {key("Left", true), 300, true}, {key("Home"), 0, true},          {key("End"), 800, true},
      {key("PageUp"), 400, true},     {key("PageDown"), 600, true},    {key("."), 500, false},
      {key(","), 500, false},  // not paused: '.' and ',' do nothing
      {{"Right", false, true, false}, 500, false},  // ctrl+Right is no key of ours
  };
  for (const Case& c : cases) {
    // The marks are unsorted and hold 600 twice on purpose: PageUp and PageDown must still find
    // the nearest ones, 400 and 600. The other arguments are the start tick and the exit; End
    // lands at 1000 - 200 = 800.
    AuthorClock a(500, 1000, {900, 100, 600, 400, 600});
    a.press(c.key);
    EXPECT_EQ(a.time(), c.time) << c.key.name << (c.key.shift ? " with shift" : "");
    EXPECT_EQ(a.takeSeek(), c.seek) << c.key.name;
    // takeSeek clears what it reports, so one key press leads to one seek.
    EXPECT_FALSE(a.takeSeek());
  }
}

// 990 + 200 would be 1190 and is held at the exit, 1000; 0 - 20 is held at 0.
TEST(AuthorClock, SeeksStayBetweenZeroAndTheExit) {
  AuthorClock a(990, 1000, {});
  a.press(key("Right", true));
  EXPECT_EQ(a.time(), 1000);
  a.press(key("Home"));
  a.press(key("Left"));
  EXPECT_EQ(a.time(), 0);
  a.press(key("PageUp"));  // no marks: stays
  EXPECT_EQ(a.time(), 0);
}

// An exit of -1 sets no upper bound here, as the time moves on from 10 freely. While paused,
// advance changes nothing and only the step keys move the time.
TEST(AuthorClock, PauseStepAndSpeed) {
  AuthorClock a(10, -1, {});
  EXPECT_EQ(a.press(key("Space")), AuthorClock::Action::Pause);
  a.advance(5);
  EXPECT_EQ(a.time(), 10);
  a.press(key("."));
  EXPECT_EQ(a.time(), 11);
  EXPECT_FALSE(a.takeSeek());  // the next tick plays on
  a.press(key(","));
  EXPECT_EQ(a.time(), 10);
  EXPECT_TRUE(a.takeSeek());  // the previous one is a seek
  a.press(key("Space"));
  for (int i = 0; i < 4; ++i) a.press(key("="));
  EXPECT_EQ(a.speed(), 4.0);
  // Elapsed ticks are multiplied by the speed: 10 + 1 * 4 = 14.
  a.advance(1);
  EXPECT_EQ(a.time(), 14);
  for (int i = 0; i < 5; ++i) a.press(key("-"));
  EXPECT_EQ(a.speed(), 0.25);
  a.press(key("0"));
  EXPECT_EQ(a.speed(), 1.0);
}

// Both loop ends are first set at 100, an empty range, so L is refused and leaves nothing switched
// on. Otherwise the second L would switch looping off again.
TEST(AuthorClock, LoopJumpsBackPastItsEndAndOnlyWhenStartIsBeforeEnd) {
  AuthorClock a(100, 1000, {});
  a.press(key("]"));
  a.press(key("["));
  a.press(key("L"));
  EXPECT_FALSE(a.looping());  // no end after the start yet
  a.advance(5);
  a.press(key("]"));
  a.press(key("L"));
  ASSERT_TRUE(a.looping());
  a.advance(1);  // 105 -> 106: past the end
  EXPECT_EQ(a.time(), 100);
  EXPECT_TRUE(a.takeSeek());
  a.press(key("L"));
  // With the loop off, the time runs past the old end at 105 to 110. The seek from the jump was
  // taken above, so none is pending here.
  a.advance(10);
  EXPECT_EQ(a.time(), 110);
  EXPECT_FALSE(a.takeSeek());
}

TEST(AuthorClock, ALoopEndingAtTheExitJumpsBackThere) {
  AuthorClock a(990, 1000, {});
  a.press(key("["));
  a.press(key("Right"));  // lands on the exit
  a.press(key("]"));
  a.press(key("L"));
  // Drops the seek that Right left behind, so the one checked at the end can only come from the
  // loop.
  a.takeSeek();
  // No time passes: standing at 1000, both loop end and exit, is enough to jump back to 990.
  a.advance(0);
  EXPECT_EQ(a.time(), 990);
  EXPECT_TRUE(a.takeSeek());
}

// Keys come out sorted by frame, and those of one frame keep their order in the text: PageDown
// before "." at 2, F12 before "+" at 9. Key and modifier names ignore case and are stored in their
// standard spelling. A lone "+" is a key, not a modifier separator.
TEST(KeyScript, ReadsFramesKeysAndModifiers) {
  const KeyScript s = parseKeyScript("# keys\r\n5 shift+Right\n\n2 pagedown\n 2 .\n7 CTRL+r\n9 F12\n9 +\n", "keys.txt");
  ASSERT_TRUE(s.ok()) << s.error;
  ASSERT_EQ(s.keys.size(), 6u);
  EXPECT_EQ(s.keys[0].frame, 2u);
  EXPECT_EQ(s.keys[0].key.name, "PageDown");
  EXPECT_EQ(s.keys[1].key.name, ".");
  EXPECT_EQ(s.keys[2].key.name, "Right");
  EXPECT_TRUE(s.keys[2].key.shift);
  EXPECT_EQ(s.keys[3].key.name, "R");
  EXPECT_TRUE(s.keys[3].key.ctrl);
  EXPECT_EQ(s.keys[4].key.name, "F12");
  EXPECT_EQ(s.keys[5].key.name, "+");
}

TEST(KeyScript, NamesTheLineThatIsWrong) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"1 Left\nx Left\n", "keys.txt, line 2: expected 'FRAME KEY' with a frame number of 0 or more"},
      {"-1 Left\n", "keys.txt, line 1: expected 'FRAME KEY' with a frame number of 0 or more"},
      {"3\n", "keys.txt, line 1: no key after the frame number"},
      {"3 Lefty\n", "keys.txt, line 1: unknown key 'Lefty'"},
      {"3 F0\n", "keys.txt, line 1: unknown key 'F0'"},
      {"3 meta+Left\n", "keys.txt, line 1: unknown modifier 'meta' (shift, ctrl or alt)"},
      {"1 Left\r\r#\r\n x\tLeft\n", "keys.txt, line 4: expected 'FRAME KEY' with a frame number of 0 or more"},
      {"1 Left\n2 a\x01" "b\n", "keys.txt, line 2: unknown key 'a\\x01b'"},
  };
  for (const auto& c : cases) {
    const KeyScript s = parseKeyScript(c.text, "keys.txt");
    EXPECT_EQ(s.error, c.error) << c.text;
    // One wrong line rejects the whole script: the valid "1 Left" before it is not kept.
    EXPECT_TRUE(s.keys.empty());
  }
}

}  // namespace
}  // namespace sp
