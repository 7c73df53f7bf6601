// Whole frames against the reference walker: seeded random frames made as a
// show makes them (a cleared target, often in the last frame's colour, a
// depth-tested scene over the whole target or part of it, picture layers
// opaque, partly opaque and clear, additive grain drawn again unchanged,
// fades at 0, part and full opacity, bars that cover bands in part, a scene
// drawn again after the layers, a read of the target half-way), drawn by the
// threaded fast walker and by the reference, frame after frame. Work hidden
// by later opaque draws may be left out, but not one colour or depth value
// may differ, and a read half-way must see every draw before it.
//
// Each threaded frame starts behind a read whose bands wait until the whole
// frame is queued, so the rasterizer sees every later draw before it walks
// an earlier one (it waits at most a few seconds, so a change that finishes
// the queue early makes the test slow, not stuck).
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

#include "device_fixture.h"

namespace gfx::testing {
namespace {

constexpr uint32_t kW = 96, kH = 80;

class Random {
 public:
  explicit Random(uint32_t seed) : s_(seed * 2654435761u + 12345u) {}
  uint32_t next() { return s_ = s_ * 1664525u + 1013904223u; }
  float range(float lo, float hi) { return lo + (hi - lo) * static_cast<float>(next() >> 8) / 16777216.0f; }
  int below(int n) { return static_cast<int>((next() >> 8) % static_cast<uint32_t>(n)); }

