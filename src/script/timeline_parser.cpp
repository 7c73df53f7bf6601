// The timeline commands of the script, turned into event records.
//
// Every tick read is shifted by `offset`, which `timeadd` moves and each
// reading of a `repeat` block advances by the block's period. A block from
// `repeat C P` to `endrepeat` is read C + 1 times by jumping back to just
// after its `repeat` word; after the last reading the offset returns to its
// value at `repeat`, so `timeadd`s inside a block do not reach past it.
// There is one repeat state: an inner `repeat` replaces the outer one.
//
// Fields are read in order as the format's conversions read them: the first
// that does not read (or a number with other characters after it, "12x")
// ends the reading of its line, and it and every later field keep their
// defaults, so a trailing "// comment" is harmless. A line that is left
// without a field that has no default (or has a name over 255 characters,
// an unclosed quote, `endrepeat` without `repeat`, a tick out of range) is
// skipped with a warning naming its line; nothing is read from the line
// after it.
//
// Hostile scripts are held by two budgets, on event memory and on line
// readings. Once one is spent, a `repeat` block is not read again: the
// reading under way finishes and the lines after the block are read as
// usual, so the script's end (`exit`, music, later events) always stays.
// Only repeats can make many events from few lines; lines written out are
// bounded by the script's size.
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "script/field_conversions_local.h"
#include "script/script_cursor_local.h"
#include "script/show.h"

namespace sp {

namespace {

// The built-in show makes about 51 000 events (about 8.5 MiB counted as below)
// from about 50 000 line readings. The budgets give it some thirty times
// that: the event memory a show may reach through repeats, counting each
// record, its owner's pointer, its allocation and its names' own storage;
// and as many line readings as a million one-line events need with their
// `endrepeat`s, twice over (each reading of a repeated line costs about as
// much as a line of its own).
constexpr size_t kEventBudgetBytes = size_t{256} << 20;
constexpr int64_t kMaxLineReadings = 5'000'000;
// A bad line inside a long repeat would otherwise warn once per reading.
constexpr size_t kMaxWarnings = 100;

struct RepeatState {
  bool set = false;
  int32_t count = 0;
  int32_t period = 0;
  ScriptCursor returnTo{std::string_view()};
  int32_t baseOffset = 0;
  int line = 0;  // of the `repeat`
};

// The fields of one line in order. The first field that does not read ends
// the line's reading, and so does a number with characters after it; every
// later field then comes back empty.
class LineFields {
 public:
  explicit LineFields(ScriptCursor& cursor) : cursor_(cursor) {}

  std::optional<std::string_view> word() {
    if (ended_) return std::nullopt;
    auto w = cursor_.word();
    if (!w) ended_ = true;
    return w;
  }
  // A name of at most 255 characters; a longer one does not read.
  std::optional<std::string> name() {
    const auto w = word();
    if (!w || w->size() > kMaxNameLength) {
      ended_ = true;
      return std::nullopt;
    }
    return std::string(*w);
  }
  std::optional<int32_t> integer() { return convert(word(), leadingInteger); }
  std::optional<double> number() { return convert(word(), leadingNumber); }
  std::optional<uint32_t> hex() { return convert(word(), leadingHex); }
  bool ended() const { return ended_; }

 private:
  template <typename T>
  std::optional<T> convert(std::optional<std::string_view> w, std::optional<LeadingValue<T>> (*read)(std::string_view)) {
    if (!w) return std::nullopt;
    const auto v = read(*w);
    if (!v || !v->whole) ended_ = true;
    if (!v) return std::nullopt;
    return v->value;
  }

