/*
 * Parses short timeline scripts into a Show and checks the typed event lists, the music and exit
 * ticks and the warnings left behind. Parsed is the usual route: it fills in the script text and
 * name, runs parseTimeline once, and the test then reads the lists by position, in the order
 * parsing added the events. The earlier tests fix what well-formed lines mean and how repeat and
 * timeadd shift ticks, the middle ones how much of a faulty line still counts, and the later ones
 * where a huge repeat is cut. Listing a parsed show as text comes last.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/show.h"
#include "script/timeline_listing.h"

namespace sp {
namespace {

// Scripts are written with CR LF line ends, as the show's own.
std::string crlf(const std::string& s) {
  std::string out;
  for (char c : s) {
    // The CR goes in before the LF is copied, so "a\n" becomes "a\r\n". Text that already holds CR
    // LF would end up with two CRs, so scripts passed in use a bare \n.
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

struct Parsed {
  Show show;
  explicit Parsed(const std::string& script) {
    show.scriptText = crlf(script);
    show.scriptName = "test";
    show.parseTimeline();
  }
  // Collects pointers, not copies, in list order. A test can then check the size once and index
  // freely.
  template <typename T>
  std::vector<T*> all(TypedEventList<T>& list) {
    std::vector<T*> v;
    // The loop has no count to go by: it ends at the first null from at(), which is what an index
    // past the last event must give.
    for (int i = 0; T* e = list.at(i); ++i) v.push_back(e);
    return v;
  }
};

// The count says how many extra readings follow the first, so repeat 10 gives 11 events. Reading k
// adds k * 4250 to the written tick: 8430 for k = 0 and 8430 + 42500 = 50930 for k = 10. The line
// after the block makes the twelfth event.
TEST(Timeline, RepeatBlockIsReadCountPlusOneTimes) {
  Parsed p("repeat\t10\t4250\nplayscene\tt4\t8430\t0.2\t0\nendrepeat\nplayscene t5 100 1.0\n");
  const auto events = p.all(p.show.playSceneEvents);
  ASSERT_EQ(events.size(), 12u);
  for (int k = 0; k <= 10; ++k) EXPECT_EQ(events[k]->start, 8430 + 4250 * k);
  EXPECT_EQ(events[10]->start, 50930);
  EXPECT_EQ(events[11]->sceneName, "t5");
  EXPECT_EQ(events[11]->start, 100);  // after endrepeat: not shifted
  EXPECT_EQ(events[11]->frameOffset, 0);
}

// A timeadd in the block is undone before the next reading instead of piling up outside it, yet
// within the block it adds up from reading to reading. The offset starts at 5, the first reading
// makes it 105, the second 105 + 1000 + 100 = 1205, and the third 1205 + 1000 + 100 = 2305.
TEST(Timeline, TimeaddInsideABlockStaysInsideIt) {
  Parsed p("timeadd 5\nrepeat 2 1000\ntimeadd 100\nexit 0\nplayscene a 0 1\nendrepeat\nplayscene b 0 1\n");
  const auto events = p.all(p.show.playSceneEvents);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0]->start, 105);
  EXPECT_EQ(events[1]->start, 1205);
  EXPECT_EQ(events[2]->start, 2305);
  EXPECT_EQ(events[3]->start, 5);  // the offset returns to its value at repeat
  // exit is shifted like an event start and the last reading wins, so exit 0 ends up at the third
  // reading's offset.
  EXPECT_EQ(p.show.exitTick, 2305);
}

// One line for nearly each command, checked field by field. The first lines also show that command
// names ignore case and that a run of tabs and spaces separates fields just as a single one does.
TEST(Timeline, RecordsAndDefaults) {
  Parsed p(
      "PLAYSCENE\tt1b\t490\t0.90\t300\n"
      "showpic\t\t\tmask3\t \t1205\t24400\t0.5 0.5 1.0 1.0 1.0\n"
      "addpic viri01 0 1 0.5 0.5 1.0 1.0 0.7 0.4 0.4 2 2 0.1\n"
      "fadefrom\t0x000000\t0\t60\n"
      "fadeto ff8000 2480 2500 0.5\n"
      "hidetranspinfog t1 10 256\n"
      "slowflares t1 11 3\n"
      "flaresize t1 12 0.25\n"
      "rottexture t2 Metal 100 200 1 2 3\n"
      "crossfade t3 50 80 1.5\n"
      "renderinpic t4 pic 60 70 2 7\n"
      "switchkeys keys 30\n"
      "rotatepic viri01 0 10 0.5 0.5 0 90\n"
      "playmusic 7\n"
      "exit 14375\n"
      "exit 100\n");
  Show& s = p.show;
  auto* ps = s.playSceneEvents.at(0);
  ASSERT_NE(ps, nullptr);
  EXPECT_EQ(ps->sceneName, "t1b");
  EXPECT_EQ(ps->start, 490);
  EXPECT_DOUBLE_EQ(ps->speed, 0.9);
  EXPECT_EQ(ps->frameOffset, 300);

  // showpic and addpic share one list and differ in the additive flag. Their five start values are
  // x, y, width, height and opacity; five more, as on the addpic line, give the end state.
  auto layers = p.all(s.pictureLayerEvents);
  ASSERT_EQ(layers.size(), 2u);
  EXPECT_EQ(layers[0]->pictureName, "mask3");
  EXPECT_EQ(layers[0]->end, 24400);
  EXPECT_EQ(layers[0]->additive, 0);
  EXPECT_DOUBLE_EQ(layers[0]->to.opacity, 1.0);  // only start values: to = from
  EXPECT_DOUBLE_EQ(layers[0]->to.x, 0.5);
  EXPECT_EQ(layers[1]->additive, 1);
  EXPECT_DOUBLE_EQ(layers[1]->to.width, 2.0);
  EXPECT_DOUBLE_EQ(layers[1]->to.opacity, 0.1);

  auto fades = p.all(s.fadeEvents);
  ASSERT_EQ(fades.size(), 2u);
  EXPECT_EQ(fades[0]->fromColour, 1);
  EXPECT_EQ(fades[0]->colour, 0u);
  EXPECT_DOUBLE_EQ(fades[0]->maxOpacity, 1.0);
  EXPECT_EQ(fades[1]->fromColour, 0);
  EXPECT_EQ(fades[1]->colour, 0xFF8000u);
  EXPECT_DOUBLE_EQ(fades[1]->maxOpacity, 0.5);

  // Three commands feed this list, and kind tells them apart: 0 for hidetranspinfog, 1 for
  // flaresize, 2 for slowflares. The order is that of the script, hence kinds 0, 2, 1. The first
  // two commands fill flag, flaresize fills size.
  auto settings = p.all(s.sceneSettingEvents);
  ASSERT_EQ(settings.size(), 3u);
  EXPECT_EQ(settings[0]->kind, 0);
  EXPECT_EQ(settings[0]->flag, 0);  // 256: only the lowest byte counts
  EXPECT_EQ(settings[1]->kind, 2);
  EXPECT_EQ(settings[1]->flag, 3);
  EXPECT_EQ(settings[2]->kind, 1);
  EXPECT_DOUBLE_EQ(settings[2]->size, 0.25);

  auto* rt = s.rotTextureEvents.at(0);
  ASSERT_NE(rt, nullptr);
  EXPECT_EQ(rt->surfaceName, "Metal");
  EXPECT_EQ(rt->end, 200);
  EXPECT_DOUBLE_EQ(rt->rate[2], 3.0);

  auto* cf = s.crossfadeEvents.at(0);
  ASSERT_NE(cf, nullptr);
  EXPECT_EQ(cf->end, 80);
  EXPECT_EQ(cf->frameOffset, 0);
  auto* rp = s.renderInPicEvents.at(0);
  ASSERT_NE(rp, nullptr);
  EXPECT_EQ(rp->pictureName, "pic");
  EXPECT_EQ(rp->frameOffset, 7);
  EXPECT_EQ(s.switchKeysEvents.at(0)->start, 30);
  EXPECT_DOUBLE_EQ(s.rotatePicEvents.at(0)->angleTo, 90);
  EXPECT_EQ(s.musicTick, 7);
  EXPECT_EQ(s.exitTick, 100);  // the later exit wins even though it is earlier
  EXPECT_TRUE(s.warnings.empty());
}

// Quotes decide whether the field is the text itself or a name, and the quoted flag records which.
// Inside quotes, spaces are kept as written, both of them after the comma here. The numbers are
// start, end, then x, y, size and opacity; without a second set of four the end state equals the
// start.
TEST(Timeline, ShowTextQuotedAndNamed) {
  Parsed p("showtext \"Hello,  world\" font 0 10 0.1 0.2 0.05 1.0\nshowtext story font 5 6 0 0 0.1 1 1 1 0.2 0.5\n");
  auto texts = p.all(p.show.showTextEvents);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0]->text, "Hello,  world");
  EXPECT_EQ(texts[0]->quoted, 1);
  EXPECT_EQ(texts[0]->keyMapName, "font");
  EXPECT_DOUBLE_EQ(texts[0]->from.y, 0.2);
  EXPECT_DOUBLE_EQ(texts[0]->to.size, 0.05);
  EXPECT_EQ(texts[1]->quoted, 0);
  EXPECT_EQ(texts[1]->text, "story");
  EXPECT_DOUBLE_EQ(texts[1]->to.x, 1.0);
}

// The file name is not split at spaces: blanks around it are trimmed, the one in "my song.mp3"
// stays. The name needs a line end after it, which the final line lacks.
TEST(Timeline, SwitchMusicTakesTheRestOfTheLine) {
  Parsed p("switchmusic\t300\t  data\\my song.mp3  \nexit 5\nswitchmusic 400 last.mp3");
  auto sw = p.all(p.show.switchMusicEvents);
  ASSERT_EQ(sw.size(), 1u);  // the last one runs into the end of the text and is dropped
  EXPECT_EQ(sw[0]->fileName, "data\\my song.mp3");
  EXPECT_EQ(sw[0]->start, 300);
  EXPECT_EQ(p.show.exitTick, 5);  // the line after a switchmusic is read
}

TEST(Timeline, LinesAuthorsGotWrongAreSkippedWithTheirLineNumber) {
  Parsed p(
      "playscene t1\n"                    // 1: too few arguments
      "exit 50\n"                         // 2: must not be swallowed by line 1
      "showtext \"open font 0 10 0 0 0.1 1\n"  // 3: unclosed quote
      "endrepeat\n"                       // 4: without repeat
      "showpic " + std::string(256, 'p') + " 0 1 0.5 0.5 1 1 1\n"  // 5: name too long
      "fadeto zz 0 10\n"                  // 6: not hexadecimal
      "playscene t1 12x 1.0\n"           // 7: the x ends the line before the speed
      "// playscene commented 0 1\n"
      "playscene ok 1 1.0\n");
  EXPECT_EQ(p.show.exitTick, 50);
  auto scenes = p.all(p.show.playSceneEvents);
  ASSERT_EQ(scenes.size(), 1u);
  EXPECT_EQ(scenes[0]->sceneName, "ok");
  EXPECT_TRUE(p.show.showTextEvents.empty());
  EXPECT_TRUE(p.show.pictureLayerEvents.empty());
  EXPECT_TRUE(p.show.fadeEvents.empty());
  ASSERT_EQ(p.show.warnings.size(), 6u);
  const int lines[] = {1, 3, 4, 5, 6, 7};
  for (size_t i = 0; i < 6; ++i)
    EXPECT_NE(p.show.warnings[i].find("test, line " + std::to_string(lines[i]) + ":"), std::string::npos)
        << p.show.warnings[i];
}

// Sets up the show by hand because Parsed would turn each \n into CR LF.
TEST(Timeline, LinuxLineEndsReadTheSame) {
  Show show;
  show.scriptText = "playscene a 1 1.0 2\nexit 9\n";
  show.parseTimeline();
  EXPECT_EQ(show.playSceneEvents.count(), 1);
  EXPECT_EQ(show.exitTick, 9);
}

// Fields read in order; the first that does not read ends the line's
// reading and keeps the rest at their defaults.
TEST(Timeline, TrailingCommentsLeaveTheFieldsBeforeThem) {
  Parsed p(
      "playscene t1 0 0.35 // intro\n"
      "crossfade t3 50 80 1.5 // slow\n"
      "renderinpic t4 pic 60 70 2 7x // seven\n"
      "switchkeys keys 30 // keys\n"
      "showpic mask 1 2 0.5 0.5 1 1 0.9 // still\n"
      "addpic viri 3 4 0.5 0.5 1 1 0.7 0 0 2 // to opacity missing\n"
      "showtext \"Hi\" font 5 6 0.1 0.2 0.05 1 // no end values\n"
      "rotatepic viri 0 10 0.5 0.5 0 90 // turn\n"
      "fadeto 0x000000 10 20 // to black\n"
      "hidetranspinfog t1 10 1 // on\n"
      "flaresize t1 12 0.25 // size\n"
      "rottexture t2 Metal 100 200 1 2 3 // spin\n"
      "switchmusic 300 song.mp3 // part of the file\n"
      "playmusic 7 // now\n"
      "exit 100x\n");
  Show& s = p.show;
  // The streamed front() runs only if the expectation fails, so it is not reached on an empty
  // list.
  EXPECT_TRUE(s.warnings.empty()) << s.warnings.front();
  ASSERT_EQ(s.playSceneEvents.count(), 1);
  EXPECT_DOUBLE_EQ(s.playSceneEvents.at(0)->speed, 0.35);
  EXPECT_EQ(s.playSceneEvents.at(0)->frameOffset, 0);
  ASSERT_EQ(s.crossfadeEvents.count(), 1);
  EXPECT_EQ(s.crossfadeEvents.at(0)->end, 80);
  EXPECT_DOUBLE_EQ(s.crossfadeEvents.at(0)->speed, 1.5);
  ASSERT_EQ(s.renderInPicEvents.count(), 1);
  EXPECT_EQ(s.renderInPicEvents.at(0)->frameOffset, 7);  // "7x" reads as 7
  ASSERT_EQ(s.switchKeysEvents.count(), 1);
  EXPECT_EQ(s.switchKeysEvents.at(0)->start, 30);
  // End values count only as a full set of five. The addpic line gives three, 0 0 2, and they are
  // dropped together: the end width is the start's 1, not 2.
  auto layers = p.all(s.pictureLayerEvents);
  ASSERT_EQ(layers.size(), 2u);
  EXPECT_DOUBLE_EQ(layers[0]->to.opacity, 0.9);
  EXPECT_DOUBLE_EQ(layers[1]->to.width, 1.0);  // no end opacity: to = from
  EXPECT_DOUBLE_EQ(layers[1]->to.opacity, 0.7);
  ASSERT_EQ(s.showTextEvents.count(), 1);
  EXPECT_DOUBLE_EQ(s.showTextEvents.at(0)->to.size, 0.05);
  ASSERT_EQ(s.rotatePicEvents.count(), 1);
  EXPECT_DOUBLE_EQ(s.rotatePicEvents.at(0)->angleTo, 90);
  ASSERT_EQ(s.fadeEvents.count(), 1);
  EXPECT_EQ(s.fadeEvents.at(0)->end, 20);
  EXPECT_DOUBLE_EQ(s.fadeEvents.at(0)->maxOpacity, 1.0);
  auto settings = p.all(s.sceneSettingEvents);
  ASSERT_EQ(settings.size(), 2u);
  EXPECT_EQ(settings[0]->flag, 1);
  EXPECT_DOUBLE_EQ(settings[1]->size, 0.25);
  ASSERT_EQ(s.rotTextureEvents.count(), 1);
  EXPECT_DOUBLE_EQ(s.rotTextureEvents.at(0)->rate[2], 3.0);
  ASSERT_EQ(s.switchMusicEvents.count(), 1);
  EXPECT_EQ(s.switchMusicEvents.at(0)->fileName, "song.mp3 // part of the file");
  EXPECT_EQ(s.musicTick, 7);
  EXPECT_EQ(s.exitTick, 100);
}

// Each case puts the start at 0 and varies speed and frame offset, the last two fields. A number
// that reads only in part keeps that part but ends the line, so "2.5x 9" gives speed 2.5 and
// leaves the offset at 0.
TEST(Timeline, NumbersReadTheirLeadingPart) {
  const struct {
    const char* line;
    int32_t frameOffset;
    double speed;
  } cases[] = {
      {"playscene a 0 +0.5 +7", 7, 0.5},
      {"playscene a 0 .5 -3", -3, 0.5},
      {"playscene a 0 1e1 12.9", 12, 10},       // the int stops at the point
      {"playscene a 0 2.5x 9", 0, 2.5},         // leftovers end the line
      {"playscene a 0 1 99999999999", 0, 1},    // out of range does not read
      {"playscene a 0 1 0x10", 0, 1},           // "%d" reads the 0, then stops
  };
  for (const auto& c : cases) {
    Parsed p(std::string(c.line) + "\n");
    ASSERT_EQ(p.show.playSceneEvents.count(), 1) << c.line;
    EXPECT_EQ(p.show.playSceneEvents.at(0)->frameOffset, c.frameOffset) << c.line;
    EXPECT_DOUBLE_EQ(p.show.playSceneEvents.at(0)->speed, c.speed) << c.line;
  }
  // The comma and the zz stop the first two lines before their ticks, which fadeto cannot do
  // without, so both are skipped with a warning. The third shows that an upper-case 0X prefix
  // reads too.
  Parsed hex("fadeto ff8000, 1 2\nfadeto 0xFF00zz 1 2\nfadefrom 0X0000ff 3 4 0.5\n");
  ASSERT_EQ(hex.show.fadeEvents.count(), 1);  // leftovers after a colour leave no ticks
  EXPECT_EQ(hex.show.fadeEvents.at(0)->colour, 0x0000FFu);
  EXPECT_EQ(hex.show.warnings.size(), 2u);
}

// Limits cut a repeat block short; the lines after it are still read.
TEST(Timeline, HostileRepeatsStopAndTheScriptEndStays) {
  // The block is empty, so no event limit could end it; the limit on line readings has to. The
  // warning names the repeat line, not the line where reading stopped.
  Parsed p("repeat 2000000000 1\nendrepeat\nplayscene after 5 1\nexit 3\n");
  EXPECT_EQ(p.show.exitTick, 3);
  ASSERT_EQ(p.show.playSceneEvents.count(), 1);
  EXPECT_EQ(p.show.playSceneEvents.at(0)->start, 5);  // the offset is back to its value at repeat
  ASSERT_EQ(p.show.warnings.size(), 1u);
  EXPECT_NE(p.show.warnings[0].find("test, line 1: the repeat block"), std::string::npos) << p.show.warnings[0];

  // Where it stops: five million line readings read a block of a hundred
  // lines about 50 000 times, far below the event budget.
  std::string block = "repeat 2000000000 1\nplayscene a 0 1\n";
  // With playscene and endrepeat these 98 lines make the block 100 lines long, so 5 000 000 / 100
  // = 50 000 readings, each adding one event.
  for (int i = 0; i < 98; ++i) block += "timeadd 0\n";
  Parsed cut(block + "endrepeat\nexit 3\n");
  EXPECT_GT(cut.show.playSceneEvents.count(), 49'000);
  EXPECT_LT(cut.show.playSceneEvents.count(), 51'000);
  EXPECT_EQ(cut.show.exitTick, 3);
  EXPECT_EQ(cut.show.warnings.size(), 1u);
}

// Legitimate size that must pass uncut: 999 999 + 1 readings of two lines are about two million
// line readings, below the five million allowed. The last reading shifts tick 0 by 999 999.
TEST(Timeline, AMillionEventsFitAndTheExitAfterThemIsRead) {
  Parsed p("repeat 999999 1\nplayscene a 0 1\nendrepeat\nexit 3\n");
  EXPECT_EQ(p.show.playSceneEvents.count(), 1'000'000);
  EXPECT_EQ(p.show.playSceneEvents.at(999'999)->start, 999'999);
  EXPECT_EQ(p.show.exitTick, 3);
  EXPECT_TRUE(p.show.warnings.empty());
}

TEST(Timeline, EventMemoryIsCutAtItsBudget) {
  // Long names cost their own storage: about 700 bytes an event, so the
  // 256 MiB budget holds under 400 000 of them.
  const std::string text(255, 't'), font(255, 'f');
  // The names are 255 characters each, one short of the length that gets a showpic name refused
  // above. At two lines a reading, fewer than 400 000 readings stay far below the line limit, so
  // memory is what cuts the block.
  Parsed p("repeat 5000000 1\nshowtext \"" + text + "\" " + font + " 0 1 0 0 0.1 1\nendrepeat\n" +
           "switchmusic 9 end.mp3\nexit 3\n");
  EXPECT_GT(p.show.showTextEvents.count(), 300'000);
  EXPECT_LT(p.show.showTextEvents.count(), 400'000);
  // Hitting the budget ends the block but not the script: a later event is still stored.
  EXPECT_EQ(p.show.switchMusicEvents.count(), 1);
  EXPECT_EQ(p.show.exitTick, 3);
  ASSERT_EQ(p.show.warnings.size(), 1u);
  EXPECT_NE(p.show.warnings[0].find("line 1:"), std::string::npos);
}

// The listing is grouped by event type, not sorted by script position or tick: fadeto comes before
// showtext although it is written after it. Defaults are spelled out, so the showtext line repeats
// its start values as end values, and numbers lose trailing zeros, 0.90 becoming 0.9.
TEST(Timeline, ListingFormat) {
  Parsed p("playscene t1b 490 0.90 300\nshowtext \"Hi there\" font 0 10 0.1 0.2 0.05 1\n"
           "fadeto 0x00ff00 5 6\nswitchmusic 9 a b.mp3\nplaymusic 0\nexit 14375\n");
  EXPECT_EQ(listTimeline(p.show),
            "playscene t1b 490 0.9 300\n"
            "fadeto 0x00FF00 5 6 1 0\n"
            "showtext \"Hi there\" font 0 10 0.1 0.2 0.05 1 0.1 0.2 0.05 1 1\n"
            "switchmusic a b.mp3 9 0\n"
            "playmusic 0\n"
            "exit 14375\n");
}

}  // namespace
}  // namespace sp