 private:
  uint32_t s_;
};

uint32_t noise(uint32_t x, uint32_t y) { return (x * 0x9E3779B9u) ^ (y * 0x85EBCA6Bu) ^ (x * y * 0x27D4EB2Fu); }

// The pictures of every rig, made alike.
enum Picture { kOpaqueX8, kOpaqueA8, kBars, kGrain, kHoles, kPictureCount };

Texture* makePicture(DeviceRig& rig, Picture p) {
  switch (p) {
    case kOpaqueX8:
      return rig.texture(40, 30, Format::X8R8G8B8, [](uint32_t x, uint32_t y) { return noise(x, y) & 0x00FFFFFFu; });
    case kOpaqueA8:
      return rig.texture(50, 36, Format::A8R8G8B8, [](uint32_t x, uint32_t y) { return noise(x, y) | 0xFF000000u; });
    case kBars:
      // Letterbox bars, opaque but for one texel of alpha 254 in the top bar,
      // over a middle of clear, part and full alpha.
      return rig.texture(64, 48, Format::A8R8G8B8, [](uint32_t x, uint32_t y) {
        const uint32_t colour = noise(x, y) & 0x00FFFFFFu;
        if (y == 3 && x == 50) return colour | 0xFE000000u;
        if (y < 9 || y >= 39) return colour | 0xFF000000u;
        return colour | (noise(y, x) % 3 == 0 ? 0u : noise(y, x) & 0xFF000000u);
      });
    case kGrain:
      return rig.texture(48, 40, Format::X8R8G8B8, [](uint32_t x, uint32_t y) {
        return noise(x, y) % 11 == 0 ? noise(y, x) & 0x00FFFFFFu : 0u;
      });
    case kHoles:
      return rig.texture(33, 27, Format::A8R8G8B8, [](uint32_t x, uint32_t y) {
        return (x / 4 + y / 3) % 2 ? noise(x, y) | 0xFF000000u : noise(x, y) & 0x7FFFFFFFu;
      });
    default:
      return nullptr;
  }
}

// One call of a frame, the same on every rig.
struct Step {
  enum Kind { Clear, Scene, Layer, Fade, Bar, Read } kind = Clear;
  uint32_t colour = 0;  // clear colour, layer or fade diffuse (ARGB)
  std::vector<Vtx> vertices;
  Picture picture = kOpaqueX8;
  bool additive = false;
  bool alphaFromTexture = true;  // else modulated by the diffuse alpha
  bool textured = false;         // scene triangles
};

// A quad (x0, y0)-(x1, y1) turned by angle about the screen's centre, the
// picture mapped over it.
std::vector<Vtx> quad(float x0, float y0, float x1, float y1, float angle, uint32_t colour) {
  const float c = std::cos(angle), s = std::sin(angle), cx = kW / 2.0f, cy = kH / 2.0f;
  auto corner = [&](float x, float y, float u, float v) {
    const float dx = x - cx, dy = y - cy;
    return vtx(cx + dx * c - dy * s, cy + dx * s + dy * c, colour, u, v);
  };
  const Vtx a = corner(x0, y0, 0, 0), b = corner(x1, y0, 1, 0), d = corner(x1, y1, 1, 1), e = corner(x0, y1, 0, 1);
  return {a, b, d, a, d, e};
}

// Triangles over the screen, or within its left part, so that the next
// frame's clear has less to fill again.
std::vector<Vtx> sceneTriangles(Random& r, int count, float right = kW + 10) {
  std::vector<Vtx> v;
  for (int i = 0; i < count * 3; ++i) {
    Vtx p = vtx(r.range(-10, right), r.range(-10, kH + 10), r.next() | 0xFF000000u, r.range(-0.5f, 1.5f),
                r.range(-0.5f, 1.5f), r.range(0.05f, 0.95f), r.range(0.2f, 1.5f));
    v.push_back(p);
  }
  return v;
}

// A frame's calls. The grain layer is the same in every frame of a seed, so
// it is drawn again unchanged.
std::vector<Step> makeFrame(uint32_t seed, int frame) {
  Random r(seed * 131u + static_cast<uint32_t>(frame));
  Random same(seed);
  std::vector<Step> steps;
  // The same clear colour in some frames, so that the clear fills again
  // only what was drawn since.
  const uint32_t clearColour = r.next();
  steps.push_back({Step::Clear, r.below(2) ? clearColour : 0x00204060u});
  Step scene{Step::Scene};
  scene.vertices = sceneTriangles(r, 12, r.below(2) ? kW * 0.4f : kW + 10);
  scene.textured = r.below(2) == 0;
  steps.push_back(scene);
  const float fw = static_cast<float>(kW), fh = static_cast<float>(kH);
  const int layers = 3 + r.below(6);
  for (int i = 0; i < layers; ++i) {
    Step s{Step::Layer};
    s.picture = static_cast<Picture>(r.below(kPictureCount));
    s.colour = r.below(3) == 0 ? (r.next() & 0xFF000000u) | 0xFFFFFFu : 0xFFFFFFFFu;
    s.alphaFromTexture = r.below(3) != 0;
    float x0 = -0.5f, y0 = -0.5f, x1 = fw - 0.5f, y1 = fh - 0.5f, angle = 0;
    switch (r.below(6)) {
      case 0:  // the show's placement: pixel edges on whole numbers
        x0 = y0 = 0, x1 = fw, y1 = fh;
        break;
      case 1:  // a band of rows, its edges anywhere in a band
        y0 = r.range(-4, fh * 0.6f), y1 = y0 + r.range(1, fh * 0.6f);
        break;
      case 2:  // short of the edges
        x0 = r.range(0.2f, 3), x1 = fw - r.range(0.2f, 3);
        break;
      case 3:
        angle = r.range(-0.05f, 0.05f);
        break;
      default:
        break;
    }
    s.vertices = quad(x0, y0, x1, y1, angle, s.colour);
    steps.push_back(s);
    switch (r.below(5)) {
      case 0: {
        Step grain{Step::Layer};
        grain.picture = kGrain;
        grain.additive = true;
        grain.alphaFromTexture = false;
        grain.colour = 0xB2FFFFFFu;
        grain.vertices = quad(0, 0, fw, fh, 0, grain.colour);
        steps.push_back(grain);
        break;
      }
      case 1: {
        // An opaque untextured bar over part of the rows.
        Step bar{Step::Bar};
        const float top = same.range(-2, fh * 0.5f);
        bar.colour = r.next() | 0xFF000000u;
        bar.vertices = quad(-0.5f, top, fw - 0.5f, top + r.range(0.5f, fh * 0.4f), 0, bar.colour);
        steps.push_back(bar);
        break;
      }
      case 2:
        if (r.below(2)) steps.push_back({Step::Read});
        break;
      default:
        break;
    }
  }
  if (r.below(2)) {
    Step again{Step::Scene};
    again.vertices = sceneTriangles(r, 6);
    steps.push_back(again);
  }
  // A fade: clear, part or full.
  const uint32_t alphas[] = {0, 1, r.next() & 0xFF, 254, 255, 255};
  Step fade{Step::Fade};
  fade.colour = (alphas[r.below(6)] << 24) | (r.next() & 0xFFFFFFu);
  fade.vertices = quad(0, 0, fw, fh, 0, fade.colour);
  steps.push_back(fade);
  return steps;
}

struct Rig {
  DeviceRig rig;
  Texture* pictures[kPictureCount] = {};
  std::deque<std::vector<uint32_t>> reads;  // colours of each read half-way
  std::vector<std::unique_ptr<QueuedRead>> pending;