  ScriptCursor& cursor_;
  bool ended_ = false;
};

// Heap storage of a name, beyond what the string holds in place.
size_t heapBytes(const std::string& s) { return s.capacity() > std::string().capacity() ? s.capacity() + 1 : 0; }

size_t nameBytes(const PlaySceneEvent& e) { return heapBytes(e.sceneName); }
size_t nameBytes(const RenderInPicEvent& e) { return heapBytes(e.sceneName) + heapBytes(e.pictureName); }
size_t nameBytes(const SwitchKeysEvent& e) { return heapBytes(e.sceneName); }
size_t nameBytes(const PictureLayerEvent& e) { return heapBytes(e.pictureName); }
size_t nameBytes(const ShowTextEvent& e) { return heapBytes(e.text) + heapBytes(e.keyMapName); }
size_t nameBytes(const RotatePicEvent& e) { return heapBytes(e.pictureName); }
size_t nameBytes(const FadeEvent&) { return 0; }
size_t nameBytes(const SceneSettingEvent& e) { return heapBytes(e.sceneName); }
size_t nameBytes(const RotTextureEvent& e) { return heapBytes(e.sceneName) + heapBytes(e.surfaceName); }
size_t nameBytes(const SwitchMusicEvent& e) { return heapBytes(e.fileName); }

// What one record costs besides its own size and names: the list's owning
// pointer (and its vector's spare room) and the allocator's header.
constexpr size_t kRecordOverheadBytes = 32;

class TimelineParser {
 public:
  explicit TimelineParser(Show& show) : show_(show), cursor_(show.scriptText) {}

  void run() {
    for (;;) {
      const std::string_view word = cursor_.command();
      if (word.empty()) return;
      line_ = cursor_.line();
      ++readings_;
      if (!command(word)) return;
      if (!cursor_.skipLine()) return;
    }
  }

 private:
  // A warning on the line read last, up to the cap on warnings.
  void warn(const std::string& what) {
    if (++warnings_ > kMaxWarnings) return;
    if (warnings_ == kMaxWarnings) {
      show_.warn(0, "more than " + std::to_string(kMaxWarnings - 1) + " timeline warnings; the rest are not shown");
      return;
    }
    show_.warn(line_, what);
  }

  // A tick written in the script plus the current offset; empty when it
  // leaves the 32-bit range.
  std::optional<int32_t> shifted(std::optional<int32_t> tick) {
    if (!tick) return std::nullopt;
    const int64_t v = int64_t{*tick} + offset_;
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return std::nullopt;
    return static_cast<int32_t>(v);
  }

  template <typename T>
  void add(TypedEventList<T>& list, std::unique_ptr<T> e) {
    eventBytes_ += sizeof(T) + kRecordOverheadBytes + nameBytes(*e);
    list.append(std::move(e));
  }

  // True when the budgets allow one more reading of a repeat block.
  bool mayRepeat() const { return eventBytes_ <= kEventBudgetBytes && readings_ <= kMaxLineReadings; }

