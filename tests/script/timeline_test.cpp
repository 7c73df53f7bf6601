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
  template <typename T>
  std::vector<T*> all(TypedEventList<T>& list) {
    std::vector<T*> v;
    for (int i = 0; T* e = list.at(i); ++i) v.push_back(e);
    return v;
  }
};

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

TEST(Timeline, TimeaddInsideABlockStaysInsideIt) {
  Parsed p("timeadd 5\nrepeat 2 1000\ntimeadd 100\nexit 0\nplayscene a 0 1\nendrepeat\nplayscene b 0 1\n");
  const auto events = p.all(p.show.playSceneEvents);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0]->start, 105);
  EXPECT_EQ(events[1]->start, 1205);
  EXPECT_EQ(events[2]->start, 2305);
  EXPECT_EQ(events[3]->start, 5);  // the offset returns to its value at repeat
  EXPECT_EQ(p.show.exitTick, 2305);
}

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
      "playscene t1 12x 1.0\n"            // 7: tick is not a number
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

TEST(Timeline, LinuxLineEndsReadTheSame) {
  Show show;
  show.scriptText = "playscene a 1 1.0 2\nexit 9\n";
  show.parseTimeline();
  EXPECT_EQ(show.playSceneEvents.count, 1);
  EXPECT_EQ(show.exitTick, 9);
}

TEST(Timeline, HostileRepeatsStop) {
  Parsed p("repeat 2000000000 1\nendrepeat\nexit 3\n");
  EXPECT_FALSE(p.show.warnings.empty());
}

TEST(Timeline, LongRepeatsAreCutAtTheEventLimit) {
  // Twice the built-in show's events read whole; a repeat worth millions stops early.
  Parsed room("repeat 99999 1\nplayscene a 0 1\nendrepeat\nexit 3\n");
  EXPECT_EQ(room.show.playSceneEvents.count, 100'000);
  EXPECT_EQ(room.show.exitTick, 3);
  EXPECT_TRUE(room.show.warnings.empty());

  Parsed cut("repeat 5000000 1\nplayscene a 0 1\nfadeto 0 0 1\nendrepeat\n");
  EXPECT_LE(cut.show.playSceneEvents.count + cut.show.fadeEvents.count, 200'001);
  ASSERT_FALSE(cut.show.warnings.empty());
  EXPECT_NE(cut.show.warnings.back().find("reading stopped"), std::string::npos);
}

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
