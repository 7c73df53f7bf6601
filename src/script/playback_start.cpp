/*
 * Copies what playing changes and writes it back for a seek. The constructor walks the show's
 * scenes, pictures and events once and stores owner pointers beside copies of their state;
 * restore() assigns the copies through those pointers, so the owners must outlive the kept start.
 * Show holds one such start: keepStartState() replaces it, and resetToStart() applies it and
 * rewinds the music. Pause and speed are remembered in Show itself, so that a music player created
 * later takes them over.
 */
#include "script/playback_start_local.h"

#include <algorithm>
#include <cstring>

#include "pictures/crossfade_target.h"
#include "scene/flare_object.h"

namespace sp {

namespace {

// The first match in list order wins. An empty name finds nothing; without that test it would
// match an object that has no surface name.
MeshObject* objectWithSurface(Scene& scene, const std::string& surfaceName) {
  if (surfaceName.empty()) return nullptr;
  for (ObjectList* list : scene.lists())
    for (MeshObject* o = list->head; o; o = o->next)
      if (o->surfaceName == surfaceName) return o;
  return nullptr;
}

template <typename State, typename Owner, typename Event>
void keepEvents(KeptStates<State, Owner>& kept, TypedEventList<Event>& list) {
  for (int i = 0; Event* e = list.at(i); ++i) kept.keep(*e);
}

}  // namespace

PlaybackStart::PlaybackStart(Show& show, ShowPlayState& showState, const FrameContext& frame)
    : showState_(showState), showStart_(showState) {
  std::vector<Scene*> all;
  for (Scene* scene = show.scenes.head; scene; scene = scene->next) all.push_back(scene);
  // This scene is a member of its own outside the scene list, so the walk above does not reach it.
  all.push_back(&show.keyBackupScene);
  for (Scene* scene : all) {
    scenes_.keep(*scene);
    adopted_.push_back({scene, scene->adoptedObjects(), scene->adoptedLights()});
    for (Light* l = scene->lights.head; l; l = l->next) lights_.keep(*l);
    for (ObjectList* list : scene->lists()) {
      for (MeshObject* o = list->head; o; o = o->next) {
        objects_.keep(*o);
        // objects_ copies just the ObjectPlayState part, so a flare's fade state needs this second
        // entry.
        if (o->kind() == 1) flares_.keep(static_cast<FlareObject&>(*o));
      }
    }
  }
  for (int i = 0; RotTextureEvent* e = show.rotTextureEvents.at(i); ++i) {
    Scene* scene = show.scenes.findByName(e->sceneName);
    MeshObject* o = scene ? objectWithSurface(*scene, e->surfaceName) : nullptr;
    // Two events may turn the same object; its polygons are copied once.
    if (!o || std::any_of(turned_.begin(), turned_.end(), [o](const TurnedMapping& t) { return t.object == o; }))
      continue;
    turned_.push_back({o, o->polygons});
  }
  for (Picture* p = show.pictures.head; p; p = p->next) pictures_.keep(*p);
  keepEvents(keySwitches_, show.switchKeysEvents);
  keepEvents(settings_, show.sceneSettingEvents);
  keepEvents(musicSwitches_, show.switchMusicEvents);
  keepEvents(crossfades_, show.crossfadeEvents);

  // Every surface is kept with a reference of its own.
  const auto addSurface = [&](gfx::Surface* surface) {
    if (!surface) return;
    // Whole rows are copied, padding included: a pitch of 2048 and a height of 512 give 1,048,576
    // bytes. Widening before the product keeps it from overflowing int.
    const size_t bytes = static_cast<size_t>(surface->pitch()) * surface->height();
    const uint8_t* from = static_cast<const gfx::Surface*>(surface)->data();
    surfaces_.push_back({surface, std::vector<uint8_t>(from, from + bytes)});
  };
  // For surfaces that others own: the destructor releases each entry once, so a reference is added
  // here. Surfaces got from the device or a texture level already bring theirs.
  const auto addShared = [&](gfx::Surface* shared) {
    if (!shared) return;
    shared->AddRef();
    addSurface(shared);
  };
  const auto addTexture = [&](gfx::Texture* texture) {
    gfx::Surface* level = nullptr;
    if (texture && texture->GetSurfaceLevel(0, &level) == gfx::kOk) addSurface(level);
  };
  addShared(&frame.device->backBuffer());
  gfx::Surface* depth = nullptr;
  if (frame.device->GetDepthStencilSurface(&depth) == gfx::kOk) addSurface(depth);
  if (show.crossfadeTarget) {
    addTexture(show.crossfadeTarget->texture);
    addShared(show.crossfadeTarget->depthSurface);
  }
  std::vector<Picture*> drawnInto;
  for (int i = 0; RenderInPicEvent* e = show.renderInPicEvents.at(i); ++i) {
    Picture* p = show.pictures.findByName(e->pictureName);
    if (!p || std::find(drawnInto.begin(), drawnInto.end(), p) != drawnInto.end()) continue;
    drawnInto.push_back(p);
    addTexture(p->texture);
  }
  addShared(show.pictureDepthSurface);
  addShared(show.flareProbe);
}

PlaybackStart::~PlaybackStart() {
  for (SurfacePixels& s : surfaces_) s.surface->Release();
}

// Leaves the copies untouched, so one start serves any number of seeks.
void PlaybackStart::restore() const {
  showState_ = showStart_;
  scenes_.restore();
  objects_.restore();
  flares_.restore();
  lights_.restore();
  pictures_.restore();
  keySwitches_.restore();
  settings_.restore();
  musicSwitches_.restore();
  crossfades_.restore();
  for (const TurnedMapping& t : turned_) t.object->polygons = t.polygons;
  // Comes after the scene and object states, whose assignment unlinks the adopted carriers;
  // dropped earlier, they would still be linked in the lists.
  for (const Adopted& a : adopted_) a.scene->dropAdoptedAfter(a.objects, a.lights);
  for (const SurfacePixels& s : surfaces_) {
    std::memcpy(s.surface->data(), s.pixels.data(), s.pixels.size());
    s.surface->markWritten();
  }
}

// ---------------------------------------------------------------- show

void Show::keepStartState(const FrameContext& frame) {
  // Frees the old pixel copies and surface references first, so that two full sets never exist
  // together.
  start_.reset();
  start_ = std::make_unique<PlaybackStart>(*this, play_, frame);
}

void Show::resetToStart() {
  if (!start_) return;
  start_->restore();
  if (music) music->rewind();
}

void Show::setMusicPaused(bool paused) {
  musicPaused_ = paused;
  if (music) music->setPaused(paused);
}

void Show::setMusicSpeed(double factor) {
  musicSpeed_ = factor;
  if (music) music->setSpeed(factor);
}

// Creates the player on first use, or again after loadmod or loadstream has reset it, and hands it
// the remembered pause and speed.
MusicPlayer& Show::musicPlayer() {
  if (!music) {
    music = std::make_unique<MusicPlayer>(*sound_);
    music->setFollowsPosition(settings_.musicFollowsTime);
    music->setPaused(musicPaused_);
    music->setSpeed(musicSpeed_);
  }
  return *music;
}

}  // namespace sp
