// Lens flares: visibility by a depth probe, then an additive quad.
//
// A flare is drawn on top of everything without a depth test, so whether it
// is hidden has to be asked of the depth buffer directly. The probe reads the
// render-target pixel under the flare's centre, draws one point there at the
// centre's depth with the depth test on (and depth writes off), and reads the
// pixel again: the point's colour is chosen to differ from what was there
// (black over anything lit, white over black), so the pixel changes exactly
// when the point passed the depth test, i.e. when nothing nearer covers the
// centre. The pixel is then written back, so the frame keeps no trace of the
// probe; fog is off around it so the point's colour arrives unaltered.
//
// The decision is made afresh every frame. Without slow mode a hidden flare
// is simply not drawn; with it the first hidden (or visible) frame records
// the time and the current size, and the flare's transform ramps its size
// from there in real time. A probe that cannot read the target counts as
// hidden. The quad is blended by its alpha, which carries the fog factor
// (full opacity without fog). Accepted artifacts: the probe pixel is the midpoint of one quad
// edge, truncated, and clamped into the screen for flares at its border.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "output/clip.h"
#include "pictures/picture.h"
#include "render/renderers.h"
#include "scene/flare_object.h"

namespace sp {

namespace {

// trunc toward zero, saturated into int (NaN gives 0).
int toInt(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(v);
}

class Probe {
 public:
  Probe(gfx::Device& d, gfx::Surface* probe, int x, int y) : d_(d), probe_(probe), x_(x), y_(y) {
    gfx::DisplayMode mode;
    d.GetDisplayMode(&mode);
    wide_ = mode.format != gfx::Format::R5G6B5;
    d.GetRenderTarget(&target_);
  }
  ~Probe() {
    if (target_) target_->Release();
  }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;

  // The target's pixel at (x, y) through the probe surface.
  bool read(uint32_t& value) {
    if (!target_ || !probe_) return false;
    const gfx::Rect r{x_, y_, x_ + 1, y_ + 1};
    const gfx::Point at{0, 0};
    if (gfx::failed(d_.CopyRects(target_, &r, 1, probe_, &at))) return false;
    gfx::LockedRect locked;
    if (gfx::failed(probe_->LockRect(&locked, nullptr, 0))) return false;
    value = 0;
    if (wide_) std::memcpy(&value, locked.bits, 4);
    else {
      uint16_t v16;
      std::memcpy(&v16, locked.bits, 2);
      value = v16;
    }
    probe_->UnlockRect();
    return true;
  }

  // Puts `value` back at (x, y) of the target.
  void restore(uint32_t value) {
    if (!target_ || !probe_) return;
    gfx::LockedRect locked;
    if (gfx::failed(probe_->LockRect(&locked, nullptr, 0))) return;
    if (wide_) std::memcpy(locked.bits, &value, 4);
    else {
      const auto v16 = static_cast<uint16_t>(value);
      std::memcpy(locked.bits, &v16, 2);
    }
    probe_->UnlockRect();
    const gfx::Rect r{0, 0, 1, 1};
    const gfx::Point at{x_, y_};
    d_.CopyRects(probe_, &r, 1, target_, &at);
  }

