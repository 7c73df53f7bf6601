// With threads a draw returns before it is done; every way the pixels are
// used afterwards (sampling a target, locking a texture a queued draw reads,
// copying, reading) must first see all the draws before it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "device_fixture.h"

namespace gfx::testing {
namespace {

struct Outcome {
  std::vector<uint8_t> back;
  uint32_t copied = 0;     // a pixel copied out of the back buffer mid-way
  uint32_t targetRead = 0; // a pixel of the render target read mid-way
};

// The same calls on any device; nothing is read until the end except
// through the ways under test. `discard`: the device's caches are dropped
// while draws that use them are queued.
Outcome playScript(DeviceSettings settings, bool discard = false) {
  const uint32_t w = 64, h = 48;
  DeviceRig rig(w, h, Format::X8R8G8B8, Format::D24S8, settings);
  Device& d = rig.d();
  Texture* rt = nullptr;
  Surface* rtLevel = nullptr;
  Surface* back = nullptr;
  Surface* depth = nullptr;
  Surface* image = nullptr;
  EXPECT_EQ(d.CreateTexture(w, h, 1, usage::kRenderTarget, Format::X8R8G8B8, Pool::Default, &rt), kOk);
  EXPECT_EQ(rt->GetSurfaceLevel(0, &rtLevel), kOk);
  EXPECT_EQ(d.GetRenderTarget(&back), kOk);
  EXPECT_EQ(d.GetDepthStencilSurface(&depth), kOk);
  EXPECT_EQ(d.CreateImageSurface(4, 4, Format::X8R8G8B8, &image), kOk);
  Texture* picture = rig.texture(32, 32, Format::A8R8G8B8, [](uint32_t x, uint32_t y) {
    return ((x ^ y) * 0x01030507u) | (x * 8) << 24;
  });

  d.SetRenderState(RenderState::AlphaBlendEnable, 1);
  d.SetRenderState(RenderState::SrcBlend, kBlendSrcAlpha);
  d.SetRenderState(RenderState::DestBlend, kBlendInvSrcAlpha);
  d.SetTextureStageState(0, StageState::ColorOp, kTopModulate);
  d.SetTextureStageState(0, StageState::ColorArg1, kTaTexture);
  d.SetTextureStageState(0, StageState::AlphaOp, kTopSelectArg1);
  d.SetTextureStageState(0, StageState::AlphaArg1, kTaTexture);

  // Many overlapping blended draws into the render target: more than the
  // queue holds at once.
  d.SetRenderTarget(rtLevel, nullptr);
  d.Clear(0, nullptr, clear::kTarget, 0xFF203040, 1, 0);
  d.SetTexture(0, picture);
  for (int i = 0; i < 100; ++i) {
    const float x = static_cast<float>(i % 13) * 4.5f, y = static_cast<float>(i % 7) * 5.25f;
    rig.quad(x, y, x + 20.5f, y + 17.25f, 0xFFFFFFFF - static_cast<uint32_t>(i) * 0x00020301u);
    if (discard && i % 40 == 20) {
      EXPECT_EQ(d.ResourceManagerDiscardBytes(0), kOk);
    }
  }
  Outcome out;
  out.targetRead = rtLevel->readArgb(33, 21);

  // The back buffer samples the target just drawn.
  d.SetRenderTarget(back, depth);
  d.Clear(0, nullptr, clear::kTarget | clear::kZBuffer, 0xFF000000, 1, 0);
  d.SetRenderState(RenderState::AlphaBlendEnable, 0);
  d.SetTexture(0, rt);
  rig.quad(0, 0, static_cast<float>(w), static_cast<float>(h), 0xFFFFFFFF, 0, 0, 1, 1);
  // A texture a queued draw reads is rewritten, then drawn again additively.
  d.SetRenderState(RenderState::AlphaBlendEnable, 1);
  d.SetRenderState(RenderState::DestBlend, kBlendOne);
  d.SetTexture(0, picture);
  rig.quad(3, 2, 50, 40);
  LockedRect locked;
  EXPECT_EQ(picture->LockRect(0, &locked, nullptr, 0), kOk);
  for (uint32_t y = 0; y < 32; ++y) std::memset(static_cast<uint8_t*>(locked.bits) + y * static_cast<uint32_t>(locked.pitch), static_cast<int>(y * 7), 32 * 4);
  picture->UnlockRect(0);
  rig.quad(10, 5, 60, 45);
  const Rect r{40, 30, 44, 34};
  const Point at{0, 0};
  EXPECT_EQ(d.CopyRects(back, &r, 1, image, &at), kOk);
  out.copied = image->readArgb(1, 2);
  rig.quad(0, 20, 30, 48, 0x80FFFFFF);

  const Surface& b = rig.back();
  for (uint32_t y = 0; y < h; ++y) out.back.insert(out.back.end(), b.row(y), b.row(y) + w * 4);
  d.SetTexture(0, nullptr);
  picture->Release();
  image->Release();
  depth->Release();
  back->Release();
  rtLevel->Release();
  rt->Release();
  return out;
}

TEST(QueuedDraws, AreDoneBeforeTheirPixelsAreUsed) {
  DeviceSettings one, threaded;
  threaded.threads = 3;
  threaded.threadRows = 4;
  threaded.threadMinPixels = 0;
  const Outcome expected = playScript(one), got = playScript(threaded);
  EXPECT_NE(expected.targetRead, 0xFF203040u);  // the draws reach the pixel read
  EXPECT_EQ(got.targetRead, expected.targetRead);
  EXPECT_EQ(got.copied, expected.copied);
  EXPECT_TRUE(got.back == expected.back);
}

// Dropping the caches (as a reload does) waits for the draws that use them,
// and later draws make again what they need, to the same pixels.
TEST(QueuedDraws, DiscardingTheCachesChangesNoPixel) {
  DeviceSettings one, threaded;
  threaded.threads = 3;
  threaded.threadRows = 4;
  threaded.threadMinPixels = 0;
  const Outcome expected = playScript(one), got = playScript(threaded, true);
  EXPECT_EQ(got.targetRead, expected.targetRead);
  EXPECT_TRUE(got.back == expected.back);
}

// A frame read behind its draws holds that frame, whatever is drawn after
// it before the read is waited for; bands split no row pair.
TEST(QueuedDraws, QueuedReadSeesTheFrameBeforeIt) {
  struct Case {
    int threads, threadRows;
  };
  const Case cases[] = {{1, 16}, {3, 4}, {2, 16}, {3, 5}};
  const uint32_t w = 40, h = 38;
  auto drawLayers = [](DeviceRig& rig, int from, int to) {
    for (int i = from; i < to; ++i) {
      const float x = static_cast<float>(i % 5) * 6.5f, y = static_cast<float>(i % 9) * 3.25f;
      rig.quad(x, y, x + 14.5f, y + 11.25f, 0x80FF8040 + static_cast<uint32_t>(i) * 0x00070B0Du);
    }
  };
  auto blendedRig = [&](const DeviceSettings& settings) {
    auto rig = std::make_unique<DeviceRig>(w, h, Format::X8R8G8B8, Format::D24S8, settings);
    Device& d = rig->d();
    d.SetRenderState(RenderState::AlphaBlendEnable, 1);
    d.SetRenderState(RenderState::SrcBlend, kBlendSrcAlpha);
    d.SetRenderState(RenderState::DestBlend, kBlendInvSrcAlpha);
    d.Clear(0, nullptr, clear::kTarget, 0xFF102030, 1, 0);
    return rig;
  };
  std::vector<uint8_t> expected;
  {
    auto rig = blendedRig(DeviceSettings{});
    drawLayers(*rig, 0, 40);
    for (uint32_t y = 0; y < h; ++y) expected.insert(expected.end(), rig->back().row(y), rig->back().row(y) + w * 4);
  }
  for (const Case& c : cases) {
    DeviceSettings settings;
    settings.threads = c.threads;
    settings.threadRows = c.threadRows;
    settings.threadMinPixels = 0;
    auto rig = blendedRig(settings);
    drawLayers(*rig, 0, 40);
    std::vector<uint8_t> copy(expected.size());
    std::vector<std::atomic<int>> readCount(h);
    std::atomic<bool> oddStart{false};
    QueuedRead read;
    ASSERT_EQ(rig->d().QueueRead(rig->back(), read,
                                 [&](const uint8_t* pixels, int32_t pitch, uint32_t y0, uint32_t y1) {
                                   oddStart = oddStart || y0 % 2 != 0;
                                   for (uint32_t y = y0; y < y1; ++y) {
                                     ++readCount[y];
                                     std::memcpy(&copy[y * w * 4], pixels + static_cast<size_t>(y) * pitch, w * 4);
                                   }
                                 }),
              kOk);
    EXPECT_EQ(rig->d().QueueRead(rig->back(), read, [](const uint8_t*, int32_t, uint32_t, uint32_t) {}),
              c.threads == 1 ? kOk : kInvalidCall)
        << "a read still queued is not queued again";
    drawLayers(*rig, 40, 80);
    rig->d().FinishRead(read);
    EXPECT_TRUE(read.done());
    EXPECT_FALSE(oddStart.load());
    for (uint32_t y = 0; y < h; ++y) EXPECT_EQ(readCount[y].load(), 1) << "row " << y;
    const Surface& back = rig->back();
    for (uint32_t y = 0; y < h; ++y) {
      EXPECT_EQ(std::memcmp(&copy[y * w * 4], &expected[y * w * 4], w * 4), 0)
          << c.threads << " threads, " << c.threadRows << " rows a band, row " << y;
    }
    EXPECT_NE(std::memcmp(back.row(h / 2), &expected[h / 2 * w * 4], w * 4), 0) << "later draws change the frame";

    // A surface that is not the render target is read at once, after the
    // draws queued into it.
    Texture* rt = nullptr;
    Surface* level = nullptr;
    ASSERT_EQ(rig->d().CreateTexture(w, h, 1, usage::kRenderTarget, Format::X8R8G8B8, Pool::Default, &rt), kOk);
    ASSERT_EQ(rt->GetSurfaceLevel(0, &level), kOk);
    rig->d().SetRenderTarget(level, nullptr);
    drawLayers(*rig, 0, 40);
    rig->d().SetRenderTarget(&rig->back(), nullptr);
    drawLayers(*rig, 0, 10);
    std::vector<uint8_t> fromLevel(expected.size());
    QueuedRead other;
    ASSERT_EQ(rig->d().QueueRead(*level, other,
                                 [&](const uint8_t* pixels, int32_t pitch, uint32_t y0, uint32_t y1) {
                                   for (uint32_t y = y0; y < y1; ++y)
                                     std::memcpy(&fromLevel[y * w * 4], pixels + static_cast<size_t>(y) * pitch, w * 4);
                                 }),
              kOk);
    EXPECT_TRUE(other.done());
    for (uint32_t y = 0; y < h; ++y) {
      uint32_t a = 0, b = 0;
      for (uint32_t x = 0; x < w; ++x) {
        std::memcpy(&a, &fromLevel[(y * w + x) * 4], 4);
        b = level->readArgb(x, y);
        EXPECT_EQ(a | 0xFF000000u, b) << "pixel " << x << ", " << y;
      }
    }
    level->Release();
    rt->Release();
  }
}

// Frames in flight: Present queues the frame's read behind its draws and
// hands it to the presenter once read, at the next Present, while the next
// frame's draws (an opaque layer over the whole target first, which hides
// what is queued before it back to the last read) go into the same back
// buffer. The back buffer keeps the frame presented.
TEST(QueuedDraws, PresentShowsEachFrameAsDrawn) {
  struct Showing final : Presenter {
    std::vector<uint8_t> reading;  // the frame in flight
    std::vector<std::vector<uint8_t>> shown;
    void present(const Surface&) override { ADD_FAILURE() << "presented without a read"; }
    QueuedRead::Reader beginFrame(const Surface& back) override {
      reading.assign(static_cast<size_t>(back.width()) * back.height() * 4, 0);
      return [this, w = back.width()](const uint8_t* pixels, int32_t pitch, uint32_t y0, uint32_t y1) {
        for (uint32_t y = y0; y < y1; ++y) std::memcpy(&reading[y * w * 4], pixels + static_cast<size_t>(y) * pitch, w * 4);
      };
    }
    void endFrame() override { shown.push_back(reading); }
  };
  const uint32_t w = 40, h = 38;
  constexpr size_t kFrames = 4;
  struct Run {
    std::vector<std::vector<uint8_t>> shown;
    std::vector<size_t> shownAfter;  // frames shown when each Present returned
    std::vector<uint8_t> back;       // after the last
  };
  // kFrames frames, then a Present with nothing drawn. Nothing else reads
  // the back buffer, as that would wait for the frame in flight.
  auto play = [&](int threads, int threadRows) {
    DeviceSettings settings;
    settings.threads = threads;
    settings.threadRows = threadRows;
    settings.threadMinPixels = 0;
    Showing showing;
    Run run;
    {
      DeviceRig rig(w, h, Format::X8R8G8B8, Format::D24S8, settings, {}, &showing);
      Device& d = rig.d();
      for (size_t f = 0; f <= kFrames; ++f) {
        for (int i = 0; i < 31 && f < kFrames; ++i) {
          d.SetRenderState(RenderState::AlphaBlendEnable, i > 0);
          d.SetRenderState(RenderState::SrcBlend, kBlendSrcAlpha);
          d.SetRenderState(RenderState::DestBlend, kBlendInvSrcAlpha);
          const float x = static_cast<float>((i + f) % 5) * 6.5f, y = static_cast<float>(i % 9) * 3.25f;
          if (i == 0) {
            rig.quad(0, 0, static_cast<float>(w), static_cast<float>(h), 0xFF102030 + static_cast<uint32_t>(f) * 0x201008u);
          } else {
            rig.quad(x, y, x + 14.5f, y + 11.25f, 0x80FF8040 + static_cast<uint32_t>(i * 3) * 0x00070B0Du);
          }
        }
        EXPECT_EQ(d.Present(nullptr, nullptr, nullptr, nullptr), kOk);
        run.shownAfter.push_back(showing.shown.size());
      }
      for (uint32_t y = 0; y < h; ++y) run.back.insert(run.back.end(), rig.back().row(y), rig.back().row(y) + w * 4);
    }
    run.shown = showing.shown;
    return run;
  };
  const Run one = play(1, 16);
  ASSERT_EQ(one.shown.size(), kFrames + 1);
  for (size_t f = 0; f < kFrames; ++f) {
    EXPECT_EQ(one.shownAfter[f], f + 1) << "one thread shows at once";
    if (f > 0) {
      EXPECT_FALSE(one.shown[f] == one.shown[f - 1]) << "frames differ";
    }
  }
  EXPECT_TRUE(one.back == one.shown[kFrames - 1]);
  for (const auto& [threads, rows] : {std::pair{2, 4}, std::pair{3, 5}, std::pair{2, 16}}) {
    const Run got = play(threads, rows);
    for (size_t f = 0; f <= kFrames; ++f) EXPECT_EQ(got.shownAfter[f], f) << threads << " threads: Present " << f;
    ASSERT_EQ(got.shown.size(), kFrames);
    for (size_t f = 0; f < kFrames; ++f)
      EXPECT_TRUE(got.shown[f] == one.shown[f]) << threads << " threads, " << rows << " rows a band, frame " << f;
    EXPECT_TRUE(got.back == one.back) << threads << " threads";
  }
}

// Kept picture colours evicted for another layer's (a budget of two) wait
// for the queued draws that blend from them, whichever frame queued them.
TEST(QueuedDraws, EvictedKeptColoursWaitForTheirDraws) {
  const uint32_t w = 96, h = 64;
  auto play = [&](int threads) {
    DeviceSettings settings;
    settings.threads = threads;
    settings.threadRows = 4;
    settings.threadMinPixels = 0;
    TestSettings test;
    test.keptBytes = 2 * w * h * 4;
    DeviceRig rig(w, h, Format::X8R8G8B8, Format::Unknown, settings, test);
    Device& d = rig.d();
    Texture* tex = rig.texture(37, 29, Format::A8R8G8B8, [](uint32_t x, uint32_t y) {
      return (x * 0x9E3779B9u) ^ (y * 0x85EBCA6Bu) ^ (x * y * 0x27D4EB2Fu);
    });
    d.SetTexture(0, tex);
    d.SetRenderState(RenderState::AlphaBlendEnable, 1);
    d.SetRenderState(RenderState::SrcBlend, kBlendSrcAlpha);
    d.SetRenderState(RenderState::DestBlend, kBlendInvSrcAlpha);
    d.SetTextureStageState(0, StageState::ColorOp, kTopModulate);
    d.SetTextureStageState(0, StageState::ColorArg1, kTaTexture);
    d.SetTextureStageState(0, StageState::AlphaOp, kTopSelectArg1);
    d.SetTextureStageState(0, StageState::AlphaArg1, kTaTexture);
    d.SetTextureStageState(0, StageState::MinFilter, kFilterLinear);
    d.SetTextureStageState(0, StageState::MagFilter, kFilterLinear);
    // Three layers of different shapes, each drawn twice (shaded, then
    // blended from what was kept), in turn, a frame presented after each.
    for (int i = 0; i < 24; ++i) {
      const int layer = i / 2 % 3;
      const float top = static_cast<float>(layer) * 7.5f, bottom = static_cast<float>(h) - static_cast<float>(layer) * 5.25f;
      rig.quad(-0.5f, top, static_cast<float>(w) - 0.5f, bottom, 0xC0FFFFFF - static_cast<uint32_t>(layer) * 0x00302010u,
               0.1f * static_cast<float>(layer), 0, 1.3f, 1.1f);
      if (i % 2 == 1) d.Present(nullptr, nullptr, nullptr, nullptr);
    }
    std::vector<uint8_t> back;
    for (uint32_t y = 0; y < h; ++y) back.insert(back.end(), rig.back().row(y), rig.back().row(y) + w * 4);
    d.SetTexture(0, nullptr);
    tex->Release();
    return back;
  };
  const std::vector<uint8_t> one = play(1);
  for (int threads : {2, 3}) EXPECT_TRUE(play(threads) == one) << threads << " threads";
}

}  // namespace
}  // namespace gfx::testing
