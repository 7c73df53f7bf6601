// The show: the loaded script, resources, event lists and drawing objects,
// the play states that playing changes, and the runner that draws a frame
// of them in a frame context at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/linked_list.h"
#include "common/load_result.h"
#include "music/music_player.h"
#include "output/frame_context.h"
#include "pictures/fade_overlay.h"
#include "pictures/picture_store.h"
#include "platform/audio/audio.h"
#include "platform/device/device.h"
#include "scene/scene.h"
#include "script/events.h"
#include "script/text_files.h"

namespace sp {

class VertexBatch;
class FontAtlas;
class CrossfadeTarget;
struct RunnerIndexes;

// Every scene of the show (loadscene and loadkeys), in script order.
class SceneList : public OwningList<Scene> {
 public:
  // First scene whose name equals `name` exactly, or null.
  Scene* findByName(std::string_view name) const {
    return findFirst([name](const Scene& s) { return s.name == name; });
  }
};

// What a frame of the runner asks the shell to do next.
enum class FrameOutcome {
  Continue,  // keep playing
  Ended,     // the script's exit tick was reached: a normal end
  Failed,    // a music operation failed; the reason is in failure()
};

// How a show is built. Zero values are the defaults.
struct ShowSettings {
  std::optional<std::string> scriptText;  // the script; none: the built-in one
  std::string scriptName;                 // for messages; empty: "built-in script"
  gfx::Format depthFormat = gfx::Format::Unknown;  // for createpic's depth surface and the cross-fade target
  // No progress frame after each resource command: a show built beside the
  // one playing must not show on screen.
  bool noProgressFrames = false;
  // Author's mode: music always plays at the place that matches the show
  // time: a module is positioned too, and a switched stream starts at the
  // ticks since its switch rather than at its beginning.
  bool musicFollowsTime = false;
};

// What the show itself (beyond its scenes, pictures and events) changes while
// it plays: the time base a music switch moves, the key set a cross-fade's
// key switch made active, and where the playing piece's position 0 lies.
struct ShowPlayState {
  double timeBase = 0.0;             // ticks subtracted from the frame time by the runner
  Scene* activeKeyScene = nullptr;
  int32_t musicOrigin = -1;          // show tick at which the playing piece's position 0 lies
  bool musicSwitched = false;        // a switchmusic has replaced the loaded piece
};

class PlaybackStart;

// The show as loaded: the script, every resource it loads, the timeline's
// event lists and the drawing objects the runner uses. Built once by
// loadShow; it owns everything it lists, and nothing is added or removed
// while it plays. What playing changes sits in play-state groups (the
// ObjectPlayState of each object, the ScenePlayState of each scene, and so
// on, and the show's own ShowPlayState), so keeping the start and putting it
// back are plain copies of those groups (see keepStartState).
class Show {
 public:
  Show();
  Show(const Show&) = delete;
  Show& operator=(const Show&) = delete;
  virtual ~Show();

  // The timeline commands of scriptText into the event lists. Never fails;
  // lines an author got wrong are skipped with a warning (see warnings).
  void parseTimeline();
  // Draws the frame for `time` ticks (frame clock + start offset) through
  // `frame`'s device and batches.
  FrameOutcome runTimeline(const FrameContext& frame, double time);

  // Keeps every play state as it is now (after loading, before the first
  // frame), with the pixels of the surfaces drawing writes (back and depth
  // buffer, cross-fade target, pictures drawn into, flare probe);
  // resetToStart puts it all back, so the next runTimeline draws what the
  // first frame of a fresh start at its time draws. No file is read again;
  // the music goes back to the piece loading made, stopped. Without
  // keepStartState, resetToStart does nothing.
  void keepStartState(const FrameContext& frame);
  void resetToStart();
  // Author's mode: the music pauses with the show and follows its speed
  // (see MusicPlayer::setPaused and setSpeed), a player the runner makes
  // later included.
  void setMusicPaused(bool paused);
  void setMusicSpeed(double factor);
  // The music player; one is made, with the state above, when there is none.
  MusicPlayer& musicPlayer();