  // Runs one command; false ends parsing (a switchmusic file name that
  // runs into the end of the text).
  bool command(std::string_view w) {
    LineFields f(cursor_);
    if (isCommand(w, "timeadd")) {
      const auto v = f.integer();
      if (!v) return bad("timeadd needs a tick count");
      const int64_t next = int64_t{offset_} + *v;
      if (next < std::numeric_limits<int32_t>::min() || next > std::numeric_limits<int32_t>::max())
        return bad("timeadd takes the offset out of range");
      offset_ = static_cast<int32_t>(next);
    } else if (isCommand(w, "repeat")) {
      ScriptCursor afterWord = cursor_;
      const auto count = f.integer();
      const auto period = f.integer();
      if (!count || !period) return bad("repeat needs a count and a period");
      repeat_ = RepeatState{true, *count, *period, afterWord, offset_, line_};
    } else if (isCommand(w, "endrepeat")) {
      if (!repeat_.set) return bad("endrepeat without repeat");
      if (repeat_.count >= 1 && !mayRepeat()) {
        // Shown past the cap on warnings, on the line that opened the block.
        show_.warn(repeat_.line, "the repeat block makes more events or line readings than a show may (" +
                                     std::to_string(kEventBudgetBytes >> 20) + " MiB of events, " +
                                     std::to_string(kMaxLineReadings) + " line readings); its later readings are dropped");
        repeat_.count = 0;
      }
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
      auto scene = f.name();
      if (!scene || !readSceneTail(f, *e, std::move(*scene), false))
        return bad("playscene needs a scene, a start tick, a speed and an optional frame offset");
      add(show_.playSceneEvents, std::move(e));
    } else if (isCommand(w, "crossfade")) {
      auto e = std::make_unique<CrossfadeEvent>();
      auto scene = f.name();
      if (!scene || !readSceneTail(f, *e, std::move(*scene), true))
        return bad("crossfade needs a scene, start and end ticks, a speed and an optional frame offset");
      add(show_.crossfadeEvents, std::move(e));
    } else if (isCommand(w, "renderinpic")) {
      auto e = std::make_unique<RenderInPicEvent>();
      auto scene = f.name();
      auto picture = f.name();
      if (!scene || !picture) return bad("renderinpic needs a scene and a picture name");
      e->pictureName = std::move(*picture);
      if (!readSceneTail(f, *e, std::move(*scene), true))
        return bad("renderinpic needs start and end ticks, a speed and an optional frame offset");
      add(show_.renderInPicEvents, std::move(e));
    } else if (isCommand(w, "switchkeys")) {
      auto e = std::make_unique<SwitchKeysEvent>();
      auto scene = f.name();
      auto start = shifted(f.integer());
      if (!scene || !start) return bad("switchkeys needs a key set name and a start tick");
      e->sceneName = std::move(*scene);
      e->start = *start;
      add(show_.switchKeysEvents, std::move(e));
    } else if (isCommand(w, "playmusic")) {
      const auto tick = shifted(f.integer());
      if (!tick) return bad("playmusic needs a tick");
      show_.musicTick = *tick;
    } else if (isCommand(w, "showpic") || isCommand(w, "addpic")) {
      auto e = std::make_unique<PictureLayerEvent>();
      e->additive = isCommand(w, "addpic") ? 1 : 0;
      if (!readLayer(f, *e))
        return bad(std::string(e->additive ? "addpic" : "showpic") +
                   " needs a picture, start and end ticks and five start values");
      add(show_.pictureLayerEvents, std::move(e));
    } else if (isCommand(w, "showtext")) {
      auto e = std::make_unique<ShowTextEvent>();
      std::string why;
      if (!readText(f, *e, why)) return bad(why);
      add(show_.showTextEvents, std::move(e));
    } else if (isCommand(w, "rotatepic")) {
      auto e = std::make_unique<RotatePicEvent>();
      auto picture = f.name();
      auto start = shifted(f.integer());
      auto end = shifted(f.integer());
      auto px = f.number(), py = f.number(), a0 = f.number(), a1 = f.number();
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
      const auto colour = f.hex();
      const auto start = shifted(f.integer());
      const auto end = shifted(f.integer());
      if (!colour || !start || !end) return bad("a fade needs a colour and start and end ticks");
      e->colour = *colour;
      e->start = *start;
      e->end = *end;
      if (const auto opacity = f.number()) e->maxOpacity = *opacity;
      add(show_.fadeEvents, std::move(e));
    } else if (isCommand(w, "hidetranspinfog") || isCommand(w, "slowflares")) {
      auto e = std::make_unique<SceneSettingEvent>();
      e->kind = isCommand(w, "slowflares") ? 2 : 0;
      auto scene = f.name();
      auto start = shifted(f.integer());
      auto flag = f.integer();
      if (!scene || !start || !flag) return bad("a scene switch needs a scene, a start tick and a value");
      e->sceneName = std::move(*scene);
      e->start = *start;
      e->flag = static_cast<uint8_t>(static_cast<uint32_t>(*flag) & 0xFF);  // only the lowest byte counts
      add(show_.sceneSettingEvents, std::move(e));
    } else if (isCommand(w, "flaresize")) {
      auto e = std::make_unique<SceneSettingEvent>();
      e->kind = 1;
      auto scene = f.name();
      auto start = shifted(f.integer());
      auto size = f.number();
      if (!scene || !start || !size) return bad("flaresize needs a scene, a start tick and a size");
      e->sceneName = std::move(*scene);
      e->start = *start;
      e->size = *size;
      add(show_.sceneSettingEvents, std::move(e));
    } else if (isCommand(w, "rottexture")) {
      auto e = std::make_unique<RotTextureEvent>();
      auto scene = f.name();
      auto surface = f.name();
      auto start = shifted(f.integer());
      auto end = shifted(f.integer());
      auto r0 = f.number(), r1 = f.number(), r2 = f.number();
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
      const auto start = shifted(f.integer());
      if (!start || f.ended()) return bad("switchmusic needs a start tick and a file");
      bool endsText = false;
      const std::string_view file = cursor_.restOfLine(endsText);
      if (endsText) return false;  // a file name that runs into the end of the text is dropped
      if (file.empty() || file.size() > kMaxNameLength) return bad("switchmusic needs a file name of 1 to 255 characters");
      e->start = *start;
      e->fileName = std::string(file);
      add(show_.switchMusicEvents, std::move(e));
    } else if (isCommand(w, "exit")) {
      const auto tick = shifted(f.integer());
      if (!tick) return bad("exit needs a tick");
      show_.exitTick = *tick;
    }
    return true;
  }

