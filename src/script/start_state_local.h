// What a frame's pixels depend on that playing changes after loading, kept
// as loading left it, so that a seek puts it back and plays on as a fresh
// start at the new time would, without reading any file again.
//
// Kept: the events' flags and the frame offsets a cross-fade key switch
// rewrites; the scenes' settings, times, cameras, lights and every object's
// motion state and derived arrays (the transform leaves entries for points
// behind the camera as they were, so those arrays are pixels' inputs too),
// the lists' links (a key switch appends carriers for extra keys), the flare
// fades, and the texture mapping of objects a rottexture turns; the pictures'
// layer corners and texture rectangles (text leaves its last glyph's); and
// the surfaces drawing writes: back buffer and depth buffer, the cross-fade
// target, the pictures renderinpic draws into with their depth surface, and
// the flare probe. The runner's own indexes hold nothing time-dependent.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "scene/camera.h"
#include "scene/flare_object.h"
#include "scene/mesh_object.h"
#include "scene/scene.h"
#include "pictures/picture.h"
#include "platform/device/device.h"

namespace sp {

struct ObjectStart {
  MeshObject* object = nullptr;
  MeshObject* next = nullptr;
  int32_t screenWidth = 0, screenHeight = 0;
  Vec3 position;
  Angles rotation;
  Vec3 scale;
  std::vector<Vec3> cameraPoints, screenPoints, vertexNormals;
  std::vector<Colour> vertexLight;
  double rotationMatrix[3][3]{};
  double relativePosition[3]{};
  double cameraRotation[3][3]{};
  double viewMatrix[4][3]{};
  double projection[4][4]{};
  KeyTrack keys;
  RenderInputs render;
  bool keepsPolygons = false;  // a rottexture may turn its mapping
  std::vector<Polygon> polygons;
  // Flares only.
  double sizeFactor = 1, fadeOutStart = -1, fadeInStart = -1, currentFactor = 1, fadeStartValue = 0;
  uint8_t slow = 0;
};

struct SceneStart {
  Scene* scene = nullptr;
  std::array<std::pair<MeshObject*, MeshObject*>, 5> lists{};  // head, tail, in Scene::lists() order
  Light* lightHead = nullptr;
  Light* lightTail = nullptr;
  MeshObject* currentObject = nullptr;
  Light* currentLight = nullptr;
  int32_t screenWidth = 0, screenHeight = 0;
  uint8_t hideTransparentInFog = 1, slowFlares = 0;
  double flareSize = 1, time = 0;
  std::string name;
  Camera camera;
  std::vector<std::pair<Light*, Light>> lights;
  std::vector<ObjectStart> objects;
};

// A surface's pixels; holds a reference to the surface.
struct SurfaceStart {
  gfx::Surface* surface = nullptr;
  std::vector<uint8_t> pixels;
};

struct PictureStart {
  Picture* picture = nullptr;
  std::array<Picture::Corner, 4> corners{};
  Picture::TextureRect textureRect{};
};

struct StartState {
  StartState() = default;
  StartState(const StartState&) = delete;
  StartState& operator=(const StartState&) = delete;
  ~StartState() {
    for (SurfaceStart& s : surfaces) s.surface->Release();
  }

  std::vector<uint8_t> keysApplied, settingsDone, switchesDone;
  std::vector<int32_t> crossfadeOffsets;
  std::vector<SceneStart> scenes;
  std::vector<PictureStart> pictures;
  std::vector<SurfaceStart> surfaces;
  Scene* activeKeyScene = nullptr;
  double timeBase = 0;
};

}  // namespace sp
