/*
 * Turns a script into a show that is ready to play, and holds the timeline lists' lookups by index
 * and name. loadShow stores the settings, the sound layer and the script text, then load parses
 * the timeline, makes the drawing objects, loads the resources and draws each picture once. The
 * timeline goes first because its cross-fade list decides whether a cross-fade target is needed. A
 * failed probe surface, cross-fade target or resource ends the load, while a missing name or font
 * only adds a warning.
 */
#include "script/show.h"

#include <map>
#include <set>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pictures/font_atlas.h"
#include "pictures/crossfade_target.h"
#include "script/event_index_local.h"
#include "script/playback_start_local.h"

namespace sp {

// ---------------------------------------------------------------- lists

TimelineEvent* EventList::at(int i) const {
  if (i < 0 || i >= count()) return nullptr;
  // The cursor remembers the node of the last call, so a scan by rising index does not walk from
  // the head each time: at(5) after at(4) takes one step, at(2) after that starts over.
  if (i < cursorIndex || !cursor) {
    cursor = head;
    cursorIndex = 0;
  }
  while (cursorIndex < i) {
    cursor = cursor->next;
    ++cursorIndex;
  }
  return cursor;
}

TimelineEvent* EventList::findByName(std::string_view n) const {
  return findFirst([n](const TimelineEvent& e) {
    // An event may have no name, and comparing a string_view with a null pointer is undefined, so
    // the null test comes first.
    const char* own = e.name();
    return own && n == own;
  });
}

// ---------------------------------------------------------------- show

Show::Show() = default;

Show::~Show() {
  // These are raw counted pointers, given up by hand; the unique_ptr members free themselves after
  // this body. They need the full types they own here, which the header only declares.
  if (flareProbe) flareProbe->Release();
  if (pictureDepthSurface) pictureDepthSurface->Release();
}

void Show::warn(int line, const std::string& what) {
  warnings.push_back(fileLineMessage(scriptName, line, what));
}

namespace {

// One warning per missing name and kind of event, however many events
// (repeat blocks make many) name it.
class MissingNames {
 public:
  void check(bool found, const char* command, const char* what, const std::string& name) {
    if (found) return;
    // The key's first half stops after the opening quote, and report adds the rest: three
    // playscene events naming a missing intro give "playscene: no scene named 'intro'; 3 events
    // skipped".
    ++counts_[{std::string(command) + ": no " + what + " named '", name}];
  }
  void report(Show& show) const {
    for (const auto& [key, n] : counts_) {
      show.warn(0, key.first + key.second + "'; " + std::to_string(n) + (n == 1 ? " event skipped" : " events skipped"));
    }
  }

 private:
  std::map<std::pair<std::string, std::string>, int> counts_;
};

// Name lookups through a memo: repeat blocks make tens of thousands of
// events naming the same few things. Keys view the events' own names.
template <typename R>
class LookupMemo {
 public:
  template <typename Find>
  R get(std::string_view name, Find&& find) {
    // Null results are remembered too, so a missing name is searched for just once. The keys do
    // not own their text: the events must outlive the memo and keep their names unchanged.
    if (auto it = memo_.find(name); it != memo_.end()) return it->second;
    R r = find(name);
    memo_.emplace(name, r);
    return r;
  }