  explicit Rig(const DeviceSettings& settings, const TestSettings& test = {})
      : rig(kW, kH, Format::X8R8G8B8, Format::D24S8, settings, test) {
    for (int p = 0; p < kPictureCount; ++p) pictures[p] = makePicture(rig, static_cast<Picture>(p));
  }
  ~Rig() {
    rig.d().SetTexture(0, nullptr);
    for (Texture* t : pictures) t->Release();
  }

  void apply(const Step& s) {
    Device& d = rig.d();
    switch (s.kind) {
      case Step::Clear:
        d.Clear(0, nullptr, clear::kTarget | clear::kZBuffer, s.colour, 1.0f, 0);
        return;
      case Step::Read: {
        reads.emplace_back(kW * kH);
        std::vector<uint32_t>* out = &reads.back();
        pending.push_back(std::make_unique<QueuedRead>());
        const auto copy = [out](const uint8_t* pixels, int32_t pitch, uint32_t y0, uint32_t y1) {
          for (uint32_t y = y0; y < y1; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(pixels + static_cast<size_t>(y) * pitch);
            for (uint32_t x = 0; x < kW; ++x) (*out)[y * kW + x] = row[x] & 0x00FFFFFFu;
          }
        };
        if (d.QueueRead(rig.back(), *pending.back(), copy) != kOk) ADD_FAILURE() << "QueueRead failed";
        return;
      }
      case Step::Scene:
        d.SetRenderState(RenderState::ZEnable, 1);
        d.SetRenderState(RenderState::ZWriteEnable, 1);
        d.SetRenderState(RenderState::ZFunc, kCmpLessEqual);
        d.SetRenderState(RenderState::AlphaBlendEnable, 0);
        d.SetTexture(0, s.textured ? pictures[kOpaqueX8] : nullptr);
        d.SetTextureStageState(0, StageState::ColorOp, kTopModulate);
        d.SetTextureStageState(0, StageState::ColorArg1, kTaTexture);
        d.SetTextureStageState(0, StageState::AlphaOp, kTopSelectArg1);
        d.SetTextureStageState(0, StageState::AlphaArg1, kTaDiffuse);
        d.SetTextureStageState(0, StageState::AddressU, kAddressWrap);
        d.SetTextureStageState(0, StageState::AddressV, kAddressWrap);
        break;
      case Step::Layer:
        d.SetRenderState(RenderState::ZEnable, 0);
        d.SetRenderState(RenderState::ZWriteEnable, 0);
        d.SetRenderState(RenderState::AlphaBlendEnable, 1);
        d.SetRenderState(RenderState::SrcBlend, kBlendSrcAlpha);
        d.SetRenderState(RenderState::DestBlend, s.additive ? kBlendOne : kBlendInvSrcAlpha);
        d.SetTexture(0, pictures[s.picture]);
        d.SetTextureStageState(0, StageState::ColorOp, kTopModulate);
        d.SetTextureStageState(0, StageState::ColorArg1, kTaTexture);
        d.SetTextureStageState(0, StageState::AlphaOp, s.alphaFromTexture ? kTopSelectArg1 : kTopModulate);
        d.SetTextureStageState(0, StageState::AlphaArg1, kTaTexture);
        d.SetTextureStageState(0, StageState::AddressU, kAddressClamp);
        d.SetTextureStageState(0, StageState::AddressV, kAddressClamp);
        break;
      case Step::Fade:
      case Step::Bar:
        d.SetRenderState(RenderState::ZEnable, 0);
        d.SetRenderState(RenderState::ZWriteEnable, 0);
        d.SetRenderState(RenderState::AlphaBlendEnable, s.kind == Step::Fade);
        d.SetRenderState(RenderState::SrcBlend, kBlendSrcAlpha);
        d.SetRenderState(RenderState::DestBlend, kBlendInvSrcAlpha);
        d.SetTexture(0, nullptr);
        d.SetTextureStageState(0, StageState::AlphaOp, kTopSelectArg1);
        d.SetTextureStageState(0, StageState::AlphaArg1, kTaDiffuse);
        break;
    }
    ASSERT_EQ(rig.draw(PrimitiveType::TriangleList, s.vertices), kOk);
  }

