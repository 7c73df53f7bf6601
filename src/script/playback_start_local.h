// The start of playing, kept so that a seek is a fresh start at a new time.
//
// Everything that playing changes sits in a play-state group of its owner
// (ObjectPlayState, FlareFadeState, ScenePlayState, a Light as a whole,
// PicturePlayState, the events' AppliedState, DoneState and
// FrameOffsetState, the show's ShowPlayState). Keeping copies each owner's
// group; putting back assigns it. No field is named here, so a field added
// to a group is kept without anyone remembering to; a field that playing
// changes and that is left out of every group is what the random-seek test
// finds. Two things are kept beside the groups: the polygons of the objects
// a rottexture turns (their mapping is the one geometry playing changes;
// copying every object's would double the show's memory), and the pixels of
// the surfaces drawing writes (a frame may read what an earlier one left:
// the flare probe, a picture a scene was drawn into, the cross-fade target).
// Objects and lights a key switch adopts as carriers after the start are
// unlinked by putting the lists back, and given back then.
#pragma once

#include <cstdint>
#include <vector>

#include "scene/flare_object.h"
#include "script/show.h"

namespace sp {

// Owners whose group of type State is kept, with the copies.
template <typename State, typename Owner>
class KeptStates {
 public:
  void keep(Owner& owner) {
    owners_.push_back(&owner);
    states_.push_back(static_cast<const State&>(owner));
  }
  void restore() const {
    for (size_t i = 0; i < owners_.size(); ++i) static_cast<State&>(*owners_[i]) = states_[i];
  }

 private:
  std::vector<Owner*> owners_;
  std::vector<State> states_;
};

class PlaybackStart {
 public:
  // Keeps `show`'s play states and the pixels of the surfaces `frame`'s
  // device and the show draw into.
  PlaybackStart(Show& show, ShowPlayState& showState, const FrameContext& frame);
  PlaybackStart(const PlaybackStart&) = delete;
  PlaybackStart& operator=(const PlaybackStart&) = delete;
  ~PlaybackStart();

  void restore() const;

 private:
  struct SurfacePixels {
    gfx::Surface* surface = nullptr;  // a reference is held
    std::vector<uint8_t> pixels;
  };
  struct TurnedMapping {
    MeshObject* object = nullptr;
    std::vector<Polygon> polygons;
  };
  struct Adopted {
    Scene* scene = nullptr;
    size_t objects = 0, lights = 0;
  };

  ShowPlayState& showState_;
  ShowPlayState showStart_;
  KeptStates<ScenePlayState, Scene> scenes_;
  KeptStates<ObjectPlayState, MeshObject> objects_;
  KeptStates<FlareFadeState, FlareObject> flares_;
  KeptStates<Light, Light> lights_;
  KeptStates<PicturePlayState, Picture> pictures_;
  KeptStates<AppliedState, SwitchKeysEvent> keySwitches_;
  KeptStates<DoneState, SceneSettingEvent> settings_;
  KeptStates<DoneState, SwitchMusicEvent> musicSwitches_;
  KeptStates<FrameOffsetState, CrossfadeEvent> crossfades_;
  std::vector<TurnedMapping> turned_;
  std::vector<Adopted> adopted_;
  std::vector<SurfacePixels> surfaces_;
};

}  // namespace sp
