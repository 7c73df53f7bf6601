// Hostile scripts found while hardening the readers: each must stay cheap.
#include <gtest/gtest.h>

#include <string>

#include "show_fixture.h"

namespace sp::testing {
namespace {

// A bad line inside a long repeat warned once per reading: millions of lines.
TEST(ScriptRegression, ABadLineInALongRepeatWarnsAFewTimesOnly) {
  Show show;
  show.scriptName = "s";
  show.scriptText = crlf("repeat 100000 1\nplayscene\nendrepeat\nplayscene main 5 1\n");
  show.parseTimeline();
  ASSERT_EQ(show.warnings.size(), 100u);
  EXPECT_EQ(show.warnings.front(), "s, line 2: playscene needs a scene, a start tick, a speed and an optional frame "
                                   "offset; line skipped");
  EXPECT_EQ(show.warnings.back(), "s: more than 99 timeline warnings; the rest are not shown");
  EXPECT_EQ(show.playSceneEvents.count(), 1);  // reading went on after the block
}

using ScriptRegressionShow = ShowFixture;

// Each createpic holds a 512 x 512 texture: a script of many ran out of memory.
TEST_F(ScriptRegressionShow, TooManyCreatedPicturesFailNamingTheLine) {
  std::string script;
  for (int i = 0; i < 257; ++i) script += "createpic p" + std::to_string(i) + "\n";
  Show& show = makeShow(script + "\n");
  const LoadResult r = init(show);
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.message(), "test, line 257: more than 256 createpic pictures");
}

TEST_F(ScriptRegressionShow, TooManyResourceCommandsFail) {
  writeFile("t.txt", "x");
  std::string script;
  for (int i = 0; i < 4097; ++i) script += "loadtext t" + std::to_string(i) + " t.txt\n";
  Show& show = makeShow(script + "\n");
  const LoadResult r = init(show);
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.message(), "test, line 4097: more than 4096 resource commands");
}

}  // namespace
}  // namespace sp::testing
