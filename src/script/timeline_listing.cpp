/*
 * Turns the event records of a loaded show back into text, to be read after parsing has applied
 * offsets and repeats. The listing walks one event list after another and appends to a single
 * string, so lines are grouped by kind of event and not sorted by tick. Ticks come out as stored:
 * an event at tick 10 inside `repeat 2 100` is listed at 10, 110 and 210 when no other offset
 * applies.
 */
#include "script/timeline_listing.h"

#include <cstdio>

#include "script/show.h"

namespace sp {

namespace {

// One output line: the constructor writes the command word, each call adds a space and a field,
// and the destructor ends the line. Two must not be open on the same string at once, or their
// fields would mix. Copying is barred because a copy would write a second LF.
class Line {
 public:
  explicit Line(std::string& out, const char* command) : out_(out) { out_ += command; }
  ~Line() { out_ += '\n'; }
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;

  Line& text(const std::string& s) {
    out_ += ' ';
    out_ += s;
    return *this;
  }
  Line& quoted(const std::string& s) { return text('"' + s + '"'); }
  Line& integer(int64_t v) { return text(std::to_string(v)); }
  Line& flag(bool v) { return text(v ? "1" : "0"); }
  // %g keeps six significant digits, so 1234567 is listed as 1.23457e+06.
  Line& number(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", v);
    return text(buf);
  }
  Line& colour(uint32_t c) {
    char buf[16];
    // Drops the top byte and pads to six digits: 0xFF0000FF is listed as 0x0000FF.
    std::snprintf(buf, sizeof buf, "0x%06X", c & 0xFFFFFFu);
    return text(buf);
  }

 private:
  std::string& out_;
};

template <typename T, typename F>
void each(const TypedEventList<T>& list, F f) {
  // The cast is unchecked and relies on the list holding nothing but T records.
  for (const TimelineEvent* e = list.head; e; e = e->next) f(static_cast<const T&>(*e));
}

void scene(Line& l, const PlaySceneEvent& e) { l.text(e.sceneName).integer(e.start).number(e.speed).integer(e.frameOffset); }

void sceneSetting(Line& l, const SceneSettingEvent& e) {
  l.text(e.sceneName).integer(e.start).integer(e.kind).flag(e.done).integer(e.flag).number(e.size);
}

}  // namespace

std::string listTimeline(const Show& s) {
  std::string out;
  each(s.playSceneEvents, [&](const PlaySceneEvent& e) {
    Line l(out, "playscene");
    scene(l, e);
  });
  each(s.crossfadeEvents, [&](const CrossfadeEvent& e) {
    Line l(out, "crossfade");
    scene(l, e);
    l.integer(e.end);
  });
  each(s.switchKeysEvents, [&](const SwitchKeysEvent& e) {
    // The temporary lives until the semicolon, which is when its LF is written.
    Line(out, "switchkeys").text(e.sceneName).integer(e.start).flag(e.applied);
  });
  each(s.pictureLayerEvents, [&](const PictureLayerEvent& e) {
    Line l(out, e.additive ? "addpic" : "showpic");
    l.text(e.pictureName).integer(e.start).integer(e.end);
    // A layer written without end values shows its start values twice, since the parser copies
    // them.
    for (const LayerValues* v : {&e.from, &e.to})
      l.number(v->x).number(v->y).number(v->width).number(v->height).number(v->opacity);
    l.integer(e.additive);
  });
  each(s.fadeEvents, [&](const FadeEvent& e) {
    Line(out, e.fromColour ? "fadefrom" : "fadeto")
        .colour(e.colour).integer(e.start).integer(e.end).number(e.maxOpacity).integer(e.fromColour);
  });
  each(s.sceneSettingEvents, [&](const SceneSettingEvent& e) {
    // The order must match the kind numbers the parser stores: 0, 1, 2.
    static const char* const kWords[] = {"hidetranspinfog", "flaresize", "slowflares"};
    Line l(out, e.kind >= 0 && e.kind < 3 ? kWords[e.kind] : "scenesetting");
    sceneSetting(l, e);
  });
  each(s.rotTextureEvents, [&](const RotTextureEvent& e) {
    Line l(out, "rottexture");
    sceneSetting(l, e);
    l.number(e.rate[0]).number(e.rate[1]).number(e.rate[2]).text(e.surfaceName).integer(e.end);
  });
  each(s.renderInPicEvents, [&](const RenderInPicEvent& e) {
    Line l(out, "renderinpic");
    scene(l, e);
    l.integer(e.end).text(e.pictureName);
  });
  each(s.rotatePicEvents, [&](const RotatePicEvent& e) {
    Line(out, "rotatepic")
        .text(e.pictureName).integer(e.start).integer(e.end)
        .number(e.pivotX).number(e.pivotY).number(e.angleFrom).number(e.angleTo);
  });
  each(s.showTextEvents, [&](const ShowTextEvent& e) {
    Line l(out, "showtext");
    if (e.quoted) {
      l.quoted(e.text);
    } else {
      l.text(e.text);
    }
    l.text(e.keyMapName).integer(e.start).integer(e.end);
    for (const TextValues* v : {&e.from, &e.to}) l.number(v->x).number(v->y).number(v->size).number(v->opacity);
    l.integer(e.quoted);
  });
  each(s.switchMusicEvents, [&](const SwitchMusicEvent& e) {
    Line(out, "switchmusic").text(e.fileName).integer(e.start).flag(e.done);
  });
  if (s.musicTick != -1) Line(out, "playmusic").integer(s.musicTick);
  if (s.exitTick != -1) Line(out, "exit").integer(s.exitTick);
  return out;
}

}  // namespace sp