  void finishReads() {
    for (auto& r : pending) rig.d().FinishRead(*r);
    pending.clear();
  }
};

// Holds the drawing threads on every band until released or a few seconds
// have passed.
struct Gate {
  std::atomic<bool> open{false};
  QueuedRead read;
  void close(Device& d, Surface& back) {
    open = false;
    const auto wait = [this](const uint8_t*, int32_t, uint32_t, uint32_t) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
      while (!open.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    };
    if (d.QueueRead(back, read, wait) != kOk) ADD_FAILURE() << "QueueRead failed";
  }
  void release(Device& d) {
    open.store(true, std::memory_order_release);
    d.FinishRead(read);
  }
};

TEST(WholeFrames, MatchReferenceFrameAfterFrame) {
  DeviceSettings bands, wide, single;
  TestSettings ref;
  ref.referenceRaster = true;
  bands.threads = 3;
  bands.threadRows = 4;
  bands.threadMinPixels = 0;
  wide.threads = 2;  // the player's bands, a few to a frame here
  const char* names[] = {"bands of 4", "bands of 16", "one thread"};
  Rig slow({}, ref), a(bands), b(wide), c(single);
  Rig* fast[] = {&a, &b, &c};
  Gate gates[2];
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    for (int frame = 0; frame < 4; ++frame) {
      const std::vector<Step> steps = makeFrame(seed, frame);
      for (int g = 0; g < 2; ++g) gates[g].close(fast[g]->rig.d(), fast[g]->rig.back());
      for (const Step& s : steps) {
        slow.apply(s);
        for (Rig* f : fast) f->apply(s);
      }
      for (int g = 0; g < 2; ++g) gates[g].release(fast[g]->rig.d());
      for (Rig* r : {&slow, &a, &b, &c}) r->finishReads();
      for (int i = 0; i < 3; ++i) {
        Rig& f = *fast[i];
        ASSERT_EQ(f.reads.size(), slow.reads.size());
        for (size_t k = 0; k < slow.reads.size(); ++k)
          ASSERT_TRUE(f.reads[k] == slow.reads[k]) << names[i] << ": read " << k << ", seed " << seed << " frame " << frame;
        Surface* zf = f.rig.d().depthStencil();
        Surface* zs = slow.rig.d().depthStencil();
        for (uint32_t y = 0; y < kH; ++y) {
          ASSERT_EQ(firstOtherColour(f.rig.back(), slow.rig.back(), y), -1)
              << names[i] << ": colour row " << y << ", seed " << seed << " frame " << frame;
          ASSERT_EQ(std::memcmp(zf->row(y), zs->row(y), kW * 4), 0)
              << names[i] << ": depth row " << y << ", seed " << seed << " frame " << frame;
        }
      }
      for (Rig* r : {&slow, &a, &b, &c}) r->reads.clear();
    }
  }
}

}  // namespace
}  // namespace gfx::testing
