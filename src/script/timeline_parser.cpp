// The timeline commands of the script, turned into event records.
//
// Every tick read is shifted by `offset`, which `timeadd` moves and each
// reading of a `repeat` block advances by the block's period. A block from
// `repeat C P` to `endrepeat` is read C + 1 times by jumping back to just
// after its `repeat` word; after the last reading the offset returns to its
// value at `repeat`, so `timeadd`s inside a block do not reach past it.
// There is one repeat state: an inner `repeat` replaces the outer one.
//
// A line the author got wrong (a missing or unreadable argument, a name over
// 255 characters, an unclosed quote, `endrepeat` without `repeat`, a tick out
// of range) is skipped with a warning naming its line; nothing is read from
// the line after it. Limits on the number of events and of lines read keep a
// hostile script from exhausting memory or time.
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "script/script_cursor_local.h"
#include "script/show.h"

namespace sp {

namespace {

// The built-in show makes about 52 000 events from about 50 000 line readings.
// A few times that is room for any real show; more only costs time (each
// reading of a repeated line costs as much as a line of its own), so a
// hostile repeat fails cheaply.
constexpr int kMaxEvents = 200'000;
constexpr int64_t kMaxLineReadings = 250'000;
// A bad line inside a long repeat would otherwise warn once per reading.
constexpr size_t kMaxWarnings = 100;

struct RepeatState {
  bool set = false;
  int32_t count = 0;
  int32_t period = 0;
  ScriptCursor returnTo{std::string_view()};
  int32_t baseOffset = 0;
};

class TimelineParser {
 public:
  explicit TimelineParser(Show& show) : show_(show), cursor_(show.scriptText) {}

  void run() {
    int64_t readings = 0;
    for (;;) {
      if (++readings > kMaxLineReadings) {
        warn("the timeline repeats too often; reading stopped", true);
        return;
      }
      const std::string_view word = cursor_.command();
      if (word.empty()) return;
      line_ = cursor_.line();
      if (!command(word)) return;
      if (events_ > kMaxEvents) {
        warn("the timeline has more than " + std::to_string(kMaxEvents) + " events; reading stopped", true);
        return;
      }
      if (!cursor_.skipLine()) return;
    }
  }

 private:
  // `last` marks the warning that ends reading: it is always shown.
  void warn(const std::string& what, bool last = false) {
    if (!last && ++warnings_ > kMaxWarnings) return;
    if (!last && warnings_ == kMaxWarnings) {
      show_.warnings.push_back(show_.scriptName + ": more than " + std::to_string(kMaxWarnings - 1) +
                               " timeline warnings; the rest are not shown");
      return;
    }
    show_.warnings.push_back(show_.scriptName + ", line " + std::to_string(line_) + ": " + what);
  }

  // A tick written in the script plus the current offset; empty when it
  // leaves the 32-bit range.
  std::optional<int32_t> shifted(std::optional<int32_t> tick) {
    if (!tick) return std::nullopt;
    const int64_t v = int64_t{*tick} + offset_;
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return std::nullopt;
    return static_cast<int32_t>(v);
  }

  std::optional<std::string> name() {
    const auto w = cursor_.word();
    if (!w || w->size() > kMaxNameLength) return std::nullopt;
    return std::string(*w);
  }

  template <typename T>
  void add(TypedEventList<T>& list, std::unique_ptr<T> e) {
    list.append(std::move(e));
    ++events_;
  }

