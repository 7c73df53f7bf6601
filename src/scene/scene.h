// A 3D scene read from a LightWave scene file (LWSC), or a key set: a scene
// that holds only motion keys, handed to a playing scene by switchKeys.
//
// Objects are sorted into five lists by their surface (see sortIntoList);
// each list keeps file order. The scene owns its objects, lights and keys for
// its whole life, in the order it adopted them; the object lists and the
// light list only link them (LinkedList), as play state.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/geometry.h"
#include "common/linked_list.h"
#include "common/load_result.h"
#include "scene/camera.h"
#include "scene/mesh_object.h"

namespace sp {

class Picture;
class PictureStore;
class VertexBatch;

// Render inputs the scene pass fills for one list each frame; the list
// drivers copy `inputs` into each object before drawing it.
struct ListRenderContext {
  int32_t screenWidth = 0;  // pixels
  int32_t screenHeight = 0;
  RenderInputs inputs;
  double flareSize = 1.0;   // solid list: handed to every flare's sizeFactor
  uint8_t slowFlares = 0;   // solid list: handed to every flare's slow
};

struct ObjectList : LinkedList<MeshObject> {
  std::vector<Polygon*> polygonIndex;  // every polygon of the list, list order then polygon order
  int32_t polygonTotal = 0;
  ListRenderContext context;
};

// Limits on what one scene file may hold; larger files fail to load.
inline constexpr size_t kMaxSceneObjects = 65536;
inline constexpr size_t kMaxSceneLights = 4096;
inline constexpr size_t kMaxMotionKeys = 100000;          // per motion
inline constexpr size_t kMaxScenePoints = size_t{1} << 22;  // over all objects
inline constexpr size_t kMaxScenePolygons = size_t{1} << 23;

// The lens-flare texture every flare of every scene shares.
inline constexpr const char* kLensTextureFile = "data\\lens.jpg";

// Everything about a scene that playing changes: the lists' links (a key
// switch appends carriers), the light list, the reader cursors a key switch
// moves, the screen size (rendering into a picture changes it for a frame),
// the settings the timeline changes, the time, the camera and the name (the
// key-switch backup takes the name of the scene it copies). Plain values, kept
// and put back with one copy, as ObjectPlayState is.
struct ScenePlayState {
  MeshObject* currentObject = nullptr;  // reader cursor
  Light* currentLight = nullptr;        // reader cursor
  ObjectList solidList;                 // opaque, neither flag; every flare
  ObjectList smoothList;                // smoothing flag (unless outline transparent)
  ObjectList outlineList;               // opaque, outline flag, no smoothing
  ObjectList transparentList;           // transparent, neither flag
  ObjectList outlineTransparentList;    // transparent with outline flag
  LinkedList<Light> lights;             // lights that are on, file order
  int32_t screenHeight = 0;             // render target pixels, set by the caller
  int32_t screenWidth = 0;
  Camera camera;
  uint8_t hideTransparentInFog = 1;
  double flareSize = 1.0;
  uint8_t slowFlares = 0;
  std::string name;                     // the script's name for the scene
  double time = 0;                      // scene frames, unwrapped
};

class Scene : public ScenePlayState {
 public:
  Scene() = default;
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;
  ~Scene();

  // Reads a scene file (opened through files::readShowFile) and the object
  // files it names, loading textures and the lens texture onto `device`.
  // Preconditions: a fresh scene whose screen size, flareProbe and
  // pictureStore are set (pictureStore may be null: no textures, flares
  // without a lens texture). On failure the scene is partly filled and must
  // be dropped; the result names the file (the scene or an object) and the
  // line or chunk that was wrong. Textures that cannot be loaded (a null
  // device included) are not failures.
  LoadResult readSceneFile(gfx::Device* device, std::string_view path);
  // Reads only the motion of a scene file, and each object's surface flags so
  // that its objects fall into the same lists as the full scene's.
  LoadResult readKeySetFile(std::string_view path);
  // The two readers on a text already in memory; `fileName` names it in failures.
  LoadResult readSceneText(gfx::Device* device, std::string_view text, std::string_view fileName);
  LoadResult readKeySetText(std::string_view text, std::string_view fileName);
  // This scene's objects (list by list, in order), camera and lights take the
  // key arrays of the key set's (shared, not copied). Where the key set has
  // more objects in a list, or more lights, empty objects (no geometry) or
  // unlit lights are appended here to carry them; extra objects or lights of
  // this scene keep their keys.
  void switchKeys(const Scene& keySet);

  // Puts an object into its list by transparency and surface flags:
  // transparent and outline → outlineTransparentList; else smooth →
  // smoothList; else transparent → transparentList; else outline →
  // outlineList; else solidList.
  void sortIntoList(MeshObject* object);

  // The five lists in drawing-setup order: solid, smooth, outline,
  // transparent, outline transparent.
  std::array<ObjectList*, 5> lists() {
    return {&solidList, &smoothList, &outlineList, &transparentList, &outlineTransparentList};
  }
  std::array<const ObjectList*, 5> lists() const {
    return {&solidList, &smoothList, &outlineList, &transparentList, &outlineTransparentList};
  }

  // Takes ownership of an object or light read for this scene.
  MeshObject* adopt(std::unique_ptr<MeshObject> object);
  Light* adopt(std::unique_ptr<Light> light);

  double zoomFactor = 0;                // ZoomFactor
  Colour ambient;                       // AmbientColor × intensity / 255
  int32_t lastFrame = 0;                // LastFrame: scene time wraps here
  uint8_t loop = 1;
  double fogDistance = 0;               // camera-space units (file × 100); 0 = no fog
  uint32_t fogColour = 0;               // 0x00RRGGBB; black unless the file enables fog
  Scene* next = nullptr;                // link in the show's scene list
  gfx::Surface* flareProbe = nullptr;
  PictureStore* pictureStore = nullptr;
  Picture* lensTexture = nullptr;       // shared by this scene's flares (owned by the store)

  // Objects and lights adopted so far; dropAdoptedAfter gives back those
  // adopted later (carriers a key switch made), once nothing links them.
  size_t adoptedObjects() const { return objects_.size(); }
  size_t adoptedLights() const { return lights_.size(); }
  void dropAdoptedAfter(size_t objectCount, size_t lightCount);

 private:
  std::vector<std::unique_ptr<MeshObject>> objects_;
  std::vector<std::unique_ptr<Light>> lights_;
};

// polygonTotal := the list's polygons; polygonIndex := pointers to them in
// list order, polygon order within an object; each polygon's owner := its object.
void buildPolygonIndex(ObjectList& list);

// Position, rotation and scale of every object of the list that has keys, at
// scene time t (frames); objects without keys, or t before their first key,
// are left alone.
void evaluateMotion(ObjectList& list, double t);

// For every object of the list: copy the list's screen size (and real time,
// for flare fades) into it, then updateTransform, transformPoints,
// projectPoints.
void updateListTransforms(ObjectList& list);

}  // namespace sp
