/*
 * Owns a scene's objects and lights through unique_ptr in two growing vectors, while the play
 * lists link the same instances by raw pointer. Loading adopts an object first and links it
 * afterwards; switchKeys pairs a key set with the scene by position and hands over its key tracks.
 * Those tracks feed evaluateMotion, which sets the placement that updateListTransforms then turns
 * into transformed and projected points, so motion is evaluated before transforms.
 */
#include "scene/scene.h"

#include "scene/flare_object.h"

namespace sp {

Scene::~Scene() = default;

MeshObject* Scene::adopt(std::unique_ptr<MeshObject> object) {
  objects_.push_back(std::move(object));
  return objects_.back().get();
}

Light* Scene::adopt(std::unique_ptr<Light> light) {
  lights_.push_back(std::move(light));
  return lights_.back().get();
}

void Scene::dropAdoptedAfter(size_t objectCount, size_t lightCount) {
  if (objects_.size() > objectCount) objects_.resize(objectCount);
  if (lights_.size() > lightCount) lights_.resize(lightCount);
}

void Scene::sortIntoList(MeshObject* object) {
  const bool transparent = object->transparency > 0;
  // The order of tests settles mixed flags: a transparent object with both flags lands here, but
  // with smoothing alone it goes to smoothList, not transparentList.
  if (transparent && object->outlineFlag) outlineTransparentList.append(object);
  else if (object->smoothFlag) smoothList.append(object);
  else if (transparent) transparentList.append(object);
  else if (object->outlineFlag) outlineList.append(object);
  else solidList.append(object);
}

void Scene::switchKeys(const Scene& keySet) {
  const auto mine = lists();
  const auto theirs = keySet.lists();
  for (size_t l = 0; l < mine.size(); ++l) {
    ObjectList& list = *mine[l];
    const MeshObject* from = theirs[l]->head;
    MeshObject* to = list.head;
    for (; from; from = from->next) {
      if (!to) {
        auto extra = std::make_unique<MeshObject>();
        extra->camera = &camera;
        extra->pictureStore = pictureStore;
        to = adopt(std::move(extra));
        // The carrier joins the list being paired directly, not through sortIntoList, so its place
        // matches its key-set partner whatever its own flags say.
        list.append(to);
      }
      to->keys = from->keys;
      currentObject = to;
      to = to->next;
    }
  }
  camera.keys = keySet.camera.keys;
  Light* to = lights.head;
  for (const Light* from = keySet.lights.head; from; from = from->next) {
    if (!to) {
      auto extra = std::make_unique<Light>();
      extra->camera = &camera;
      to = adopt(std::move(extra));
      lights.append(to);
    }
    to->keys = from->keys;
    currentLight = to;
    to = to->next;
  }
}

void buildPolygonIndex(ObjectList& list) {
  list.polygonIndex.clear();
  for (MeshObject* o = list.head; o; o = o->next)
    for (Polygon& p : o->polygons) {
      // The index points into each object's own polygon storage, so changing that storage calls
      // for a rebuild.
      p.owner = o;
      list.polygonIndex.push_back(&p);
    }
  list.polygonTotal = static_cast<int32_t>(list.polygonIndex.size());
}

void evaluateMotion(ObjectList& list, double t) {
  for (MeshObject* o = list.head; o; o = o->next) {
    const auto v = interpolateChannels(o->keys, t);
    if (!v) continue;
    o->position = {(*v)[MotionKey::X], (*v)[MotionKey::Y], (*v)[MotionKey::Z]};
    o->rotation = {(*v)[MotionKey::Pitch], (*v)[MotionKey::Heading], (*v)[MotionKey::Bank]};
    o->scale = {(*v)[MotionKey::ScaleX], (*v)[MotionKey::ScaleY], (*v)[MotionKey::ScaleZ]};
  }
}

void updateListTransforms(ObjectList& list) {
  for (MeshObject* o = list.head; o; o = o->next) {
    o->screenWidth = list.context.screenWidth;
    o->screenHeight = list.context.screenHeight;
    o->render.realTimeMs = list.context.inputs.realTimeMs;
    o->updateTransform();
    o->transformPoints();
    o->projectPoints();
  }
}

}  // namespace sp