  // Runs one command; false ends parsing (a switchmusic file name that
  // runs into the end of the text).
  bool command(std::string_view w) {
    if (isCommand(w, "timeadd")) {
      const auto v = cursor_.integer();
      if (!v) return bad("timeadd needs a tick count");
      const int64_t next = int64_t{offset_} + *v;
      if (next < std::numeric_limits<int32_t>::min() || next > std::numeric_limits<int32_t>::max())
        return bad("timeadd takes the offset out of range");
      offset_ = static_cast<int32_t>(next);
    } else if (isCommand(w, "repeat")) {
      ScriptCursor afterWord = cursor_;
      const auto count = cursor_.integer();
      const auto period = cursor_.integer();
      if (!count || !period) return bad("repeat needs a count and a period");
      repeat_ = RepeatState{true, *count, *period, afterWord, offset_};
    } else if (isCommand(w, "endrepeat")) {
      if (!repeat_.set) return bad("endrepeat without repeat");
      if (repeat_.count >= 1) {
        const int64_t next = int64_t{offset_} + repeat_.period;
        if (next < std::numeric_limits<int32_t>::min() || next > std::numeric_limits<int32_t>::max()) {
          offset_ = repeat_.baseOffset;
          return bad("repeat takes the offset out of range; block ended");
        }
        --repeat_.count;
        offset_ = static_cast<int32_t>(next);
        cursor_ = repeat_.returnTo;  // the rest of the repeat line is skipped as usual
      } else {
        offset_ = repeat_.baseOffset;
      }
    } else if (isCommand(w, "playscene")) {
      auto e = std::make_unique<PlaySceneEvent>();
      if (!readScene(*e)) return bad("playscene needs a scene, a start tick, a speed and an optional frame offset");
      add(show_.playSceneEvents, std::move(e));
    } else if (isCommand(w, "crossfade")) {
      auto e = std::make_unique<CrossfadeEvent>();
      if (!readCrossfade(*e))
        return bad("crossfade needs a scene, start and end ticks, a speed and an optional frame offset");
      add(show_.crossfadeEvents, std::move(e));
    } else if (isCommand(w, "renderinpic")) {
      auto e = std::make_unique<RenderInPicEvent>();
      auto scene = name();
      auto picture = name();
      if (!scene || !picture) return bad("renderinpic needs a scene and a picture name");
      e->pictureName = std::move(*picture);
      if (!readCrossfadeTail(*e, std::move(*scene)))
        return bad("renderinpic needs start and end ticks, a speed and an optional frame offset");
      add(show_.renderInPicEvents, std::move(e));
    } else if (isCommand(w, "switchkeys")) {
      auto e = std::make_unique<SwitchKeysEvent>();
      auto scene = name();
      auto start = shifted(cursor_.integer());
      if (!scene || !start) return bad("switchkeys needs a key set name and a start tick");
      e->sceneName = std::move(*scene);
      e->start = *start;
      add(show_.switchKeysEvents, std::move(e));
    } else if (isCommand(w, "playmusic")) {
      const auto tick = shifted(cursor_.integer());
      if (!tick) return bad("playmusic needs a tick");
      show_.musicTick = *tick;
    } else if (isCommand(w, "showpic") || isCommand(w, "addpic")) {
      auto e = std::make_unique<PictureLayerEvent>();
      e->additive = isCommand(w, "addpic") ? 1 : 0;
      if (!readLayer(*e))
        return bad(std::string(e->additive ? "addpic" : "showpic") +
                   " needs a picture, start and end ticks and five start values");
      add(show_.pictureLayerEvents, std::move(e));
    } else if (isCommand(w, "showtext")) {
      auto e = std::make_unique<ShowTextEvent>();
      std::string why;
      if (!readText(*e, why)) return bad(why);
      add(show_.showTextEvents, std::move(e));
    } else if (isCommand(w, "rotatepic")) {
      auto e = std::make_unique<RotatePicEvent>();
      auto picture = name();
      auto start = shifted(cursor_.integer());
      auto end = shifted(cursor_.integer());
      auto px = cursor_.number(), py = cursor_.number(), a0 = cursor_.number(), a1 = cursor_.number();
      if (!picture || !start || !end || !px || !py || !a0 || !a1)
        return bad("rotatepic needs a picture, start and end ticks, a pivot and two angles");
      e->pictureName = std::move(*picture);
      e->start = *start;
      e->end = *end;
      e->pivotX = *px;
      e->pivotY = *py;
      e->angleFrom = *a0;
      e->angleTo = *a1;
      add(show_.rotatePicEvents, std::move(e));
    } else if (isCommand(w, "fadeto") || isCommand(w, "fadefrom")) {
      auto e = std::make_unique<FadeEvent>();
      e->fromColour = isCommand(w, "fadefrom") ? 1 : 0;
      const auto colour = cursor_.hex();
      const auto start = shifted(cursor_.integer());
      const auto end = shifted(cursor_.integer());
      if (!colour || !start || !end) return bad("a fade needs a colour and start and end ticks");
      e->colour = *colour;
      e->start = *start;
      e->end = *end;
      if (!cursor_.atLineEndAfterBlanks()) {
        const auto opacity = cursor_.number();
        if (!opacity) return bad("the fade's opacity is not a number");
        e->maxOpacity = *opacity;
      }
      add(show_.fadeEvents, std::move(e));
    } else if (isCommand(w, "hidetranspinfog") || isCommand(w, "slowflares")) {
      auto e = std::make_unique<SceneSettingEvent>();
      e->kind = isCommand(w, "slowflares") ? 2 : 0;
      auto scene = name();
      auto start = shifted(cursor_.integer());
      auto flag = cursor_.integer();
      if (!scene || !start || !flag) return bad("a scene switch needs a scene, a start tick and a value");
      e->sceneName = std::move(*scene);
      e->start = *start;
      e->flag = static_cast<uint8_t>(static_cast<uint32_t>(*flag) & 0xFF);  // only the lowest byte counts
      add(show_.sceneSettingEvents, std::move(e));
    } else if (isCommand(w, "flaresize")) {
      auto e = std::make_unique<SceneSettingEvent>();
      e->kind = 1;
      auto scene = name();
      auto start = shifted(cursor_.integer());
      auto size = cursor_.number();
      if (!scene || !start || !size) return bad("flaresize needs a scene, a start tick and a size");
      e->sceneName = std::move(*scene);
      e->start = *start;
      e->size = *size;
      add(show_.sceneSettingEvents, std::move(e));
    } else if (isCommand(w, "rottexture")) {
      auto e = std::make_unique<RotTextureEvent>();
      auto scene = name();
      auto surface = name();
      auto start = shifted(cursor_.integer());
      auto end = shifted(cursor_.integer());
      auto r0 = cursor_.number(), r1 = cursor_.number(), r2 = cursor_.number();
      if (!scene || !surface || !start || !end || !r0 || !r1 || !r2)
        return bad("rottexture needs a scene, a surface, start and end ticks and three rates");
      e->sceneName = std::move(*scene);
      e->surfaceName = std::move(*surface);
      e->start = *start;
      e->end = *end;
      e->rate = {*r0, *r1, *r2};
      add(show_.rotTextureEvents, std::move(e));
    } else if (isCommand(w, "switchmusic")) {
      auto e = std::make_unique<SwitchMusicEvent>();
      const auto start = shifted(cursor_.integer());
      if (!start) return bad("switchmusic needs a start tick and a file");
      bool endsText = false;
      const std::string_view file = cursor_.restOfLine(endsText);
      if (endsText) return false;  // a file name that runs into the end of the text is dropped
      if (file.empty() || file.size() > kMaxNameLength) return bad("switchmusic needs a file name of 1 to 255 characters");
      e->start = *start;
      e->fileName = std::string(file);
      add(show_.switchMusicEvents, std::move(e));
    } else if (isCommand(w, "exit")) {
      const auto tick = shifted(cursor_.integer());
      if (!tick) return bad("exit needs a tick");
      show_.exitTick = *tick;
    }
    return true;
  }

