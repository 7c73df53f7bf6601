// Rasterizer throughput in megapixels per second for the show's five kinds of
// drawing, at 640 x 480 and 1920 x 1080, on the software device with one and
// two rasterizer threads (the third argument). Wall time is what counts.
// Picture layers take a fourth argument: 1 changes the layer's colour before
// every draw, so each is shaded anew; 0 draws the same layer again, which
// blends the colours the device kept from the first draw.
#include <benchmark/benchmark.h>

#include <cstring>
#include <utility>
#include <vector>

#include "platform/device/device.h"

namespace {

using namespace gfx;

// Each vertex is copied into the buffer byte for byte, so the order and size of these fields must
// match the code given to upload: eight 4-byte fields, 32 bytes.
struct Vtx {  // fvf::kScreenVertex
  float x, y, z, rhw;
  uint32_t diffuse, specular;
  float u, v;
};
// Without a specular colour the texture coordinates start at byte 20 instead of 24, so this layout
// needs its own code.
struct TextVtx {  // fvf::kTextVertex
  float x, y, z, rhw;
  uint32_t diffuse;
  float u, v;
};

// Owns the device objects of one benchmark run and releases them at scope exit. It holds one
// vertex buffer and one texture, so upload and makeTexture are each meant to be called at most
// once.
struct Rig {
  Graphics* graphics = nullptr;
  Device* device = nullptr;
  VertexBuffer* vb = nullptr;
  Texture* texture = nullptr;

