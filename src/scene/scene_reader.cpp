// Readers for LightWave scene files (LWSC, version 1) and key sets.
//
// The file is read as white-space-separated tokens. The reader looks only for
// the keywords it needs (LastFrame, LoadObject, ObjectMotion, AmbientColor,
// AddLight, LightMotion, LightColor, LightFalloff, LightRange, LensFlare,
// FlareIntensity, ShadowType, ShowCamera, CameraMotion, ZoomFactor, FogType,
// FogColor) and steps over every other line. Each search is bounded: by the
// end of the file, and a light's own keywords also by the next AddLight or
// ShowCamera, so a light that lacks one cannot take another light's values.
// A motion is "<Kind>Motion <name>", a channel count (9), a key count
// (written as a number, "3" or "3.0") and per key nine channel values, the
// frame and four spline settings that are not used.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/text_scanner.h"
#include "pictures/picture.h"
#include "pictures/picture_store.h"
#include "platform/files/files.h"
#include "scene/flare_object.h"
#include "scene/scene.h"

namespace sp {
namespace {

using namespace std::string_literals;

// Object file names are fixed 256-character fields in the format.
constexpr size_t kMaxPathLength = 255;

// Reads one scene in a single forward pass over the scanner. Each read method starts where the one
// before stopped, often just after a keyword its predecessor consumed, so the methods depend on
// the order run() calls them in. A failure is returned at once through every level, leaving the
// scene as far as it was filled. With keysOnly_ set, colours, ranges, fog and geometry are passed
// over, but objects, flares and lights are still created to hold the motions.
class SceneParser {
 public:
  // `device`: what textures load onto; none for key sets, which load none.
  SceneParser(Scene& scene, gfx::Device* device, std::string_view text, std::string file, bool keysOnly)
      : scene_(scene), device_(device), sc_(text, std::move(file)), keysOnly_(keysOnly) {}

  LoadResult run();

 private:
  // Leaves the scanner just after the keyword, so its value can be read next.
  LoadResult search(std::string_view keyword) {
    return sc_.find(keyword) ? LoadResult::success() : sc_.failAtEnd(keyword);
  }
  // Tells a text that ends too early from a token that is not a number; `out` keeps its old value
  // in both cases.
  LoadResult number(double& out, std::string_view what) {
    if (sc_.atEnd() || !sc_.peek()) return sc_.failAtEnd(what);
    const auto v = sc_.number();
    if (!v) return sc_.fail(std::string(what) + " is not a number");
    out = *v;
    return LoadResult::success();
  }
  LoadResult skip(size_t n, std::string_view before) {
    return sc_.skipTokens(n) ? LoadResult::success() : sc_.failAtEnd(before);
  }
  // Within one light: the first of `keywords`, or AddLight / ShowCamera when
  // the light ends first (left in `found`). Fails at the end of the file.
  LoadResult searchInLight(std::initializer_list<std::string_view> keywords, std::string_view& found,
                           std::string_view missing);

  LoadResult readMotion(std::string_view kind, KeyTrack& track);
  LoadResult readObjects();
  LoadResult readAmbient();
  LoadResult readLights();
  LoadResult readLight(std::string_view& next);
  LoadResult readCamera();
  LoadResult readFog();
  LoadResult addFlare(const Light& light, double intensity);

