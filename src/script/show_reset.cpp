// Keeping the state loading left and putting it back (see start_state_local.h).
// One transfer routine serves both directions, so what is kept and what is
// put back cannot drift apart.
#include <algorithm>
#include <cstring>
#include <type_traits>

#include "pictures/crossfade_target.h"
#include "script/show.h"
#include "script/start_state_local.h"

namespace sp {

namespace {

// keep: kept := live; else live := kept.
template <typename T>
void transfer(T& kept, T& live, bool keep) {
  if (keep) {
    // Plain assignment keeps a pointer as a pointer, not what it points to, so the objects must
    // stay alive and in place between keeping and resetting.
    kept = live;
  } else {
    live = kept;
  }
}

template <typename T, size_t N>
void transfer(T (&kept)[N], T (&live)[N], bool keep) {
  for (size_t i = 0; i < N; ++i) transfer(kept[i], live[i], keep);
}

void transfer(ObjectStart& s, MeshObject& o, bool keep) {
  // Together with the list heads and tails in SceneStart, these links bring back each list's
  // members and order.
  transfer(s.next, o.next, keep);
  transfer(s.screenWidth, o.screenWidth, keep);
  transfer(s.screenHeight, o.screenHeight, keep);
  transfer(s.position, o.position, keep);
  transfer(s.rotation, o.rotation, keep);
  transfer(s.scale, o.scale, keep);
  transfer(s.cameraPoints, o.cameraPoints, keep);
  transfer(s.screenPoints, o.screenPoints, keep);
  transfer(s.vertexNormals, o.vertexNormals, keep);
  transfer(s.vertexLight, o.vertexLight, keep);
  transfer(s.rotationMatrix, o.rotationMatrix, keep);
  transfer(s.relativePosition, o.relativePosition, keep);
  transfer(s.cameraRotation, o.cameraRotation, keep);
  transfer(s.viewMatrix, o.viewMatrix, keep);
  transfer(s.projection, o.projection, keep);
  transfer(s.keys, o.keys, keep);
  transfer(s.render, o.render, keep);
  // Polygons are kept only for objects a rottexture event turns. For the others s.polygons was
  // never filled, so the same flag must bar the way back too.
  if (s.keepsPolygons) transfer(s.polygons, o.polygons, keep);
  if (o.kind() == 1) {
    auto& f = static_cast<FlareObject&>(o);
    transfer(s.sizeFactor, f.sizeFactor, keep);
    transfer(s.fadeOutStart, f.fadeOutStart, keep);
    transfer(s.fadeInStart, f.fadeInStart, keep);
    transfer(s.currentFactor, f.currentFactor, keep);
    transfer(s.fadeStartValue, f.fadeStartValue, keep);
    transfer(s.slow, f.slow, keep);
  }
}

void transfer(SceneStart& s, Scene& scene, bool keep) {
  const auto lists = scene.lists();
  // Kept and live lists are paired by index, so lists() must give the same order on each call.
  for (size_t l = 0; l < lists.size(); ++l) {
    transfer(s.lists[l].first, lists[l]->head, keep);
    transfer(s.lists[l].second, lists[l]->tail, keep);
  }
  transfer(s.lightHead, scene.lightHead, keep);
  transfer(s.lightTail, scene.lightTail, keep);
  transfer(s.currentObject, scene.currentObject, keep);
  transfer(s.currentLight, scene.currentLight, keep);
  transfer(s.screenWidth, scene.screenWidth, keep);
  transfer(s.screenHeight, scene.screenHeight, keep);
  transfer(s.hideTransparentInFog, scene.hideTransparentInFog, keep);
  transfer(s.slowFlares, scene.slowFlares, keep);
  transfer(s.flareSize, scene.flareSize, keep);
  transfer(s.time, scene.time, keep);
  // A cross-fade's key switch compares keyBackupScene's name with the incoming scene's to decide
  // whether to back up its keys, so the name has to go back along with the keys.
  transfer(s.name, scene.name, keep);
  transfer(s.camera, scene.camera, keep);
  for (auto& [light, kept] : s.lights) transfer(kept, *light, keep);
  // Goes through the stored pointers, not the lists, so an object is reached whichever list it
  // hangs in by then.
  for (ObjectStart& o : s.objects) transfer(o, *o.object, keep);
}

template <typename T, typename V, typename Field>
void transferFlags(std::vector<V>& kept, TypedEventList<T>& list, Field field, bool keep) {
  if (keep) kept.clear();
  size_t n = 0;
  for (int i = 0; T* e = list.at(i); ++i, ++n) {
    if (keep) {
      kept.push_back(static_cast<V>(e->*field));
    } else {
      // Values are matched by position, so the list must have the length and order it had when
      // kept. decltype gives a reference type here, which is stripped before the cast.
      e->*field = static_cast<std::remove_reference_t<decltype(e->*field)>>(kept[n]);
    }
  }
}

void transfer(SurfaceStart& s, bool keep) {
  // Whole rows, padding included: a pitch of 2048 and 512 rows make 1,048,576 bytes. The size is
  // computed again for the copy back, so pitch and height must not change in between.
  const size_t bytes = static_cast<size_t>(s.surface->pitch()) * s.surface->height();
  if (keep) {
    const uint8_t* from = static_cast<const gfx::Surface*>(s.surface)->data();
    s.pixels.assign(from, from + bytes);
  } else {
    std::memcpy(s.surface->data(), s.pixels.data(), bytes);
    // The memcpy writes straight into the pixel memory, so the surface has to be told that its
    // contents changed.
    s.surface->markWritten();
  }
}

// Takes the first match in lists() order. It has to be the object the runner's findBySurface
// picks, because only that one's polygons are kept.
MeshObject* objectWithSurface(Scene& scene, const std::string& surfaceName) {
  if (surfaceName.empty()) return nullptr;
  for (ObjectList* list : scene.lists())
    for (MeshObject* o = list->head; o; o = o->next)
      if (o->surfaceName == surfaceName) return o;
  return nullptr;
}

}  // namespace

// Works in two passes: it first enters what has to be kept, with blank copies, then
// transferStartState(true) fills them. Scenes, objects, pictures and surfaces not entered here
// stay as playing left them on a reset.
void Show::keepStartState() {
  auto s = std::make_unique<StartState>();

  std::vector<Scene*> all;
  for (Scene* scene = scenes.head; scene; scene = scene->next) all.push_back(scene);
  // keyBackupScene is not in the scene list, yet key switches change it.
  all.push_back(&keyBackupScene);
  std::vector<MeshObject*> turned;
  for (int i = 0; RotTextureEvent* e = rotTextureEvents.at(i); ++i)
    if (Scene* scene = scenes.findByName(e->sceneName))
      if (MeshObject* o = objectWithSurface(*scene, e->surfaceName)) turned.push_back(o);
  for (Scene* scene : all) {
    SceneStart& kept = s->scenes.emplace_back();
    kept.scene = scene;
    for (Light* l = scene->lightHead; l; l = l->next) kept.lights.emplace_back(l, Light{});
    for (ObjectList* list : scene->lists()) {
      for (MeshObject* o = list->head; o; o = o->next) {
        ObjectStart& object = kept.objects.emplace_back();
        object.object = o;
        object.keepsPolygons = std::find(turned.begin(), turned.end(), o) != turned.end();
      }
    }
  }

  const auto addSurface = [&](gfx::Surface* surface) {
    if (surface) s->surfaces.push_back({surface, {}});
  };
  gfx::Surface* surface = &device->backBuffer();
  // A borrowed pointer gets an AddRef so that its entry has a reference of its own; addShared does
  // the same.
  surface->AddRef();
  addSurface(surface);
  if (device->GetDepthStencilSurface(&surface) == gfx::kOk) addSurface(surface);
  const auto addTexture = [&](gfx::Texture* texture) {
    gfx::Surface* level = nullptr;
    if (texture && texture->GetSurfaceLevel(0, &level) == gfx::kOk) addSurface(level);
  };
  const auto addShared = [&](gfx::Surface* shared) {
    if (!shared) return;
    shared->AddRef();
    addSurface(shared);
  };
  if (crossfadeTarget) {
    addTexture(crossfadeTarget->texture);
    addShared(crossfadeTarget->depthSurface);
  }
  std::vector<Picture*> drawnInto;
  for (int i = 0; RenderInPicEvent* e = renderInPicEvents.at(i); ++i) {
    Picture* p = pictures.findByName(e->pictureName);
    // Several events may draw into one picture; its pixels are kept once.
    if (!p || std::find(drawnInto.begin(), drawnInto.end(), p) != drawnInto.end()) continue;
    drawnInto.push_back(p);
    addTexture(p->texture);
  }
  addShared(pictureDepthSurface);
  addShared(flareProbe);

  for (Picture* p = pictures.head; p; p = p->next) s->pictures.push_back({p, {}, {}});

  startState_ = std::move(s);
  transferStartState(true);
}

void Show::resetToStart() {
  if (!startState_) return;
  transferStartState(false);
  // The origin is not kept but set again from the loaded piece's start tick, -1 when there is
  // none.
  musicOrigin_ = musicTick;
  musicSwitched_ = false;
  if (music) music->rewind();
}

void Show::setMusicPaused(bool paused) {
  // Stored even without a player, so that musicPlayer can hand it to one made later.
  musicPaused_ = paused;
  if (music) music->setPaused(paused);
}

void Show::setMusicSpeed(double factor) {
  musicSpeed_ = factor;
  if (music) music->setSpeed(factor);
}

MusicPlayer& Show::musicPlayer() {
  if (!music) {
    music = std::make_unique<MusicPlayer>(*sound);
    music->setFollowsPosition(musicFollowsTime);
    music->setPaused(musicPaused_);
    music->setSpeed(musicSpeed_);
  }
  return *music;
}

void Show::transferStartState(bool keep) {
  StartState& s = *startState_;
  transferFlags(s.keysApplied, switchKeysEvents, &SwitchKeysEvent::applied, keep);
  transferFlags(s.settingsDone, sceneSettingEvents, &SceneSettingEvent::done, keep);
  transferFlags(s.switchesDone, switchMusicEvents, &SwitchMusicEvent::done, keep);
  // A key switch in a cross-fade overwrites frameOffset with the key scene's time cut to a whole
  // number, 37.8 becoming 37, so the kept value must come back.
  transferFlags(s.crossfadeOffsets, crossfadeEvents, &CrossfadeEvent::frameOffset, keep);
  for (SceneStart& scene : s.scenes) transfer(scene, *scene.scene, keep);
  for (PictureStart& p : s.pictures) {
    transfer(p.corners, p.picture->corners, keep);
    transfer(p.textureRect, p.picture->textureRect, keep);
  }
  for (SurfaceStart& surface : s.surfaces) transfer(surface, keep);
  // A cross-fade's key switch writes the time of the active key scene, so a pointer left from
  // playing would let it change a scene that is not active yet.
  transfer(s.activeKeyScene, activeKeyScene, keep);
  transfer(s.timeBase, timeBase, keep);
}

}  // namespace sp