  Rig(uint32_t w, uint32_t h, int threads) {
    DeviceSettings settings;
    settings.threads = threads;
    graphics = Graphics::Create(kSdkVersion, settings);
    PresentParameters pp;
    pp.backBufferWidth = w;
    pp.backBufferHeight = h;
    pp.backBufferFormat = Format::X8R8G8B8;
    pp.windowed = false;
    pp.enableAutoDepthStencil = true;
    pp.autoDepthStencilFormat = Format::D24S8;
    graphics->CreateDevice(0, nullptr, w, h, pp, &device);
    // The tunnel's floor and ceiling are mirror images and so wind in opposite directions; with
    // culling on, one of them would vanish.
    device->SetRenderState(RenderState::CullMode, kCullNone);
    device->SetRenderState(RenderState::Lighting, 0);
  }
  // The texture and buffer are released before the device that made them, and the device before
  // its Graphics. The texture stays null in the mesh benchmark, hence the test.
  ~Rig() {
    if (texture) texture->Release();
    if (vb) vb->Release();
    device->Release();
    graphics->Release();
  }
  // Fills a new vertex buffer and makes it the source of the draws that follow. The code must
  // describe V, because sizeof(V) is also the stride.
  template <typename V>
  void upload(const std::vector<V>& verts, uint32_t code) {
    const auto bytes = static_cast<uint32_t>(verts.size() * sizeof(V));
    device->CreateVertexBuffer(bytes, usage::kWriteOnly, code, Pool::Default, &vb);
    uint8_t* p = nullptr;
    vb->Lock(0, 0, &p, 0);
    std::memcpy(p, verts.data(), bytes);
    vb->Unlock();
    device->SetVertexShader(code);
    device->SetStreamSource(0, vb, sizeof(V));
  }
  // Creates a one-level texture of noise and binds it to stage 0. A format other than A8R8G8B8 is
  // written as 16 bits per texel.
  void makeTexture(uint32_t w, uint32_t h, Format f) {
    device->CreateTexture(w, h, 1, 0, f, Pool::Managed, &texture);
    LockedRect lr;
    texture->LockRect(0, &lr, nullptr, 0);
    // The fixed seed gives the same texels, and so the same blending and alpha-test work, in every
    // run.
    uint32_t seed = 12345;
    for (uint32_t y = 0; y < h; ++y) {
      // Rows are stepped by the locked pitch, which may be larger than the width in bytes.
      auto* row = static_cast<uint8_t*>(lr.bits) + static_cast<size_t>(y) * lr.pitch;
      for (uint32_t x = 0; x < w; ++x) {
        seed = seed * 1664525u + 1013904223u;
        if (f == Format::A8R8G8B8) {
          std::memcpy(row + x * 4, &seed, 4);
        } else {
          // The upper half is taken because the low bits of this kind of generator repeat after
          // very few steps.
          const auto v = static_cast<uint16_t>(seed >> 16);
          std::memcpy(row + x * 2, &v, 2);
        }
      }
    }
    texture->UnlockRect(0);
    device->SetTexture(0, texture);
  }
};

// Call after the timing loop, when iterations() is the full count. The counter is divided by the
// elapsed time: 1000 iterations of 640 x 480 are 307.2 megapixels, which over 2 seconds gives
// 153.6.
void report(benchmark::State& state, double pixelsPerIteration) {
  state.counters["Mpixel/s"] =
      benchmark::Counter(pixelsPerIteration * static_cast<double>(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

void pictureLayer(benchmark::State& state, bool additive) {
  const auto w = static_cast<uint32_t>(state.range(0)), h = static_cast<uint32_t>(state.range(1));
  Rig rig(w, h, static_cast<int>(state.range(2)));
  // The picture keeps this size at both resolutions: one texel per pixel at 640 x 480, but
  // magnified 3 times across and 2.25 times down at 1920 x 1080.
  rig.makeTexture(640, 480, Format::A8R8G8B8);
  Device& d = *rig.device;
  d.SetRenderState(RenderState::ZEnable, 0);
  d.SetRenderState(RenderState::ZWriteEnable, 0);
  d.SetRenderState(RenderState::AlphaBlendEnable, 1);
  d.SetRenderState(RenderState::SrcBlend, kBlendSrcAlpha);
  // The two picture benchmarks differ only here: the target is either kept in full and added to,
  // or weighted by what the source alpha leaves over.
  d.SetRenderState(RenderState::DestBlend, additive ? kBlendOne : kBlendInvSrcAlpha);
  d.SetTextureStageState(0, StageState::ColorOp, kTopModulate);
  d.SetTextureStageState(0, StageState::ColorArg1, kTaTexture);
  d.SetTextureStageState(0, StageState::ColorArg2, kTaDiffuse);
  d.SetTextureStageState(0, StageState::AlphaOp, kTopModulate);
  d.SetTextureStageState(0, StageState::AlphaArg1, kTaTexture);
  d.SetTextureStageState(0, StageState::AlphaArg2, kTaDiffuse);
  d.SetTextureStageState(0, StageState::MinFilter, kFilterLinear);
  d.SetTextureStageState(0, StageState::MagFilter, kFilterLinear);
  d.SetTextureStageState(0, StageState::AddressU, kAddressClamp);
  d.SetTextureStageState(0, StageState::AddressV, kAddressClamp);
  // One rhw for all corners keeps the texture coordinates linear across the screen.
  const float W = static_cast<float>(w), H = static_cast<float>(h), rhw = 0.001f;
  // Two triangles sharing the diagonal from top left to bottom right. There are always six
  // vertices, so a later rewrite fits the buffer made by the first upload.
  const auto quad = [&](uint32_t c) {
    return std::vector<Vtx>{{0, 0, 0.5f, rhw, c, 0, 0, 0}, {W, 0, 0.5f, rhw, c, 0, 1, 0}, {W, H, 0.5f, rhw, c, 0, 1, 1},
                            {0, 0, 0.5f, rhw, c, 0, 0, 0}, {W, H, 0.5f, rhw, c, 0, 1, 1}, {0, H, 0.5f, rhw, c, 0, 0, 1}};
  };
  uint32_t c = 0xB3E0F0FF;
  rig.upload(quad(c), fvf::kScreenVertex);
  const bool changing = state.range(3) != 0;
  for (auto _ : state) {
    // The rewrite is inside the timed region, so locking and copying 192 bytes count towards the
    // changing case.
    if (changing) {
      // The colours run 0xB3E0F0FE, 0xB3E0F0FD and so on, stepping down by one each draw.
      c = c == 0xB3E0F0FF ? 0xB3E0F0FE : c - 1;  // a colour not drawn recently
      uint8_t* p = nullptr;
      rig.vb->Lock(0, 0, &p, 0);
      const std::vector<Vtx> verts = quad(c);
      std::memcpy(p, verts.data(), verts.size() * sizeof(Vtx));
      rig.vb->Unlock();
    }
    d.DrawPrimitive(PrimitiveType::TriangleList, 0, 2);
  }
  report(state, static_cast<double>(w) * h);
}

void BM_PictureLayerBlend(benchmark::State& state) { pictureLayer(state, false); }
void BM_PictureLayerAdditive(benchmark::State& state) { pictureLayer(state, true); }

// A lit, fogged mesh: a bumpy grid of about 2000 Gouraud triangles over the
// whole screen, depth tested against a cleared D24S8 buffer.
void BM_FoggedMesh(benchmark::State& state) {
  const auto w = static_cast<uint32_t>(state.range(0)), h = static_cast<uint32_t>(state.range(1));
  Rig rig(w, h, static_cast<int>(state.range(2)));
  Device& d = *rig.device;
  d.SetRenderState(RenderState::FogEnable, 1);
  d.SetRenderState(RenderState::FogColor, 0x203040);
  // No texture is bound, so the colour comes from the vertices and the fog alone.
  d.SetTexture(0, nullptr);
  const int cols = 32, rows = 32;  // 2048 triangles
  std::vector<Vtx> v;
  uint32_t seed = 99;
  auto rnd = [&] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  // 33 x 33 shared corners are computed first, so that neighbouring triangles agree on position,
  // depth and colour along their edges.
  std::vector<Vtx> grid(static_cast<size_t>(cols + 1) * (rows + 1));
  for (int j = 0; j <= rows; ++j) {
    for (int i = 0; i <= cols; ++i) {
      Vtx& p = grid[static_cast<size_t>(j) * (cols + 1) + i];
      p.x = static_cast<float>(w) * i / cols;
      p.y = static_cast<float>(h) * j / rows;
      // Depth stays between 0.3 and 0.8, in front of the cleared value of 1.0.
      p.z = 0.3f + static_cast<float>(rnd() % 1000) / 2000.0f;
      p.rhw = 1.0f;
      p.diffuse = 0xFF000000u | (rnd() & 0xFFFFFF);
      // The fog factor travels in the specular alpha: 255 leaves the colour as it is, 0 replaces
      // it with the fog colour.
      p.specular = (rnd() & 0xFF) << 24;
    }
  }
  for (int j = 0; j < rows; ++j) {
    for (int i = 0; i < cols; ++i) {
      auto at = [&](int a, int b) { return grid[static_cast<size_t>(b) * (cols + 1) + a]; };
      // Each cell becomes two triangles split along one diagonal, six vertices in all, since the
      // draw is a plain list without indices.
      v.push_back(at(i, j));
      v.push_back(at(i + 1, j));
      v.push_back(at(i + 1, j + 1));
      v.push_back(at(i, j));
      v.push_back(at(i + 1, j + 1));
      v.push_back(at(i, j + 1));
    }
  }
  rig.upload(v, fvf::kScreenVertex);
  const auto count = static_cast<uint32_t>(v.size() / 3);
  for (auto _ : state) {
    // The depth buffer is reset outside the timed region, so each draw meets the same empty depth
    // and the clear is not counted.
    state.PauseTiming();
    d.Clear(0, nullptr, clear::kZBuffer, 0, 1.0f, 0);
    state.ResumeTiming();
    d.DrawPrimitive(PrimitiveType::TriangleList, 0, count);
  }
  report(state, static_cast<double>(w) * h);
}

// The 3D scenes' textured state: a tunnel of floor and ceiling in
// perspective (rhw varies) over the whole screen but a band at the horizon,
// a 256 x 256 texture wrapped eight times along it, bilinear, modulated by
// Gouraud colours, fogged with distance, depth tested against a cleared
// D24S8 buffer. Near rows magnify the texture, far ones minify it.
void BM_TexturedTunnel(benchmark::State& state) {
  const auto w = static_cast<uint32_t>(state.range(0)), h = static_cast<uint32_t>(state.range(1));
  Rig rig(w, h, static_cast<int>(state.range(2)));
  rig.makeTexture(256, 256, Format::A8R8G8B8);
  Device& d = *rig.device;
  d.SetRenderState(RenderState::FogEnable, 1);
  d.SetRenderState(RenderState::FogColor, 0x203040);
  d.SetTextureStageState(0, StageState::ColorOp, kTopModulate);
  d.SetTextureStageState(0, StageState::ColorArg1, kTaTexture);
  d.SetTextureStageState(0, StageState::ColorArg2, kTaDiffuse);
  // Alpha is taken from the vertex alone; the texture's random alpha plays no part.
  d.SetTextureStageState(0, StageState::AlphaOp, kTopSelectArg1);
  d.SetTextureStageState(0, StageState::AlphaArg1, kTaDiffuse);
  d.SetTextureStageState(0, StageState::MinFilter, kFilterLinear);
  d.SetTextureStageState(0, StageState::MagFilter, kFilterLinear);
  d.SetTextureStageState(0, StageState::AddressU, kAddressWrap);
  d.SetTextureStageState(0, StageState::AddressV, kAddressWrap);
  // Half the width as focal length gives a 90 degree horizontal view: 320 at 640 pixels.
  const float W = static_cast<float>(w), H = static_cast<float>(h), focal = W * 0.5f;
  const int cols = 16, rows = 24;  // 1536 triangles
  // At 640 x 480 the nearest floor row falls at y = 240 + 320 / 0.5 = 880, well below the screen,
  // and the farthest at 240 + 320 / 40 = 248, which leaves the band at the horizon.
  const float nearZ = 0.5f, farZ = 40.0f;
  uint32_t seed = 7;
  auto rnd = [&] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  std::vector<Vtx> v;
  for (float side : {1.0f, -1.0f}) {  // floor, ceiling
    std::vector<Vtx> grid(static_cast<size_t>(cols + 1) * (rows + 1));
    for (int j = 0; j <= rows; ++j) {
      // Rows spaced evenly in depth on screen: 1/z linear.
      const float rz = 1.0f / nearZ + (1.0f / farZ - 1.0f / nearZ) * static_cast<float>(j) / rows;
      const float z = 1.0f / rz;
      for (int i = 0; i <= cols; ++i) {
        const float x = -2.0f + 4.0f * static_cast<float>(i) / cols;
        Vtx& p = grid[static_cast<size_t>(j) * (cols + 1) + i];
        p.x = W * 0.5f + focal * x * rz;
        p.y = H * 0.5f + side * focal * 1.0f * rz;
        // Runs from 0 at the near row to 0.9875 at the far one, so all of it passes against a
        // depth of 1.0.
        p.z = 1.0f - rz * nearZ;
        // The reciprocal depth lets the device interpolate the texture coordinates in perspective.
        p.rhw = rz;
        p.diffuse = 0x808080u | (rnd() & 0x7F7F7F);  // alpha 0, as the show's opaque objects have
        // Fades linearly with distance: 255 at z = 0.5, 127 at 20.25 and 0 at 40.
        const auto fog = static_cast<uint32_t>(255.0f * (1.0f - (z - nearZ) / (farZ - nearZ)));
        p.specular = fog << 24;
        // Both coordinates leave the 0 to 1 range, u from -4 to 4 and v from 0.1 to 8, which is
        // why the addressing is set to wrap.
        p.u = x * 2.0f;
        p.v = z * 0.2f;
      }
    }
    for (int j = 0; j < rows; ++j) {
      for (int i = 0; i < cols; ++i) {
        auto at = [&](int a, int b) { return grid[static_cast<size_t>(b) * (cols + 1) + a]; };
        for (const Vtx& p : {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j), at(i + 1, j + 1), at(i, j + 1)})
          v.push_back(p);
      }
    }
  }
  rig.upload(v, fvf::kScreenVertex);
  const auto count = static_cast<uint32_t>(v.size() / 3);
  Surface* back = nullptr;
  d.GetBackBuffer(0, &back);
  for (auto _ : state) {
    state.PauseTiming();
    // The read that ends each pass has already waited for the queued drawing, so none of it slips
    // into this pause.
    d.Clear(0, nullptr, clear::kZBuffer, 0, 1.0f, 0);
    state.ResumeTiming();
    d.DrawPrimitive(PrimitiveType::TriangleList, 0, count);
    // Reading the target waits for the threads' queued work: one whole frame.
    benchmark::DoNotOptimize(*std::as_const(*back).row(0));
  }
  back->Release();
  // Counts the whole target, the undrawn band at the horizon included.
  report(state, static_cast<double>(w) * h);
}

// Text: point-sampled A4R4G4B4 glyph quads with alpha test, as the font atlas draws them.
void BM_GlyphQuads(benchmark::State& state) {
  const auto w = static_cast<uint32_t>(state.range(0)), h = static_cast<uint32_t>(state.range(1));
  Rig rig(w, h, static_cast<int>(state.range(2)));
  rig.makeTexture(256, 256, Format::A4R4G4B4);
  Device& d = *rig.device;
  d.SetRenderState(RenderState::ZEnable, 0);
  d.SetRenderState(RenderState::AlphaBlendEnable, 1);
  d.SetRenderState(RenderState::SrcBlend, kBlendSrcAlpha);
  d.SetRenderState(RenderState::DestBlend, kBlendInvSrcAlpha);
  d.SetRenderState(RenderState::AlphaTestEnable, 1);
  // With white vertices the texel's alpha decides: 0 fails, while the smallest other 4-bit value,
  // 1 of 15 or 17 of 255, passes.
  d.SetRenderState(RenderState::AlphaRef, 8);
  d.SetRenderState(RenderState::AlphaFunc, kCmpGreaterEqual);
  d.SetTextureStageState(0, StageState::ColorOp, kTopModulate);
  d.SetTextureStageState(0, StageState::ColorArg2, kTaDiffuse);
  d.SetTextureStageState(0, StageState::AlphaOp, kTopModulate);
  d.SetTextureStageState(0, StageState::AlphaArg2, kTaDiffuse);
  const float gw = 16, gh = 24;
  std::vector<TextVtx> v;
  // Only whole glyph cells are laid out: 40 x 20 = 800 at 640 x 480, and 120 x 45 = 5400 at 1920 x
  // 1080.
  for (float y = 0; y + gh <= static_cast<float>(h); y += gh) {
    for (float x = 0; x + gw <= static_cast<float>(w); x += gw) {
      // The cell starts at texel 64, 128 and spans 16 x 24 texels, one for each pixel.
      const float l = 0.25f, t = 0.5f, r = l + gw / 256, b = t + gh / 256;
      // Pixel centres lie on whole coordinates, so the half-pixel shift puts them on texel
      // centres: the first pixel samples 64.5 rather than the edge at 64.
      const float x0 = x - 0.5f, y0 = y - 0.5f, x1 = x + gw - 0.5f, y1 = y + gh - 0.5f;
      const uint32_t c = 0xFFFFFFFF;
      v.push_back({x0, y1, 0.9f, 1, c, l, b});
      v.push_back({x0, y0, 0.9f, 1, c, l, t});
      v.push_back({x1, y1, 0.9f, 1, c, r, b});
      v.push_back({x1, y0, 0.9f, 1, c, r, t});
      v.push_back({x1, y1, 0.9f, 1, c, r, b});
      v.push_back({x0, y0, 0.9f, 1, c, l, t});
    }
  }
  rig.upload(v, fvf::kTextVertex);
  const auto count = static_cast<uint32_t>(v.size() / 3);
  for (auto _ : state) d.DrawPrimitive(PrimitiveType::TriangleList, 0, count);
  // Two triangles make a glyph of 384 pixels. Pixels rejected by the alpha test are counted too.
  report(state, static_cast<double>(count / 2) * gw * gh);
}

// The arguments are read back by position as range(0) to range(2). Real time is needed because
// work on the rasterizer threads does not show in the calling thread's CPU time.
void sizes(benchmark::internal::Benchmark* b) {
  for (int threads : {1, 2}) b->Args({640, 480, threads})->Args({1920, 1080, threads});
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

// Adds the fourth argument, which pictureLayer reads as range(3), so the picture benchmarks must
// be registered with this function and not with sizes.
void pictureSizes(benchmark::internal::Benchmark* b) {
  for (int changing : {1, 0})
    for (int threads : {1, 2}) b->Args({640, 480, threads, changing})->Args({1920, 1080, threads, changing});
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_PictureLayerBlend)->Apply(pictureSizes);
BENCHMARK(BM_PictureLayerAdditive)->Apply(pictureSizes);
BENCHMARK(BM_FoggedMesh)->Apply(sizes);
BENCHMARK(BM_TexturedTunnel)->Apply(sizes);
BENCHMARK(BM_GlyphQuads)->Apply(sizes);

}  // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