 private:
  gfx::Device& d_;
  gfx::Surface* probe_;
  gfx::Surface* target_ = nullptr;
  int x_, y_;
  bool wide_ = true;
};

}  // namespace

void SceneRenderer::drawFlare(FlareObject& flare, const Light*) {
  const RenderInputs& in = flare.render;
  if (!in.device || !in.triangleBatch || flare.polygons.empty()) return;
  gfx::Device& d = *in.device;
  VertexBatch& batch = *in.triangleBatch;
  const double fog = in.fogDistance;

  ClipContext clip;
  clip.reset();

  const auto n = static_cast<int64_t>(std::min(flare.cameraPoints.size(), flare.screenPoints.size()));
  const Polygon& first = flare.polygons[0];
  for (int32_t c : first.corner)
    if (c < 0 || c >= n) return;
  const Vec3& s0 = flare.screenPoints[static_cast<size_t>(first.corner[0])];
  const Vec3& s1 = flare.screenPoints[static_cast<size_t>(first.corner[1])];
  const Vec3& s2 = flare.screenPoints[static_cast<size_t>(first.corner[2])];
  const Vec3 centre = flare.cameraPoints[static_cast<size_t>(first.corner[0])];
  if (centre.z < kNearPlaneZ) return;
  if (fog != 0 && centre.z >= fog) return;

  int py = toInt(s1.y) != toInt(s0.y) ? toInt((s1.y + s0.y) * 0.5) : toInt((s2.y + s0.y) * 0.5);
  int px = toInt(s0.x) != toInt(s1.x) ? toInt((s0.x + s1.x) * 0.5) : toInt((s2.x + s0.x) * 0.5);
  py = std::clamp(py, 0, std::max(0, flare.screenHeight - 1));
  px = std::clamp(px, 0, std::max(0, flare.screenWidth - 1));

  if (fog != 0) d.SetRenderState(gfx::RenderState::FogEnable, 0);

  bool visible = false;
  {
    Probe probe(d, in.probeSurface, px, py);
    uint32_t before = 0, after = 0;
    if (probe.read(before)) {
      if (batch.fits(1)) {
        ScreenVertex& v = batch.vertices[batch.count];
        v = ScreenVertex{};
        v.x = static_cast<float>(px);
        v.y = static_cast<float>(py);
        v.z = static_cast<float>(1.0 - 2.0 / (s0.z + 2.0));
        v.rhw = 1.0f;
        v.diffuse = before != 0 ? 0u : 0x00FFFFFFu;
        batch.count += 1;
      }
      d.SetRenderState(gfx::RenderState::ZWriteEnable, 0);
      batch.flushPoints(&d);
      batch.count = 0;
      d.SetRenderState(gfx::RenderState::ZWriteEnable, 1);
      visible = probe.read(after) && after != before;
      probe.restore(before);
    }
  }

  const double now = in.realTimeMs;
  if (flare.slow) {
    if (!visible && flare.fadeOutStart < 0) {
      flare.fadeOutStart = now;
      flare.fadeStartValue = flare.currentFactor;
      flare.fadeInStart = -1;
    } else if (visible && flare.fadeInStart < 0) {
      flare.fadeInStart = now;
      flare.fadeStartValue = flare.currentFactor;
      flare.fadeOutStart = -1;
    }
  }

  if ((!visible && !flare.slow) || flare.currentFactor == 0) {
    if (fog != 0) d.SetRenderState(gfx::RenderState::FogEnable, 1);
    return;
  }

  clip.viewportWidth = flare.screenWidth;
  clip.viewportHeight = flare.screenHeight;
  clip.fogDistance = fog;
  clip.device = &d;
  clip.batch = &batch;
  clip.fogIntoAlpha = true;
  // The quad's opacity is its fog factor; without fog that factor is "no
  // fog" (255), but the clipper only writes it when fog is on, which would
  // leave a fogless scene's flares at alpha 0 and invisible.
  if (fog == 0) clip.transparency = 0;

  d.SetTexture(0, flare.texture ? flare.texture->texture : nullptr);
  d.SetRenderState(gfx::RenderState::ZEnable, gfx::kZbFalse);
  d.SetRenderState(gfx::RenderState::ZWriteEnable, 0);
  d.SetRenderState(gfx::RenderState::AlphaBlendEnable, 1);
  d.SetRenderState(gfx::RenderState::SrcBlend, gfx::kBlendSrcAlpha);
  d.SetRenderState(gfx::RenderState::DestBlend, gfx::kBlendOne);
  d.SetTextureStageState(0, gfx::StageState::AlphaArg1, gfx::kTaDiffuse);

  const int64_t lightCount = static_cast<int64_t>(flare.vertexLight.size());
  for (const Polygon& poly : flare.polygons) {
    bool ok = true;
    for (int32_t c : poly.corner) ok = ok && c >= 0 && c < n && c < lightCount;
    if (!ok) continue;
    ClipPosition pos[3];
    ClipColour col[3];
    ClipUv uv[3];
    for (int m = 0; m < 3; ++m) {
      const auto c = static_cast<size_t>(poly.corner[static_cast<size_t>(m)]);
      flare.vertexLight[c] = {1.0, 1.0, 1.0};
      const Vec3& s = flare.screenPoints[c];
      pos[m] = {s.x, s.y, s.z};
      col[m] = {1.0, 1.0, 1.0};
      uv[m] = {poly.uv[static_cast<size_t>(m)].u, poly.uv[static_cast<size_t>(m)].v};
      clip.corner[m] = &pos[m];
      clip.cornerColour[m] = &col[m];
      clip.cornerUv[m] = &uv[m];
    }
    clip.clipTexturedTriangle();
  }

  batch.flushTriangles(&d);
  d.SetTexture(0, nullptr);
  d.SetRenderState(gfx::RenderState::ZEnable, gfx::kZbTrue);
  d.SetRenderState(gfx::RenderState::ZWriteEnable, 1);
  d.SetRenderState(gfx::RenderState::AlphaBlendEnable, 0);
  if (fog != 0) d.SetRenderState(gfx::RenderState::FogEnable, 1);
  batch.count = 0;
}

}  // namespace sp