  bool bad(const std::string& why) {
    warn(why + "; line skipped");
    return true;
  }

  // The fields after a scene's name: start (and end for cross-fades and
  // renders into pictures), speed and the optional frame offset.
  bool readSceneTail(LineFields& f, PlaySceneEvent& e, std::string scene, bool withEnd) {
    auto start = shifted(f.integer());
    std::optional<int32_t> end = 0;
    if (withEnd) end = shifted(f.integer());
    auto speed = f.number();
    if (!start || !end || !speed) return false;
    e.sceneName = std::move(scene);
    e.start = *start;
    if (withEnd) static_cast<CrossfadeEvent&>(e).end = *end;
    e.speed = *speed;
    if (const auto frame = f.integer()) e.frameOffset = *frame;
    return true;
  }

  // n numbers into out; the first `required` must read, later ones keep
  // their values when the line's reading ends before them.
  static bool numbers(LineFields& f, double* out, int n, int required) {
    for (int i = 0; i < n; ++i) {
      const auto v = f.number();
      if (!v) return i >= required;
      out[i] = *v;
    }
    return true;
  }

  bool readLayer(LineFields& f, PictureLayerEvent& e) {
    auto picture = f.name();
    auto start = shifted(f.integer());
    auto end = shifted(f.integer());
    if (!picture || !start || !end) return false;
    e.pictureName = std::move(*picture);
    e.start = *start;
    e.end = *end;
    double v[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, -1.0};
    if (!numbers(f, v, 10, 5)) return false;
    e.from = {v[0], v[1], v[2], v[3], v[4]};
    e.to = {v[5], v[6], v[7], v[8], v[9]};
    if (v[9] == -1.0) e.to = e.from;  // a layer written with its start values only stays still
    return true;
  }

  bool readText(LineFields& f, ShowTextEvent& e, std::string& why) {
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
      auto text = f.name();
      if (!text) {
        why = "showtext needs a quoted text or a text name of at most 255 characters";
        return false;
      }
      e.text = std::move(*text);
      e.quoted = 0;
    }
    auto keyMap = f.name();
    auto start = shifted(f.integer());
    auto end = shifted(f.integer());
    double v[8] = {0, 0, 0, 0, 0, 0, 0, -1.0};
    if (!keyMap || !start || !end || !numbers(f, v, 8, 4)) {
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
  int64_t readings_ = 0;
  size_t eventBytes_ = 0;
  size_t warnings_ = 0;
};

}  // namespace

void Show::parseTimeline() { TimelineParser(*this).run(); }

}  // namespace sp