  Scene& scene_;
  gfx::Device* device_;
  TextScanner sc_;
  bool keysOnly_;
  // Running totals over the whole file, checked against the scene limits; the point and polygon
  // totals grow only in a full read.
  size_t objectCount_ = 0;
  size_t pointTotal_ = 0;
  size_t polygonTotal_ = 0;
};

// Success does not mean a wanted keyword was found: the caller has to compare `found`. An AddLight
// or ShowCamera that stops the search has been consumed, so it must be passed on as the start of
// the next section rather than searched for again.
LoadResult SceneParser::searchInLight(std::initializer_list<std::string_view> keywords, std::string_view& found,
                                      std::string_view missing) {
  while (auto t = sc_.next()) {
    for (std::string_view k : keywords)
      if (*t == k) {
        found = *t;
        return LoadResult::success();
      }
    if (*t == "AddLight" || *t == "ShowCamera") {
      found = *t;
      return LoadResult::success();
    }
  }
  return sc_.failAtEnd(missing);
}

// "<kind>Motion <name>" has been found; reads the rest.
LoadResult SceneParser::readMotion(std::string_view kind, KeyTrack& track) {
  sc_.restOfLine();  // the motion's name
  double channels = 0, count = 0;
  if (auto e = number(channels, std::string(kind) + " channel count"); !e) return e;
  if (channels != static_cast<double>(MotionKey::kChannels))
    return sc_.fail(std::string(kind) + " has " + sc_.lastToken() + " channels; 9 expected");
  if (auto e = number(count, std::string(kind) + " key count"); !e) return e;
  // Tested while still a double, before the cast to size_t, so a negative or huge count never
  // reaches the allocation. The cast drops any fraction.
  if (count < 0 || count > static_cast<double>(kMaxMotionKeys))
    return sc_.fail(std::string(kind) + " key count " + sc_.lastToken() + " out of range");
  auto keys = std::make_shared<std::vector<MotionKey>>(static_cast<size_t>(count));
  for (MotionKey& key : *keys) {
    for (double& v : key.value)
      if (auto e = number(v, std::string(kind) + " key value"); !e) return e;
    if (auto e = number(key.frame, std::string(kind) + " key frame"); !e) return e;
    if (auto e = skip(4, std::string(kind) + " key settings"); !e) return e;
  }
  // The track is set only once all keys have been read, so a failure halfway leaves it unchanged.
  // A key count of 0 gives an empty array, not a null one.
  track.keys = std::move(keys);
  return LoadResult::success();
}

// Each round takes one object with its motion. AmbientColor ends the loop and is consumed here,
// which is why readAmbient begins directly with the numbers.
LoadResult SceneParser::readObjects() {
  // Objects until AmbientColor.
  for (;;) {
    const auto t = sc_.findAny({"LoadObject", "AmbientColor"});
    if (!t) return sc_.failAtEnd("AmbientColor");
    if (*t == "AmbientColor") return LoadResult::success();

    if (++objectCount_ > kMaxSceneObjects)
      return sc_.fail("more than " + std::to_string(kMaxSceneObjects) + " objects");
    sc_.skipBlanks();  // the path is the rest of the line, spaces included
    std::string path(sc_.restOfLine());
    while (!path.empty() && (path.back() == ' ' || path.back() == '\t')) path.pop_back();
    if (path.empty()) return sc_.fail("LoadObject without a file name");
    if (path.size() > kMaxPathLength)
      return sc_.fail("LoadObject file name longer than " + std::to_string(kMaxPathLength) + " characters");

    auto object = std::make_unique<MeshObject>();
    object->camera = &scene_.camera;
    // Adopted before its file is read, so the scene owns it even when reading fails. `o` stays
    // valid as more objects are adopted, since growing the vector moves the unique_ptrs and not
    // the objects.
    MeshObject* o = scene_.adopt(std::move(object));
    scene_.currentObject = o;
    if (keysOnly_) {
      if (auto e = o->readObjectFlags(path); !e) return e;
    } else {
      o->pictureStore = scene_.pictureStore;
      if (auto e = o->readObjectFile(device_, path); !e) return e;
      pointTotal_ += o->points.size();
      polygonTotal_ += o->polygons.size();
      // Checked after each object has been read, so the totals can pass a limit by no more than
      // the object just loaded.
      if (pointTotal_ > kMaxScenePoints || polygonTotal_ > kMaxScenePolygons)
        return sc_.fail("the objects hold more than " + std::to_string(kMaxScenePoints) + " points or " +
                        std::to_string(kMaxScenePolygons) + " polygons");
    }

    // Whichever keyword comes first decides: meeting another object or AmbientColor before
    // ObjectMotion means this object has none. AddNullObject is in the set so that a null object's
    // motion is not taken for this object's; the search at the top of the loop simply steps over
    // null objects.
    const auto m = sc_.findAny({"ObjectMotion", "LoadObject", "AddNullObject", "AmbientColor"});
    if (!m) return sc_.failAtEnd("ObjectMotion");
    if (*m != "ObjectMotion") return sc_.fail("object " + path + " has no ObjectMotion");
    if (auto e = readMotion("ObjectMotion", o->keys); !e) return e;
    if (!keysOnly_) o->computeExtent();
    // Sorting waits until the object's file has supplied the flags and transparency that choose
    // the list.
    scene_.sortIntoList(o);
  }
}

LoadResult SceneParser::readAmbient() {
  double r = 0, g = 0, b = 0, intensity = 0;
  if (auto e = number(r, "AmbientColor"); !e) return e;
  if (auto e = number(g, "AmbientColor"); !e) return e;
  if (auto e = number(b, "AmbientColor"); !e) return e;
  // Steps over the AmbIntensity keyword itself, without checking it. With colour 255 51 0 and
  // intensity 0.5 the result is 0.5, 0.1, 0.
  if (auto e = skip(1, "AmbIntensity"); !e) return e;
  if (auto e = number(intensity, "AmbIntensity"); !e) return e;
  scene_.ambient = {r * intensity / 255, g * intensity / 255, b * intensity / 255};
  return LoadResult::success();
}

// Makes a flare that follows its light and puts it at the end of solidList. A key set gets a plain
// MeshObject instead, so that the flare's keys still take up a place in that list when switchKeys
// pairs the two scenes by position.
LoadResult SceneParser::addFlare(const Light& light, double intensity) {
  std::unique_ptr<MeshObject> flare;
  if (keysOnly_) {
    flare = std::make_unique<MeshObject>();
  } else {
    // Loaded when the first flare needs it; once the pointer is set, later flares reuse it.
    if (!scene_.lensTexture && scene_.pictureStore) {
      // A lens texture that does not load leaves flares with an unloaded picture.
      (void)scene_.pictureStore->findOrLoad(device_, kLensTextureFile, scene_.lensTexture);
    }
    flare = std::make_unique<FlareObject>(intensity * 600, scene_.lensTexture);
  }
  flare->camera = &scene_.camera;
  if (light.keys.keys) {
    // The keys are copied because the light goes on using its own array; forcing the scale to 1
    // must change the flare only.
    auto keys = std::make_shared<std::vector<MotionKey>>(*light.keys.keys);
    for (MotionKey& k : *keys) k.value[MotionKey::ScaleX] = k.value[MotionKey::ScaleY] = k.value[MotionKey::ScaleZ] = 1;
    flare->keys.keys = std::move(keys);
  }
  scene_.solidList.append(scene_.adopt(std::move(flare)));
  return LoadResult::success();
}

// One light, from after its AddLight; `next` receives AddLight or ShowCamera,
// whichever follows the light.
LoadResult SceneParser::readLight(std::string_view& next) {
  Light* light = scene_.adopt(std::make_unique<Light>());
  scene_.currentLight = light;
  std::string_view found;
  if (auto e = searchInLight({"LightMotion"}, found, "LightMotion"); !e) return e;
  if (found != "LightMotion") return sc_.fail("light without LightMotion");
  if (auto e = readMotion("LightMotion", light->keys); !e) return e;

  if (!keysOnly_) {
    if (auto e = searchInLight({"LightColor"}, found, "LightColor"); !e) return e;
    if (found != "LightColor") return sc_.fail("light without LightColor");
    double r = 0, g = 0, b = 0, intensity = 0;
    if (auto e = number(r, "LightColor"); !e) return e;
    if (auto e = number(g, "LightColor"); !e) return e;
    if (auto e = number(b, "LightColor"); !e) return e;
    if (auto e = skip(1, "LgtIntensity"); !e) return e;
    if (auto e = number(intensity, "LgtIntensity"); !e) return e;
    light->colour = {r * intensity / 255, g * intensity / 255, b * intensity / 255};
    // Stays 0 unless the file gives LightFalloff 1 together with a LightRange.
    light->range = 0;

    if (auto e = searchInLight({"LightFalloff", "LensFlare", "ShadowType"}, found, "ShadowType"); !e) return e;
    if (found == "LightFalloff") {
      double falloff = 0;
      if (auto e = number(falloff, "LightFalloff"); !e) return e;
      if (falloff == 1) {
        if (auto e = searchInLight({"LightRange"}, found, "LightRange"); !e) return e;
        if (found != "LightRange") return sc_.fail("light with LightFalloff 1 has no LightRange");
        double range = 0;
        if (auto e = number(range, "LightRange"); !e) return e;
        // A range of 0 in the file becomes -1, the mark that keeps the light out of the light list
        // below; a range of 2.5 becomes 250.
        light->range = range == 0 ? -1 : range * 100;
      }
      if (auto e = searchInLight({"LensFlare", "ShadowType"}, found, "ShadowType"); !e) return e;
    }
  } else {
    // A key set has no use for the colour and falloff lines, so this one search passes over them.
    if (auto e = searchInLight({"LensFlare", "ShadowType"}, found, "ShadowType"); !e) return e;
  }

  // `found` may also be ShadowType, AddLight or ShowCamera here; each of them means the light has
  // no flare.
  if (found == "LensFlare") {
    double flag = 0;
    if (auto e = number(flag, "LensFlare"); !e) return e;
    if (flag == 1) {
      if (auto e = searchInLight({"FlareIntensity"}, found, "FlareIntensity"); !e) return e;
      if (found != "FlareIntensity") return sc_.fail("light with LensFlare 1 has no FlareIntensity");
      double intensity = 0;
      if (auto e = number(intensity, "FlareIntensity"); !e) return e;
      if (auto e = addFlare(*light, intensity); !e) return e;
    }
    // LensFlare or FlareIntensity does not end the light, so clearing this sends control to the
    // search for the next AddLight or ShowCamera.
    found = {};
  }

  light->camera = &scene_.camera;
  // A light marked -1 stays owned by the scene but is not linked, while a flare it carries has
  // already been added.
  if (keysOnly_ || light->range != -1) scene_.lights.append(light);

  // The light's end was already consumed by searchInLight; searching again would jump over a whole
  // light or run past ShowCamera.
  if (found == "AddLight" || found == "ShowCamera") {
    next = found;
    return LoadResult::success();
  }
  const auto t = sc_.findAny({"AddLight", "ShowCamera"});
  if (!t) return sc_.failAtEnd("ShowCamera");
  next = *t;
  return LoadResult::success();
}

// A file needs at least one AddLight, or the first search fails. From then on readLight reports
// which keyword ended each light, so the loop does no searching of its own.
LoadResult SceneParser::readLights() {
  if (auto e = search("AddLight"); !e) return e;
  size_t count = 0;
  for (;;) {
    // Counted before the light is read: number 4096 is accepted, number 4097 fails.
    if (++count > kMaxSceneLights) return sc_.fail("more than " + std::to_string(kMaxSceneLights) + " lights");
    std::string_view next;
    if (auto e = readLight(next); !e) return e;
    if (next == "ShowCamera") return LoadResult::success();
  }
}

// Key sets come through here too, so they must also hold a ZoomFactor.
LoadResult SceneParser::readCamera() {
  if (auto e = search("CameraMotion"); !e) return e;
  if (auto e = readMotion("CameraMotion", scene_.camera.keys); !e) return e;
  if (auto e = search("ZoomFactor"); !e) return e;
  return number(scene_.zoomFactor, "ZoomFactor");
}

LoadResult SceneParser::readFog() {
  if (auto e = search("FogType"); !e) return e;
  double type = 0;
  if (auto e = number(type, "FogType"); !e) return e;
  scene_.fogDistance = 0;
  // Only type 1 enables fog; with any other value the distance stays 0 and the colour is left as
  // it was.
  if (type != 1) return LoadResult::success();
  double distance = 0;
  // Passes the three tokens that stand between the type and the maximum distance.
  if (auto e = skip(3, "FogMaxDist"); !e) return e;
  if (auto e = number(distance, "FogMaxDist"); !e) return e;
  if (auto e = search("FogColor"); !e) return e;
  double rgb[3];
  for (double& c : rgb)
    if (auto e = number(c, "FogColor"); !e) return e;
  // Clamping to 0..255 before the cast keeps each channel within its own 8 bits, so the sum below
  // cannot carry into a neighbour. Fractions are cut off: 255, 128.9, 0 gives 0xFF8000.
  auto channel = [](double c) { return static_cast<uint32_t>(std::clamp(c, 0.0, 255.0)); };
  // Set only after the colour has been read, so a failure above leaves the fog off. A distance of
  // 20 in the file becomes 2000.
  scene_.fogDistance = distance * 100;
  scene_.fogColour = (channel(rgb[0]) << 16) + (channel(rgb[1]) << 8) + channel(rgb[2]);
  return LoadResult::success();
}

// The calls follow the order of the sections in the file, because the scanner does not go back: a
// section standing earlier than expected is not found.
LoadResult SceneParser::run() {
  if (auto e = search("LastFrame"); !e) return e;
  if (sc_.atEnd() || !sc_.peek()) return sc_.failAtEnd("the LastFrame value");
  const auto last = sc_.integer();
  if (!last) return sc_.fail("LastFrame is not a whole number");
  scene_.lastFrame = *last;

  if (auto e = readObjects(); !e) return e;
  if (!keysOnly_) {
    if (auto e = readAmbient(); !e) return e;
  }
  if (auto e = readLights(); !e) return e;
  if (auto e = readCamera(); !e) return e;
  if (keysOnly_) return LoadResult::success();
  if (auto e = readFog(); !e) return e;
  // Done last, when objects and flares are all linked; an object added afterwards would be missing
  // from the index. The two transparent lists get no index here.
  buildPolygonIndex(scene_.solidList);
  buildPolygonIndex(scene_.smoothList);
  buildPolygonIndex(scene_.outlineList);
  return LoadResult::success();
}

LoadResult readScene(Scene& scene, gfx::Device* device, std::string_view path, bool keysOnly) {
  const files::FileBytes file = files::readShowFile(path);
  if (!file.ok()) return LoadResult::failure(std::string(path), files::describe(file.error));
  // `text` is a view of the bytes in `file`, which therefore has to live until the parser has
  // finished.
  const std::string_view text(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size());
  SceneParser parser(scene, device, text, std::string(path), keysOnly);
  return parser.run();
}

}  // namespace

LoadResult Scene::readSceneFile(gfx::Device* device, std::string_view path) {
  return readScene(*this, device, path, false);
}

LoadResult Scene::readKeySetFile(std::string_view path) { return readScene(*this, nullptr, path, true); }

LoadResult Scene::readSceneText(gfx::Device* device, std::string_view text, std::string_view fileName) {
  return SceneParser(*this, device, text, std::string(fileName), false).run();
}

LoadResult Scene::readKeySetText(std::string_view text, std::string_view fileName) {
  return SceneParser(*this, nullptr, text, std::string(fileName), true).run();
}

}  // namespace sp