  bool bad(const std::string& why) {
    warn(why + "; line skipped");
    return true;
  }

  bool readScene(PlaySceneEvent& e) {
    auto scene = name();
    auto start = shifted(cursor_.integer());
    auto speed = cursor_.number();
    if (!scene || !start || !speed) return false;
    e.sceneName = std::move(*scene);
    e.start = *start;
    e.speed = *speed;
    return readFrameOffset(e);
  }

  bool readFrameOffset(PlaySceneEvent& e) {
    if (cursor_.atLineEndAfterBlanks()) return true;
    const auto frame = cursor_.integer();
    if (!frame) return false;
    e.frameOffset = *frame;
    return true;
  }

  bool readCrossfade(CrossfadeEvent& e) {
    auto scene = name();
    return scene && readCrossfadeTail(e, std::move(*scene));
  }

  bool readCrossfadeTail(CrossfadeEvent& e, std::string scene) {
    auto start = shifted(cursor_.integer());
    auto end = shifted(cursor_.integer());
    auto speed = cursor_.number();
    if (!start || !end || !speed) return false;
    e.sceneName = std::move(scene);
    e.start = *start;
    e.end = *end;
    e.speed = *speed;
    return readFrameOffset(e);
  }

  // n numbers into out; the first `required` must be there, the rest may
  // be missing (they keep their values). False on an unreadable number.
  bool numbers(double* out, int n, int required) {
    for (int i = 0; i < n; ++i) {
      if (i >= required && cursor_.atLineEndAfterBlanks()) return true;
      const auto v = cursor_.number();
      if (!v) return false;
      out[i] = *v;
    }
    return true;
  }

  bool readLayer(PictureLayerEvent& e) {
    auto picture = name();
    auto start = shifted(cursor_.integer());
    auto end = shifted(cursor_.integer());
    if (!picture || !start || !end) return false;
    e.pictureName = std::move(*picture);
    e.start = *start;
    e.end = *end;
    double v[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, -1.0};
    if (!numbers(v, 10, 5)) return false;
    e.from = {v[0], v[1], v[2], v[3], v[4]};
    e.to = {v[5], v[6], v[7], v[8], v[9]};
    if (v[9] == -1.0) e.to = e.from;  // a layer written with its start values only stays still
    return true;
  }

  bool readText(ShowTextEvent& e, std::string& why) {
    if (cursor_.accept('"')) {
      const auto text = cursor_.until('"');
      if (!text) {
        why = "showtext's quoted text has no closing quote on its line";
        return false;
      }
      if (text->size() > kMaxNameLength) {
        why = "showtext's text is longer than 255 characters";
        return false;
      }
      e.text = std::string(*text);
      e.quoted = 1;
    } else {
      auto text = name();
      if (!text) {
        why = "showtext needs a quoted text or a text name of at most 255 characters";
        return false;
      }
      e.text = std::move(*text);
      e.quoted = 0;
    }
    auto keyMap = name();
    auto start = shifted(cursor_.integer());
    auto end = shifted(cursor_.integer());
    double v[8] = {0, 0, 0, 0, 0, 0, 0, -1.0};
    if (!keyMap || !start || !end || !numbers(v, 8, 4)) {
      why = "showtext needs a key map, start and end ticks and four start values";
      return false;
    }
    e.keyMapName = std::move(*keyMap);
    e.start = *start;
    e.end = *end;
    e.from = {v[0], v[1], v[2], v[3]};
    e.to = {v[4], v[5], v[6], v[7]};
    if (v[7] == -1.0) e.to = e.from;
    return true;
  }

  Show& show_;
  ScriptCursor cursor_;
  RepeatState repeat_;
  int32_t offset_ = 0;
  int line_ = 1;
  int events_ = 0;
  size_t warnings_ = 0;
};

}  // namespace

void Show::parseTimeline() { TimelineParser(*this).run(); }

}  // namespace sp
