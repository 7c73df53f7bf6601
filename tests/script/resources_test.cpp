/*
 * Runs small show scripts through init and checks what the resource commands leave behind:
 * pictures, texts, key maps, warnings or a failure message. The fixture writes its image and text
 * files first, because init reads them while it works through the script. The device's present
 * count and the recorded frames then tell how many progress frames were shown and what they held.
 * Two parameterised suites run one test body over several scripts, and firstNamedFile is tested on
 * bare script text.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "pictures/picture.h"
#include "script/show.h"
#include "show_fixture.h"

namespace sp {
namespace {

class Resources : public testing::ShowFixture {
 protected:
  void SetUp() override {
    ShowFixture::SetUp();
    writeBmp("data/red.bmp", 8, 8, [](int, int) { return 0xFF0000u; });
    writeBmp("data/my pic.bmp", 4, 4, [](int, int) { return 0x00FF00u; });
    // Only the left half holds 0x80, so the first pixel tells a picture that received this mask
    // (alpha 0x80) from one that did not (alpha 0xFF).
    writeBmp("data/mask.bmp", 8, 8, [](int x, int) { return x < 4 ? 0x800000u : 0x000000u; });
    writeFile("data/t.txt", "line one\r\nline two\r\n");
  }
};

// Timeline lines add no progress frame, and playing a scene that was never loaded does not make
// init fail.
TEST_F(Resources, TimelineOnlyScriptLoadsNothingAndShowsNoProgress) {
  Show& s = makeShow("playscene a 0 1.0\nexit 10\n");
  ASSERT_TRUE(init(s));
  EXPECT_EQ(s.pictures.count(), 0);
  EXPECT_EQ(ctx_.device->presentCount(), 0u);
}

// The upper-case path still finds data/my pic.bmp, so file lookup ignores case too, while 'A' and
// 'a' remain two different names.
TEST_F(Resources, KeywordsIgnoreCaseNamesDoNot) {
  Show& s = makeShow("LOADPIC\tA\tdata\\red.bmp\nLoadPic\tb\tDATA\\MY PIC.BMP\n");
  const LoadResult r = init(s);
  ASSERT_TRUE(r) << r.message();
  EXPECT_NE(s.pictures.findByName("A"), nullptr);
  EXPECT_EQ(s.pictures.findByName("a"), nullptr);
  // A file argument keeps its spaces.
  ASSERT_NE(s.pictures.findByName("b"), nullptr);
  EXPECT_NE(s.pictures.findByName("b")->texture, nullptr);
  // Both lines have a line end, so both commands get a progress frame.
  EXPECT_EQ(ctx_.device->presentCount(), 2u);
}

// A script whose last line has no line end.
struct LastLine {
  const char* lastLine;
  // Whether the command takes effect when the text stops right after it. This depends on the
  // keyword: loadpic and loadpict are dropped, loadpica and loadtext still run.
  bool runs;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LastLine. Without it a failing case would be shown as raw bytes instead of its script line.
void PrintTo(const LastLine& c, std::ostream* os) { *os << c.lastLine; }

class ResourcesLastLine : public Resources, public ::testing::WithParamInterface<LastLine> {};

TEST_P(ResourcesLastLine, WithoutLineEnd) {
  const LastLine& c = GetParam();
  Show& s = makeShow(std::string("loadtext first data\\t.txt\n") + c.lastLine);
  // No final CR LF: crlf() adds none to a text that does not end with LF.
  ASSERT_TRUE(init(s));
  // Depending on the keyword, p would be a picture or a text, so both lists are searched.
  const bool ran = s.pictures.findByName("p") != nullptr || s.texts.findByName("p") != nullptr;
  EXPECT_EQ(ran, c.runs);
  EXPECT_EQ(ctx_.device->presentCount(), 1u);  // the last command never gets a progress frame
}

INSTANTIATE_TEST_SUITE_P(Lines, ResourcesLastLine,
                         ::testing::Values(LastLine{"loadpic p data\\red.bmp", false},
                                           LastLine{"loadpict p 0x000000 data\\red.bmp", false},
                                           LastLine{"loadpica p data\\red.bmp", true},
                                           LastLine{"loadtext p data\\t.txt", true}));

TEST_F(Resources, AShowBuiltBesideAnotherShowsNoProgress) {
  Show& s = makeShow("loadtext a data\\t.txt\nloadtext b data\\t.txt\n");
  // Must be set before init, because the progress frames are presented while init runs the
  // commands.
  settings_.noProgressFrames = true;
  ASSERT_TRUE(init(s));
  EXPECT_EQ(ctx_.device->presentCount(), 0u);
}

TEST_F(Resources, TextsKeepTheirBytes) {
  Show& s = makeShow("loadtext story data\\t.txt\n");
  ASSERT_TRUE(init(s));
  ASSERT_NE(s.texts.findByName("story"), nullptr);
  EXPECT_EQ(s.texts.findByName("story")->text, "line one\r\nline two\r\n");
}

struct Failure {
  const char* script;
  // A part of the failure message that must appear; the wording around it is free to change.
  const char* mentions;
};
void PrintTo(const Failure& c, std::ostream* os) { *os << c.script; }

class ResourceFailures : public Resources, public ::testing::WithParamInterface<Failure> {};

TEST_P(ResourceFailures, NameTheFile) {
  const Failure& c = GetParam();
  Show& s = makeShow(c.script);
  const LoadResult r = init(s);
  EXPECT_FALSE(r);
  EXPECT_NE(r.message().find(c.mentions), std::string::npos) << r.message();
}

INSTANTIATE_TEST_SUITE_P(Scripts, ResourceFailures,
                         ::testing::Values(Failure{"loadpic p data\\missing.bmp\n", "missing.bmp"},
                                           Failure{"loadtext p data\\none.txt\n", "none.txt"},
                                           Failure{"loadalpha nobody data\\mask.bmp\n", "nobody"},
                                           Failure{"loadkeymap k data\\gone.map\n", "gone.map"},
                                           Failure{"loadpic p data\\red.bmp\nsetfont k p\n", "key map 'k'"},
                                           Failure{"loadscene s data\\nothere.lws\n", "nothere.lws"},
                                           // A file a command failed to read is named with the command's line.
                                           Failure{"loadtext first data\\t.txt\nloadpic p data\\missing.bmp\n", ", line 2: "}));

// The key map must point at the very picture in the store, not at a copy. The 8 x 8 picture does
// not match the 64 x 32 of the map's header, and setfont accepts that.
TEST_F(Resources, SetFontAttachesThePicture) {
  writeFile("data/font.map", "width 64 height 32 glyph 8\nA 0 0 8\nB 8 0 8\n");
  Show& s = makeShow("loadpic fontpic data\\red.bmp\nloadkeymap font data\\font.map\nsetfont font fontpic\n");
  ASSERT_TRUE(init(s));
  KeyMap* k = s.keyMaps.findByName("font");
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->picture, s.pictures.findByName("fontpic"));
}

// Commands run in script order and setfont looks its key map up at once, so a loadkeymap further
// down comes too late and the whole init fails.
TEST_F(Resources, SetFontBeforeItsKeyMapFails) {
  writeFile("data/font.map", "width 64 height 32 glyph 8\nA 0 0 8\n");
  Show& s = makeShow("loadpic fontpic data\\red.bmp\nsetfont font fontpic\nloadkeymap font data\\font.map\n");
  EXPECT_FALSE(init(s));
}

// Loading a name twice keeps both pictures, in script order, each with its own texture. A lookup
// by name gives the first one, so the mask must change index 0 and leave index 1 opaque.
TEST_F(Resources, LoadAlphaGoesToTheFirstPictureOfThatName) {
  Show& s = makeShow("loadpic p data\\red.bmp\nloadpic p data\\red.bmp\nloadalpha p data\\mask.bmp\n");
  ASSERT_TRUE(init(s));
  Picture* first = s.pictures.at(0);
  Picture* second = s.pictures.at(1);
  gfx::LockedRect a, b;
  ASSERT_EQ(first->texture->LockRect(0, &a, nullptr, 0), gfx::kOk);
  ASSERT_EQ(second->texture->LockRect(0, &b, nullptr, 0), gfx::kOk);
  // The pixels are copied out before UnlockRect, since the bits pointer is valid only while the
  // texture is locked.
  const uint32_t firstLeft = static_cast<const uint32_t*>(a.bits)[0];
  const uint32_t secondLeft = static_cast<const uint32_t*>(b.bits)[0];
  first->texture->UnlockRect(0);
  second->texture->UnlockRect(0);
  EXPECT_EQ(firstLeft >> 24, 0x80u);
  EXPECT_EQ(secondLeft >> 24, 0xFFu);
}

// The progress number moves right and fades in: after n commands it reads
// 1 - 0.9^n, is drawn at that half fraction of the width and with alpha p * 255.
TEST_F(Resources, ProgressFrames) {
  std::string script;
  for (int i = 0; i < 10; ++i) script += "loadtext t" + std::to_string(i) + " data\\t.txt\n";
  Show& s = makeShow(script, 640, 480);
  ASSERT_TRUE(init(s));
  // One frame for each command: frames[i] is the state after i + 1 commands.
  ASSERT_EQ(frames_.frames.size(), 10u);
  // Finds the leftmost column, the topmost row and the brightest green value among the lit pixels.
  // Green stands for the brightness of the whole number.
  auto litExtent = [](const testing::FrameRecorder::Frame& f, uint32_t& left, uint32_t& top, uint32_t& peak) {
    // Starting at the frame size makes a black frame return left = 640, which fails the upper
    // bounds below instead of passing unnoticed.
    left = f.width;
    top = f.height;
    peak = 0;
    for (uint32_t y = 0; y < f.height; ++y)
      for (uint32_t x = 0; x < f.width; ++x) {
        const uint32_t g = (f.at(x, y) >> 8) & 0xFF;
        if (g == 0) continue;
        left = std::min(left, x);
        top = std::min(top, y);
        peak = std::max(peak, g);
      }
  };
  uint32_t left, top, peak;
  litExtent(frames_.frames[0], left, top, peak);
  EXPECT_NEAR(peak, 25u, 1u);  // 0.10: alpha 25
  // The first lit pixel may lie a little right of the drawing position, so a range of 8 pixels is
  // allowed.
  EXPECT_GE(left, 32u);        // at 5 % of 640
  EXPECT_LE(left, 40u);
  EXPECT_GE(top, 119u);
  litExtent(frames_.frames[9], left, top, peak);
  EXPECT_NEAR(peak, 166u, 1u);  // 0.65: alpha 166
  EXPECT_GE(left, 208u);        // at 32.6 % of 640 = 208.4
  EXPECT_LE(left, 216u);
}

// Unknown names give warnings and init still succeeds. Events are grouped by name: repeat 3 adds
// three copies to the original showpic q, which gives one warning for 4 events. The scene warning
// comes first although its line is the last in the script.
TEST_F(Resources, EventsNamingNothingAreReported) {
  Show& s = makeShow("loadpic p data\\red.bmp\nshowpic p 0 1 0.5 0.5 1 1 1\nrepeat 3 10\nshowpic q 0 1 0.5 0.5 1 1 1\n"
                     "endrepeat\nplayscene nowhere 0 1\n");
  ASSERT_TRUE(init(s));
  ASSERT_EQ(s.warnings.size(), 2u);
  EXPECT_NE(s.warnings[0].find("'nowhere'"), std::string::npos);
  EXPECT_NE(s.warnings[1].find("'q'; 4 events skipped"), std::string::npos) << s.warnings[1];
}

// Works on the script text alone, without a show or fixture, so none of the named files has to
// exist.
TEST(FirstNamedFile, IsTheFirstFileARunWouldLoad) {
  const struct {
    const char* script;
    const char* file;
  } cases[] = {
      {"loadpic\ta\tdata\\a.jpg\r\nloadscene\ts\tdata\\s.lws\r\n", "data\\a.jpg"},
      // Comments, timeline lines and the commands that name no file come first.
      {"// loadpic x data\\x.jpg\r\nplayscene\ts\t0\t1\r\ncreatepic\tp\r\nloadstream\tm\\y.mp3\r\n", "m\\y.mp3"},
      // A line without its file is skipped; a file name keeps its spaces.
      {"loadpic\ta\r\nloadpict\tb\t0x000000\tmy pic.bmp\r\n", "my pic.bmp"},
      // The last line without a line end is not run.
      {"exit 10\r\nloadpic\ta\tdata\\a.jpg", ""},
      {"exit 10\r\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(firstNamedFile(c.script), c.file) << c.script;
}

}  // namespace
}  // namespace sp
