// The runner's scene steps: rendering into pictures, the main scene or a
// cross-fade, key switches, scene settings and texture turning.
//
// Events that name a scene the show does not have are passed over as if
// they were not in their list: a playscene of a missing scene does not count
// as started, and neither does such a crossfade or key switch.
//
// The timeline's lists and the pictures are read through const: of the
// events, only their `mutable` play state (applied, done, a cross-fade's
// frame offset) can be written. The scenes are not const: their play states
// are written through many paths of the scene pass.
#include <cmath>
#include <cstdint>
#include <limits>

#include "common/ticks.h"
#include "pictures/crossfade_target.h"
#include "render/render.h"
#include "script/event_index_local.h"
#include "script/runner_local.h"
#include "script/show.h"

namespace sp {

namespace {

// The latest started event whose scene exists, and the candidate it
// displaced during the scan (same rule as latestStarted).
template <typename T>
LatestStarted<T> latestWithScene(const TypedEventList<T>& list, const SceneList& scenes, double t) {
  LatestStarted<T> r;
  double best = 0;
  for (int i = 0; const T* e = list.at(i); ++i) {
    if (e->start > t) continue;
    const double age = t - e->start;
    if (r.latest && !(age < best)) continue;
    if (!scenes.findByName(e->sceneName)) continue;
    r.displaced = r.latest;
    r.latest = e;
    best = age;
  }
  return r;
}

double sceneTime(const PlaySceneEvent& e, double t) { return (t - e.start) * e.speed + e.frameOffset; }

int32_t truncToInt32(double v) {
  if (!(v > std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (v >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(v);
}

// trunc((t - start) x 255 / (end - start)); a cross-fade without length is finished.
int crossfadeWeight(const CrossfadeEvent& c, double t) {
  if (c.end <= c.start) return 255;
  const double w = (t - c.start) * 255.0 / (static_cast<double>(c.end) - c.start);
  if (!(w < 255.0)) return 255;
  return w < 0 ? 0 : static_cast<int>(w);
}

MeshObject* findBySurface(Scene& scene, const std::string& surfaceName) {
  if (surfaceName.empty()) return nullptr;
  for (ObjectList* list : {&scene.solidList, &scene.smoothList, &scene.transparentList,
                           &scene.outlineTransparentList, &scene.outlineList})
    for (MeshObject* o = list->head; o; o = o->next)
      if (!o->surfaceName.empty() && o->surfaceName == surfaceName) return o;
  return nullptr;
}

}  // namespace

bool Show::drawSceneSteps(const FrameContext& frame, double t) {
  // Flare fades run on real time; without a clock (fixed-step runs) the show
  // time stands in, which keeps such runs repeatable.
  const double realMs = frame.milliseconds ? static_cast<double>(frame.milliseconds()) : t * kMsPerTick;
  const auto draw = [&frame, realMs](Scene& scene, double time) { drawScene(frame, scene, time, realMs); };

  const PictureRenderSetup pictureSetup{pictureDepthSurface, pictureCopyFallback != 0, frame.screenWidth,
                                        frame.screenHeight};
  const PictureStore& loadedPictures = pictures;
  RunnerIndexes& index = *indexes_;
  index.renderInPics.collect(renderInPicEvents, t, index.liveRenderInPics);
  for (const RenderInPicEvent* e : index.liveRenderInPics) {
    Scene* scene = scenes.findByName(e->sceneName);
    const Picture* picture = loadedPictures.findByName(e->pictureName);
    if (scene && picture) renderSceneIntoPicture(frame, *scene, *picture, sceneTime(*e, t), pictureSetup, realMs);
  }

  const PlaySceneEvent* p = latestWithScene(playSceneEvents, scenes, t).latest;
  lastScene_ = nullptr;
  if (!p) return false;
  Scene* a = scenes.findByName(p->sceneName);

  const SwitchKeysEvent* k = latestWithScene(switchKeysEvents, scenes, t).latest;

  const TypedEventList<SceneSettingEvent>& settings = sceneSettingEvents;
  for (int i = 0; const SceneSettingEvent* e = settings.at(i); ++i) {
    if (e->done || e->start > t) continue;
    if (Scene* s = scenes.findByName(e->sceneName)) {
      if (e->kind == 0) s->hideTransparentInFog = e->flag;
      else if (e->kind == 1) s->flareSize = e->size;
      else if (e->kind == 2) s->slowFlares = e->flag;
    }
    e->done = true;
  }

  const TypedEventList<RotTextureEvent>& turns = rotTextureEvents;
  for (int i = 0; const RotTextureEvent* e = turns.at(i); ++i) {
    if (e->start > t || !(t < e->end)) continue;
    Scene* s = scenes.findByName(e->sceneName);
    MeshObject* o = s ? findBySurface(*s, e->surfaceName) : nullptr;
    if (!o) continue;
    const double d = t - e->start;
    const Angles angles{o->mappingAngles.pitch + d * e->rate[0], o->mappingAngles.heading + d * e->rate[1],
                        o->mappingAngles.bank + d * e->rate[2]};
    o->applyPlanarMapping(o->texture, angles, o->textureSize.z * 1.01, o->textureSize.y * 1.01);
  }

  const LatestStarted<CrossfadeEvent> fades = latestWithScene(crossfadeEvents, scenes, t);
  const CrossfadeEvent* c = fades.latest;
  if (const CrossfadeEvent* cp = fades.displaced; cp && cp->start > p->start) {
    p = cp;
    a = scenes.findByName(cp->sceneName);
  }

  if (c && c->start > p->start) {
    Scene* b = scenes.findByName(c->sceneName);
    if (k && !k->applied) {
      const double keyTime = c->frameOffset - c->start * c->speed;
      if (keyBackupScene.name != b->name) {
        keyBackupScene.switchKeys(*b);
        keyBackupScene.name = b->name;
        keyBackupScene.time = keyTime;
      }
      if (play_.activeKeyScene) play_.activeKeyScene->time = keyTime;
      if (k->sceneName != keyBackupScene.name) {
        play_.activeKeyScene = scenes.findByName(k->sceneName);
        c->frameOffset = truncToInt32(play_.activeKeyScene->time);
        b->switchKeys(*play_.activeKeyScene);
      } else {
        b->switchKeys(keyBackupScene);
        // Without an active key scene there is no frame to continue from:
        // the cross-fade keeps its own frame offset.
        if (play_.activeKeyScene) c->frameOffset = truncToInt32(play_.activeKeyScene->time);
      }
      k->applied = true;
    }
    lastScene_ = b;
    lastSceneFrame_ = sceneTime(*c, t);
    const int weight = crossfadeWeight(*c, t);
    if (crossfadeTarget) {
      crossfadeTarget->drawCrossfade(frame, *a, sceneTime(*p, t), *b, sceneTime(*c, t), weight, draw);
    } else {
      draw(*b, sceneTime(*c, t));
    }
    return true;
  }

  if (k && !k->applied) {
    a->switchKeys(*scenes.findByName(k->sceneName));
    k->applied = true;
  }
  lastScene_ = a;
  lastSceneFrame_ = sceneTime(*p, t);
  draw(*a, sceneTime(*p, t));
  return true;
}

}  // namespace sp
