// The timeline runner: once per frame, from the frame time, it ends the show
// at its exit tick, starts and switches the music, and draws the frame
// between one BeginScene and one EndScene in a fixed order: scenes rendered
// into pictures, the main scene (or a cross-fade), picture layers in list
// order, text layers in list order, at most one fade on top.
//
// The runner keeps no state of its own beyond the play states (the events'
// flags, the show's time base) and the indexes that find the live events of the long interval
// lists (layers, rotations, texts, renders into pictures) without a full
// walk. The other lists are walked from their heads each frame; the lists'
// cursors make each walk one step per event.
//
// The layers, texts and fades are drawn by functions that get the timeline's
// lists, the pictures, key maps and texts through const: what they may
// change is the `mutable` play state of those (a picture's corners and
// texture rectangle), which a seek puts back.
#include <cmath>
#include <cstdint>
#include <limits>

#include "common/ticks.h"
#include "script/event_index_local.h"
#include "script/runner_local.h"
#include "script/show.h"

namespace sp {

namespace {

// a + (b - a) / (end - start) * (t - start); an event whose end equals its
// start holds its start value.
double interpolate(double a, double b, int32_t start, int32_t end, double t) {
  if (end == start) return a;
  return a + (b - a) / (static_cast<double>(end) - start) * (t - start);
}

int32_t clampToInt32(double v) {
  if (!(v > std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(v);
}

// The picture layers live at t, in list order, each turned by the live
// rotations of its picture.
void drawPictureLayers(const FrameContext& frame, const PictureStore& pictures,
                       const TypedEventList<PictureLayerEvent>& layers, const TypedEventList<RotatePicEvent>& rotations,
                       RunnerIndexes& index, double t) {
  index.pictureLayers.collect(layers, t, index.livePictureLayers);
  if (!index.livePictureLayers.empty()) index.rotatePics.collect(rotations, t, index.liveRotatePics);
  for (const PictureLayerEvent* e : index.livePictureLayers) {
    const Picture* p = pictures.findByName(e->pictureName);
    if (!p || !p->texture) continue;
    const auto lerp = [&](double a, double b) { return interpolate(a, b, e->start, e->end, t); };
    const double x = lerp(e->from.x, e->to.x), y = lerp(e->from.y, e->to.y);
    const double w = lerp(e->from.width, e->to.width), h = lerp(e->from.height, e->to.height);
    const double opacity = lerp(e->from.opacity, e->to.opacity);
    p->placeLayer(frame, x, y, w, h);
    for (const RotatePicEvent* r : index.liveRotatePics) {
      if (r->pictureName != e->pictureName) continue;
      p->rotateLayer(frame, r->pivotX, r->pivotY, interpolate(r->angleFrom, r->angleTo, r->start, r->end, t));
    }
    if (e->additive == 0) {
      p->drawLayer(frame, opacity);
    } else if (e->additive == 1) {
      p->drawAdditiveLayer(frame, opacity);
    }
  }
}

// The texts live at t, in list order.
void drawTexts(const FrameContext& frame, const TypedEventList<KeyMap>& keyMaps,
               const TypedEventList<TextResource>& texts, const TypedEventList<ShowTextEvent>& showTexts,
               RunnerIndexes& index, double t) {
  index.showTexts.collect(showTexts, t, index.liveShowTexts);
  for (const ShowTextEvent* e : index.liveShowTexts) {
    const KeyMap* k = keyMaps.findByName(e->keyMapName);
    if (!k || !k->picture || !k->picture->texture) continue;
    const TextResource* resource = e->quoted ? nullptr : texts.findByName(e->text);
    if (!e->quoted && !resource) continue;
    const auto lerp = [&](double a, double b) { return interpolate(a, b, e->start, e->end, t); };
    k->drawString(frame, lerp(e->from.x, e->to.x), lerp(e->from.y, e->to.y), lerp(e->from.size, e->to.size),
                  lerp(e->from.opacity, e->to.opacity), e->quoted ? e->text : resource->text);
  }
}

// The latest started fade, while it runs or after it for a fadeto.
void drawLatestFade(const FrameContext& frame, const FadeOverlay& overlay, const TypedEventList<FadeEvent>& fades,
                    double t) {
  const FadeEvent* f = latestStarted(fades, t).latest;
  if (!f) return;
  const double d = t - f->start, n = static_cast<double>(f->end) - f->start;
  if (f->fromColour == 0) {
    overlay.drawFade(frame, f->colour, d < n ? f->maxOpacity * d / n : f->maxOpacity);
  } else if (d < n) {
    overlay.drawFade(frame, f->colour, f->maxOpacity - f->maxOpacity * d / n);
  }
}

}  // namespace

FrameOutcome Show::runTimeline(const FrameContext& frame, double time) {
  const double t = time - play_.timeBase;
  lastShowTime_ = t;

  if (exitTick != -1 && exitTick <= t) return FrameOutcome::Ended;

  // After a music switch the switched piece is the one to (re)start: its
  // place is counted from its own origin.
  const bool musicDue = play_.musicSwitched || (musicTick != -1 && musicTick <= t);
  if (music && musicDue && !music->playing) {
    const int32_t origin = play_.musicSwitched ? play_.musicOrigin : musicTick;
    const int64_t position = int64_t{clampToInt32(std::trunc(t))} - origin;
    if (!music->playFrom(clampToInt32(static_cast<double>(position)))) {
      failure_ = LoadResult::failure(scriptName, "the music does not start");
      return FrameOutcome::Failed;
    }
    music->playing = true;
  }

  const TypedEventList<SwitchMusicEvent>& switches = switchMusicEvents;
  for (int i = 0; const SwitchMusicEvent* e = switches.at(i); ++i) {
    if (e->done || e->start > t) continue;
    const uint32_t before = frame.milliseconds ? frame.milliseconds() : 0;
    if (LoadResult r = musicPlayer().switchTo(e->fileName); !r) {
      failure_ = r;
      return FrameOutcome::Failed;
    }
    play_.musicSwitched = true;
    play_.musicOrigin = settings_.musicFollowsTime ? e->start : clampToInt32(std::trunc(t));
    music->playFrom(clampToInt32(static_cast<double>(int64_t{clampToInt32(std::trunc(t))} - play_.musicOrigin)));
    music->playing = true;
    // The frame clock counts the switch's milliseconds too; moving the time
    // base by them keeps the show in step with the music that just started.
    const uint32_t after = frame.milliseconds ? frame.milliseconds() : 0;
    play_.timeBase += static_cast<int32_t>(after - before) * kTicksPerMs;
    e->done = true;
  }

  if (!indexes_) indexes_ = std::make_unique<RunnerIndexes>();
  gfx::Device* device = frame.device;
  device->BeginScene();
  if (!drawSceneSteps(frame, t)) {
    device->EndScene();
    return FrameOutcome::Continue;
  }

  drawPictureLayers(frame, pictures, pictureLayerEvents, rotatePicEvents, *indexes_, t);
  drawTexts(frame, keyMaps, texts, showTextEvents, *indexes_, t);
  drawLatestFade(frame, fadeOverlay, fadeEvents, t);
  device->EndScene();
  return FrameOutcome::Continue;
}

}  // namespace sp