  // The show time t of the last runTimeline (time - timeBase).
  double lastShowTime() const { return lastShowTime_; }
  const LoadResult& failure() const { return failure_; }
  const ShowSettings& settings() const { return settings_; }
  // One line per problem an author should know of ("script, line 12: ...").
  // The shell prints them after loading.
  std::vector<std::string> warnings;
  // Adds "script, line N: what" to warnings ("script: what" for line 0).
  void warn(int line, const std::string& what);

  std::string scriptText;                      // the script loaded
  std::string scriptName = "built-in script";  // for messages
  SceneList scenes;
  PictureStore pictures;
  TypedEventList<TextResource> texts;
  TypedEventList<KeyMap> keyMaps;
  TypedEventList<PlaySceneEvent> playSceneEvents;
  TypedEventList<CrossfadeEvent> crossfadeEvents;
  TypedEventList<SwitchKeysEvent> switchKeysEvents;
  TypedEventList<PictureLayerEvent> pictureLayerEvents;
  TypedEventList<FadeEvent> fadeEvents;
  TypedEventList<SceneSettingEvent> sceneSettingEvents;
  TypedEventList<RotTextureEvent> rotTextureEvents;
  TypedEventList<RenderInPicEvent> renderInPicEvents;
  TypedEventList<RotatePicEvent> rotatePicEvents;
  TypedEventList<ShowTextEvent> showTextEvents;
  TypedEventList<SwitchMusicEvent> switchMusicEvents;
  std::unique_ptr<CrossfadeTarget> crossfadeTarget;  // only when the script has a crossfade
  FadeOverlay fadeOverlay;
  Scene keyBackupScene;
  std::unique_ptr<MusicPlayer> music;  // null until loadmod or loadstream
  int32_t musicTick = -1;              // tick the music starts at; -1 none
  std::unique_ptr<FontAtlas> fontAtlas;
  gfx::Surface* flareProbe = nullptr;  // 1 x 1 in the display format, for lens flares
  gfx::Surface* pictureDepthSurface = nullptr;  // 512 x 512, shared by createpic pictures
  int32_t pictureCopyFallback = 0;  // 1 when createpic had to make a plain texture
  int32_t exitTick = -1;            // -1 none

  // The scene the last runTimeline drew as the main one (the incoming one of
  // a cross-fade), and its time in frames of its file; null before the first.
  const Scene* lastScene() const { return lastScene_; }
  double lastSceneFrame() const { return lastSceneFrame_; }
  const ShowPlayState& playState() const { return play_; }

 private:
  friend LoadResult loadShow(Show& show, const ShowSettings& settings, const FrameContext& frame,
                             audio::System& sound);

  // The whole start-up (see loadShow).
  LoadResult load(const FrameContext& frame);
  // The resource commands of scriptText, in order.
  LoadResult parseResources(const FrameContext& frame);
  // The scene steps of a frame (render into pictures, the main scene, key
  // switches, scene settings, texture turning, cross-fades). False when no
  // playscene has started: nothing else is drawn in that frame.
  bool drawSceneSteps(const FrameContext& frame, double t);

  ShowSettings settings_;
  audio::System* sound_ = nullptr;  // the sound layer the music plays through
  ShowPlayState play_;
  double lastShowTime_ = 0.0;
  const Scene* lastScene_ = nullptr;
  double lastSceneFrame_ = 0.0;
  bool musicPaused_ = false;
  double musicSpeed_ = 1.0;
  std::unique_ptr<PlaybackStart> start_;
  LoadResult failure_;
  std::unique_ptr<RunnerIndexes> indexes_;  // made by the first runTimeline
};

// Builds `show` (a fresh one) from `settings`: probe surface, timeline,
// cross-fade target, font, resources with a progress frame after each, fade
// overlay, every picture drawn once, all through `frame` (whose screen size
// is the show's). The music plays through `sound`, which must outlive the
// show. A failure names the file (or script line) that failed; the show's
// warnings are kept either way.
LoadResult loadShow(Show& show, const ShowSettings& settings, const FrameContext& frame, audio::System& sound);

// The script compiled into the program.
std::string_view builtInScript();

// The file the script's first resource command that names one would load,
// as written there ("" when no command names a file).
std::string firstNamedFile(std::string_view scriptText);

}  // namespace sp
