// Small scenes built in code on the headless device of the show fixture:
// the camera at the origin looking down +z, objects at the origin so that
// their points are their camera-space positions.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "../script/show_fixture.h"
#include "render/render.h"
#include "scene/flare_object.h"
#include "scene/scene.h"

namespace sp::testing {

class RenderFixture : public ShowFixture {
 protected:
  // A show and device of width x height (display format X8R8G8B8).
  void open(int width = 64, int height = 48, const std::function<void(gfx::DeviceSettings&)>& tweak = {}) {
    makeShow("", width, height, tweak);
    device()->CreateImageSurface(1, 1, gfx::Format::X8R8G8B8, &probe_);
  }
  void TearDown() override {
    scenes_.clear();
    if (probe_) probe_->Release();
    probe_ = nullptr;
    ShowFixture::TearDown();
  }

  gfx::Device* device() { return ctx_.device; }

  // A scene wired to the device whose focal length is its width (zoom 3.23).
  Scene& scene(Colour ambient = {1, 1, 1}) {
    auto s = std::make_unique<Scene>();
    s->screenWidth = frame_.screenWidth;
    s->screenHeight = frame_.screenHeight;
    s->flareProbe = probe_;
    s->zoomFactor = 3.23;
    s->lastFrame = 60;
    s->ambient = ambient;
    scenes_.push_back(std::move(s));
    return *scenes_.back();
  }

  // An object of triangles (-1 as third corner: a line) appended to `list`.
  MeshObject& object(Scene& s, ObjectList& list, const std::vector<Vec3>& points,
                     const std::vector<std::array<int32_t, 3>>& triangles, uint32_t colour = 0xFFFFFF) {
    auto o = std::make_unique<MeshObject>();
    o->camera = &s.camera;
    o->allocatePoints(points.size());
    o->points = points;
    for (const auto& t : triangles) {
      Polygon p;
      p.corner = t;
      p.colour = colour;
      o->polygons.push_back(p);
    }
    MeshObject* m = s.adopt(std::move(o));
    list.append(m);
    return *m;
  }

  // A square of side 2h at depth z facing the camera, as two triangles.
  MeshObject& wall(Scene& s, ObjectList& list, double z, double h, uint32_t colour) {
    return object(s, list, {{-h, -h, z}, {-h, h, z}, {h, h, z}, {h, -h, z}}, {{0, 1, 2}, {0, 2, 3}}, colour);
  }

  Light& light(Scene& s, Vec3 position, Colour colour, double range = 0) {
    auto l = std::make_unique<Light>();
    l->camera = &s.camera;
    l->position = position;
    l->colour = colour;
    l->range = range;
    Light* p = s.adopt(std::move(l));
    s.lights.append(p);
    return *p;
  }

  void draw(Scene& s, double t = 0, double realMs = 0) {
    device()->BeginScene();
    drawScene(frame_, s, t, realMs);
    device()->EndScene();
  }

  // A texture of one colour, wrapped in a picture owned by the show.
  Picture& solidPicture(uint32_t rgb, uint32_t size = 8) {
    auto p = std::make_unique<Picture>();
    device()->CreateTexture(size, size, 1, 0, gfx::Format::X8R8G8B8, gfx::Pool::Managed, &p->texture);
    for (uint32_t y = 0; y < size; ++y)
      for (uint32_t x = 0; x < size; ++x) p->texture->top().writeArgb(x, y, 0xFF000000 | rgb);
    return *show_->pictures.append(std::move(p));
  }

  std::vector<std::unique_ptr<Scene>> scenes_;
  gfx::Surface* probe_ = nullptr;
};

// Channel c (16 red, 8 green, 0 blue) of a 0x00RRGGBB colour.
inline uint32_t channel(uint32_t rgb, int shift) { return (rgb >> shift) & 0xFF; }

}  // namespace sp::testing