 private:
  std::unordered_map<std::string_view, R> memo_;
};

void checkNames(Show& show) {
  MissingNames m;
  LookupMemo<Scene*> sceneMemo;
  LookupMemo<Picture*> pictureMemo;
  LookupMemo<KeyMap*> keyMapMemo;
  LookupMemo<TextResource*> textMemo;
  const auto scene = [&](std::string_view n) {
    return sceneMemo.get(n, [&](std::string_view v) { return show.scenes.findByName(v); });
  };
  const auto picture = [&](std::string_view n) {
    return pictureMemo.get(n, [&](std::string_view v) { return show.pictures.findByName(v); });
  };
  for (int i = 0; auto* e = show.playSceneEvents.at(i); ++i)
    m.check(scene(e->sceneName), "playscene", "scene", e->sceneName);
  for (int i = 0; auto* e = show.crossfadeEvents.at(i); ++i)
    m.check(scene(e->sceneName), "crossfade", "scene", e->sceneName);
  for (int i = 0; auto* e = show.renderInPicEvents.at(i); ++i) {
    m.check(scene(e->sceneName), "renderinpic", "scene", e->sceneName);
    m.check(picture(e->pictureName), "renderinpic", "picture", e->pictureName);
  }
  for (int i = 0; auto* e = show.switchKeysEvents.at(i); ++i)
    m.check(scene(e->sceneName), "switchkeys", "key set", e->sceneName);
  for (int i = 0; auto* e = show.pictureLayerEvents.at(i); ++i)
    m.check(picture(e->pictureName), e->additive ? "addpic" : "showpic", "picture", e->pictureName);
  for (int i = 0; auto* e = show.rotatePicEvents.at(i); ++i)
    m.check(picture(e->pictureName), "rotatepic", "picture", e->pictureName);
  for (int i = 0; auto* e = show.sceneSettingEvents.at(i); ++i)
    m.check(scene(e->sceneName), "scene setting", "scene", e->sceneName);
  for (int i = 0; auto* e = show.rotTextureEvents.at(i); ++i)
    m.check(scene(e->sceneName), "rottexture", "scene", e->sceneName);
  for (int i = 0; auto* e = show.showTextEvents.at(i); ++i) {
    KeyMap* k = keyMapMemo.get(e->keyMapName, [&](std::string_view v) { return show.keyMaps.findByName(v); });
    m.check(k, "showtext", "key map", e->keyMapName);
    if (k) m.check(k->picture, "showtext", "font picture (setfont) for key map", e->keyMapName);
    // Quoted text names no text resource, so only unquoted text is looked up.
    if (!e->quoted)
      m.check(textMemo.get(e->text, [&](std::string_view v) { return show.texts.findByName(v); }), "showtext",
              "text", e->text);
  }
  m.report(show);
}

}  // namespace

LoadResult loadShow(Show& show, const ShowSettings& settings, const FrameContext& frame, audio::System& sound) {
  show.settings_ = settings;
  show.sound_ = &sound;
  show.scriptText = settings.scriptText ? *settings.scriptText : std::string(builtInScript());
  if (!settings.scriptName.empty()) show.scriptName = settings.scriptName;
  return show.load(frame);
}

LoadResult Show::load(const FrameContext& frame) {
  gfx::Device* device = frame.device;
  gfx::DisplayMode mode;
  device->GetDisplayMode(&mode);
  if (gfx::failed(device->CreateImageSurface(1, 1, mode.format, &flareProbe)))
    return LoadResult::failure(scriptName, "cannot make the lens-flare probe surface");

  parseTimeline();

  if (!crossfadeEvents.empty()) {
    crossfadeTarget = std::make_unique<CrossfadeTarget>();
    if (LoadResult r = crossfadeTarget->setUp(*device, settings_.depthFormat, frame.screenWidth, frame.screenHeight);
        !r) {
      return LoadResult::failure(scriptName, r.reason);
    }
  }

  // The font has to exist before parseResources, whose progress frames use it. Its size is a
  // fortieth of the screen height, 27 at 1080.
  fontAtlas = std::make_unique<FontAtlas>("Arial", frame.screenHeight / 40, 1);
  if (gfx::failed(fontAtlas->createFontTexture(device)))
    warnings.push_back("the loading-progress font could not be made; loading shows no number");
  fontAtlas->createDeviceObjects();

  if (LoadResult r = parseResources(frame); !r) return r;

  std::vector<Picture*> all;
  for (Picture* p = pictures.head; p; p = p->next) all.push_back(p);
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    (*it)->drawPictureRect(frame, 0.0, 0.0, 1.0, 1.0, 1.0);
  }

  // Names can be resolved only now: before parseResources the scenes and pictures they refer to
  // are not loaded.
  checkNames(*this);
  return LoadResult::success();
}

}  // namespace sp
