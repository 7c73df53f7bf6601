// The software device: creation, states, state blocks, targets and copies.
// Pixels are produced by the rasterizer (raster_local.h).
#include "platform/device/device.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "platform/device/device_local.h"
#include "platform/device/pixel_format.h"
#include "platform/device/raster_local.h"

namespace gfx {

namespace {

// Adds the time from construction to destruction to a counter, less the
// time spent finishing queued draws, which the stats count on their own.
class StatTimer {
 public:
  StatTimer(uint64_t& total, const Rasterizer& raster)
      : total_(total), raster_(raster), waited_(raster.waitNanoseconds()), start_(std::chrono::steady_clock::now()) {}
  ~StatTimer() {
    const auto elapsed = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_).count());
    // Only the waiting done since construction is taken off, so the rasterizer's wait counter must
    // not be reset while a timer is alive.
    const uint64_t waited = raster_.waitNanoseconds() - waited_;
    // The values are unsigned: 500 ns elapsed with 520 ns waited would wrap to a huge number, so
    // it counts as 0.
    total_ += elapsed > waited ? elapsed - waited : 0;
  }
  StatTimer(const StatTimer&) = delete;
  StatTimer& operator=(const StatTimer&) = delete;

 private:
  uint64_t& total_;
  const Rasterizer& raster_;
  uint64_t waited_;
  std::chrono::steady_clock::time_point start_;
};

bool isColourTargetFormat(Format f) {
  return f == Format::X8R8G8B8 || f == Format::A8R8G8B8 || f == Format::R5G6B5;
}

// Quantises a depth value 0..1 to the depth word of a format (depth in the
// top 24 bits of D24S8, stencil in its low byte).
uint32_t depthWord(Format f, float z, uint32_t stencil) {
  // The clamp keeps the rounded value inside its bits. A depth of 0.5 gives 32767.5, rounded to
  // 32768, in D16; in D24S8 it gives 8388608 (0x800000), which the shift turns into 0x80000000
  // before the stencil byte goes in.
  const double c = std::clamp(static_cast<double>(z), 0.0, 1.0);
  if (f == Format::D16) return static_cast<uint32_t>(std::lround(c * 65535.0));
  return static_cast<uint32_t>(std::lround(c * 16777215.0)) << 8 | (stencil & 0xFF);
}

// The platform's defaults for a new device, before the show sets its own.
void setDefaultStates(DeviceState& s, bool autoDepth) {
  auto rs = [&](RenderState k, uint32_t v) { s.render[static_cast<uint32_t>(k)] = v; };
  // Depth testing starts on only when the device was created with its own depth surface.
  rs(RenderState::ZEnable, autoDepth ? kZbTrue : kZbFalse);
  rs(RenderState::FillMode, kFillSolid);
  rs(RenderState::ShadeMode, kShadeGouraud);
  rs(RenderState::ZWriteEnable, 1);
  rs(RenderState::AlphaTestEnable, 0);
  rs(RenderState::LastPixel, 1);
  rs(RenderState::SrcBlend, kBlendOne);
  rs(RenderState::DestBlend, kBlendZero);
  rs(RenderState::CullMode, kCullCCW);
  rs(RenderState::ZFunc, kCmpLessEqual);
  rs(RenderState::AlphaRef, 0);
  rs(RenderState::AlphaFunc, kCmpAlways);
  rs(RenderState::DitherEnable, 0);
  rs(RenderState::AlphaBlendEnable, 0);
  rs(RenderState::FogEnable, 0);
  rs(RenderState::SpecularEnable, 0);
  rs(RenderState::FogColor, 0);
  rs(RenderState::EdgeAntialias, 0);
  rs(RenderState::StencilEnable, 0);
  rs(RenderState::Clipping, 1);
  rs(RenderState::Lighting, 1);
  rs(RenderState::VertexBlend, 0);
  rs(RenderState::ClipPlaneEnable, 0);
  rs(RenderState::IndexedVertexBlendEnable, 0);
  for (uint32_t i = 0; i < kStageCount; ++i) {
    auto ts = [&](StageState k, uint32_t v) { s.stage[i][static_cast<uint32_t>(k)] = v; };
    // Stage 0 starts by multiplying its texture with the current colour; the later stages stay off
    // until the show gives them an operation.
    ts(StageState::ColorOp, i == 0 ? kTopModulate : kTopDisable);
    ts(StageState::ColorArg1, kTaTexture);
    ts(StageState::ColorArg2, kTaCurrent);
    ts(StageState::AlphaOp, i == 0 ? kTopSelectArg1 : kTopDisable);
    ts(StageState::AlphaArg1, kTaTexture);
    ts(StageState::AlphaArg2, kTaCurrent);
    // Each stage starts on the coordinate set of its own number, so stage 1 reads set 1.
    ts(StageState::TexCoordIndex, i);
    ts(StageState::AddressU, kAddressWrap);
    ts(StageState::AddressV, kAddressWrap);
    ts(StageState::MagFilter, kFilterPoint);
    ts(StageState::MinFilter, kFilterPoint);
    ts(StageState::MipFilter, kFilterNone);
    ts(StageState::TextureTransformFlags, 0);
  }
}

}  // namespace

// ---------------------------------------------------------------- Graphics

Graphics* Graphics::Create(uint32_t sdkVersion, const DeviceSettings& settings) {
  // A caller built against another version gets null and must check for it.
  if (sdkVersion != kSdkVersion) return nullptr;
  return new Graphics(settings);
}

HResult Graphics::GetAdapterDisplayMode(uint32_t adapter, DisplayMode* mode) const {
  if (adapter != 0 || !mode) return kInvalidCall;
  *mode = settings_.displayMode;
  return kOk;
}

HResult Graphics::CheckDeviceFormat(uint32_t adapter, Format adapterFormat, uint32_t use, ResourceType type,
                                    Format checkFormat) const {
  if (adapter != 0 || !isColourTargetFormat(adapterFormat)) return kInvalidCall;
  // Depth use is tested first, so a query that names both depth and render target is answered as a
  // depth query. Depth formats are offered for plain surfaces only, and D24S8 depends on the
  // settings.
  if (use & usage::kDepthStencil) {
    if (type != ResourceType::Surface) return kNotAvailable;
    if (checkFormat == Format::D16) return kOk;
    if (checkFormat == Format::D24S8) return settings_.depth24Supported ? kOk : kNotAvailable;
    return kNotAvailable;
  }
  if (use & usage::kRenderTarget) return isColourTargetFormat(checkFormat) ? kOk : kNotAvailable;
  // For other uses a format passes when it has a pixel size and is not a depth format.
  return bytesPerPixel(checkFormat) != 0 && !isDepthFormat(checkFormat) ? kOk : kNotAvailable;
}

HResult Graphics::CreateDevice(uint32_t adapter, Presenter* presenter, uint32_t windowWidth, uint32_t windowHeight,
                               const PresentParameters& p, Device** device) {
  if (!device) return kInvalidCall;
  *device = nullptr;
  if (adapter != 0 || settings_.failDeviceCreation) return kNotAvailable;
  uint32_t w = p.backBufferWidth, h = p.backBufferHeight;
  // In a window, each zero dimension is filled in by itself: a request of 0 x 480 in a 640 x 400
  // window gives 640 x 480. Full screen takes the sizes as given, and also has no fallback for an
  // unknown format.
  if (p.windowed) {
    if (w == 0) w = windowWidth;
    if (h == 0) h = windowHeight;
  }
  const Format format = p.windowed && p.backBufferFormat == Format::Unknown ? settings_.displayMode.format
                                                                            : p.backBufferFormat;
  if (!isColourTargetFormat(format)) return kInvalidCall;
  // The adapter format passed here merely has to satisfy the check's first test; the answer rests
  // on the depth format and the settings. Testing before any surface is made leaves nothing to
  // undo on this path.
  if (p.enableAutoDepthStencil &&
      CheckDeviceFormat(0, Format::X8R8G8B8, usage::kDepthStencil, ResourceType::Surface,
                        p.autoDepthStencilFormat) != kOk) {
    return kInvalidCall;
  }
  Surface* back = Surface::create(w, h, format, usage::kRenderTarget, Pool::Default);
  if (!back) return kInvalidCall;
  Surface* depth = nullptr;
  if (p.enableAutoDepthStencil) {
    depth = Surface::create(w, h, p.autoDepthStencilFormat, usage::kDepthStencil, Pool::Default);
    if (!depth) {
      // No device exists yet to own the back buffer, so its reference has to be dropped here.
      back->Release();
      return kOutOfVideoMemory;
    }
  }
  *device = new Device(settings_, presenter, back, depth);
  return kOk;
}

// ---------------------------------------------------------------- Device

struct Device::StateBlock {
  // These lists hold just the states set during recording, each at most once, because the setters
  // overwrite an entry they find. Capture and Apply walk the same lists, so a state that was not
  // recorded is left untouched by both.
  std::vector<std::pair<RenderState, uint32_t>> render;
  std::vector<std::tuple<uint32_t, StageState, uint32_t>> stage;
  std::vector<std::pair<uint32_t, Texture*>> textures;  // each holds a reference

  ~StateBlock() {
    for (auto& [stageIndex, t] : textures)
      if (t) t->Release();
  }
  // Records a binding for the stage, replacing an earlier one. A null texture is kept as an entry
  // too, so that applying the block unbinds the stage. The new reference is taken before the old
  // is released, so setting the same texture again cannot destroy it.
  void setTexture(uint32_t stageIndex, Texture* t) {
    if (t) t->AddRef();
    for (auto& [i, old] : textures) {
      if (i == stageIndex) {
        if (old) old->Release();
        old = t;
        return;
      }
    }
    textures.emplace_back(stageIndex, t);
  }
};

Device::Device(const DeviceSettings& settings, Presenter* presenter, Surface* backBuffer, Surface* depth)
    : settings_(settings),
      presenter_(presenter),
      backBuffer_(backBuffer),
      autoDepth_(depth),
      target_(backBuffer),
      depth_(depth),
      raster_(std::make_unique<Rasterizer>(settings)) {
  // The references that came with the two surfaces belong to backBuffer_ and autoDepth_. target_
  // and depth_ take their own, so SetRenderTarget can release the current pair while the back
  // buffer and automatic depth surface live on.
  target_->AddRef();
  if (depth_) depth_->AddRef();
  setDefaultStates(state_, depth != nullptr);
}

// The pending read comes first because it may still be using surfaces that are released below. It
// goes through FinishRead and not finishPresented, which would also call the presenter's endFrame.
// The rasterizer, being a member, is destroyed after this body.
Device::~Device() {
  // The frame in flight is read into the presenter's memory, not shown.
  FinishRead(presented_);
  for (Texture*& t : state_.texture) {
    if (t) t->Release();
    t = nullptr;
  }
  if (state_.stream) state_.stream->Release();
  // Destroying the blocks, including one still being recorded, releases the textures they hold.
  blocks_.clear();
  recording_.reset();
  target_->Release();
  if (depth_) depth_->Release();
  backBuffer_->Release();
  if (autoDepth_) autoDepth_->Release();
}

HResult Device::GetDisplayMode(DisplayMode* mode) const {
  if (!mode) return kInvalidCall;
  *mode = settings_.displayMode;
  return kOk;
}

HResult Device::GetDeviceCaps(Caps* caps) const {
  if (!caps) return kInvalidCall;
  *caps = settings_.caps;
  return kOk;
}

uint32_t Device::GetAvailableTextureMem() const { return settings_.availableTextureMem; }

HResult Device::BeginScene() {
  if (inScene_) return kInvalidCall;
  inScene_ = true;
  return kOk;
}

HResult Device::EndScene() {
  if (!inScene_) return kInvalidCall;
  inScene_ = false;
  return kOk;
}

HResult Device::Clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t colour, float z,
                      uint32_t stencil) {
  // Asking for depth or stencil without a depth surface fails as a whole, before the colour target
  // is touched.
  if ((flags & (clear::kZBuffer | clear::kStencil)) && !depth_) return kInvalidCall;
  if (count != 0 && !rects) return kInvalidCall;
  const StatTimer timer(stats_.clearNanoseconds, *raster_);
  // Sized by the colour target. A depth surface may be larger, and then a clear without rectangles
  // leaves the part outside the target's size as it was.
  const Rect whole{0, 0, static_cast<int32_t>(target_->width()), static_cast<int32_t>(target_->height())};
  const uint32_t n = count == 0 ? 1 : count;
  for (uint32_t i = 0; i < n; ++i) {
    const Rect r = count == 0 ? whole : rects[i];
    // The rectangle cut to the surface; words become (word & keep) | set.
    auto fill = [&](Surface& s, uint32_t keep, uint32_t set) {
      const raster::ClipRect c{std::max(r.left, 0), std::max(r.top, 0),
                               std::min<int32_t>(r.right, static_cast<int32_t>(s.width())),
                               std::min<int32_t>(r.bottom, static_cast<int32_t>(s.height()))};
      raster_->fill(s, target_, depth_, c, keep, set);
    };
    // Turns an ARGB colour into the bit pattern of one pixel. A 16-bit format fills two of the
    // bytes and the rest stay zero.
    auto pattern = [](Format f, uint32_t word) {
      uint8_t bytes[4] = {};
      argbToPixel(f, word, bytes);
      uint32_t v = 0;
      std::memcpy(&v, bytes, static_cast<size_t>(bytesPerPixel(f)));
      return v;
    };
    if (flags & clear::kTarget) fill(*target_, 0, pattern(target_->format(), colour));
    if (depth_ && (flags & (clear::kZBuffer | clear::kStencil))) {
      const Format df = depth_->format();
      if (df == Format::D16) {
        if (flags & clear::kZBuffer) fill(*depth_, 0, depthWord(df, z, stencil));  // D16 has no stencil
      } else if ((flags & clear::kZBuffer) && (flags & clear::kStencil)) {
        fill(*depth_, 0, depthWord(df, z, stencil));
      } else {
        // Only one of depth or stencil: keep the other part of each word.
        const uint32_t keep = (flags & clear::kZBuffer) ? 0xFFu : 0xFFFFFF00u;
        fill(*depth_, keep, depthWord(df, z, stencil) & ~keep);
      }
    }
  }
  if (flags & clear::kTarget) raster_->markWritten(*target_);
  if (depth_ && (flags & (clear::kZBuffer | clear::kStencil))) raster_->markWritten(*depth_);
  return kOk;
}

// Works on a copy: the wait time and layer shadings are counted in the rasterizer and joined to
// the device's own counters here. resetStats therefore has to reset both places.
DeviceStats Device::stats() const {
  DeviceStats s = stats_;
  s.waitNanoseconds = raster_->waitNanoseconds();
  s.layerShadings = raster_->layerShadings();
  return s;
}

void Device::resetStats() {
  stats_ = {};
  raster_->resetWaitNanoseconds();
  raster_->resetLayerShadings();
}

HResult Device::ResourceManagerDiscardBytes(uint32_t) {
  raster_->discardCaches();
  return kOk;
}

HResult Device::QueueRead(const Surface& surface, QueuedRead& read, QueuedRead::Reader reader) {
  // A QueuedRead can serve one read at a time, so one whose bands are still outstanding is
  // refused, as is a locked surface.
  if (!reader || !read.done() || surface.locked()) return kInvalidCall;
  // The flag tells the rasterizer whether the surface is the current target, whose bands the draw
  // queue is split by. For another surface the read cannot be queued behind the draws.
  raster_->read(read, std::move(reader), surface, &surface == target_, depth_);
  return kOk;
}

void Device::FinishRead(QueuedRead& read) { raster_->finishRead(read); }

// The acquire load lets a caller that sees zero use what the bands wrote, provided they count down
// with release order.
bool QueuedRead::done() const { return DeviceInternals::bandsLeft(*this).load(std::memory_order_acquire) == 0; }

void Device::finishPresented() {
  FinishRead(presented_);
  // The flag is set only after a presenter's beginFrame gave a reader, so presenter_ is not null
  // here and each such frame gets one endFrame. A headless frame is just waited for.
  if (presentedPending_) {
    presentedPending_ = false;
    presenter_->endFrame();
  }
}

HResult Device::Present(const Rect* src, const Rect* dst, void* window, const void* dirty) {
  // Only a plain present of the whole back buffer is supported; a rectangle, another window or a
  // dirty region is refused.
  if (src || dst || window || dirty) return kInvalidCall;
  // presented_ is reused for every frame, so the last one must be finished before a new read
  // starts. This keeps at most one frame in flight: a queued frame normally reaches endFrame
  // during the following Present.
  finishPresented();
  ++presents_;
  // Still counted as a present and reported as a success, but nothing is read from a buffer that
  // is locked.
  if (backBuffer_->locked()) return kOk;
  // Read behind the draws only while the back buffer is the target: the
  // queue's bands are the target's.
  const bool queued = settings_.threads > 1 && target_ == backBuffer_;
  if (presenter_) {
    QueuedRead::Reader reader = presenter_->beginFrame(*backBuffer_);
    // A presenter that gives no reader takes the surface directly through present, so there is no
    // frame to end later.
    if (!reader) {
      presenter_->present(*backBuffer_);
      return kOk;
    }
    raster_->read(presented_, std::move(reader), *backBuffer_, queued, depth_);
    presentedPending_ = true;
    if (!queued) finishPresented();  // read already
  } else if (queued) {
    // Headless: nothing to copy, but the next Present waits for this frame.
    raster_->read(presented_, [](const uint8_t*, int32_t, uint32_t, uint32_t) {}, *backBuffer_, true, depth_);
  }
  return kOk;
}

// ---------------------------------------------------------------- states

HResult Device::SetRenderState(RenderState s, uint32_t value) {
  const auto i = static_cast<uint32_t>(s);
  // The value indexes state_.render, so a number outside the table must be stopped here, before it
  // is stored or recorded.
  if (i >= kRenderStateCount) return kInvalidCall;
  if (recording_) {
    // While recording, a set goes into the block only; the device keeps its value.
    for (auto& [k, old] : recording_->render) {
      // A state set twice while recording keeps one entry with the last value, so applying the
      // block writes it once.
      if (k == s) {
        old = value;
        return kOk;
      }
    }
    recording_->render.emplace_back(s, value);
    return kOk;
  }
  state_.render[i] = value;
  return kOk;
}

HResult Device::GetRenderState(RenderState s, uint32_t* value) const {
  const auto i = static_cast<uint32_t>(s);
  if (i >= kRenderStateCount || !value) return kInvalidCall;
  *value = state_.render[i];
  return kOk;
}

HResult Device::SetTextureStageState(uint32_t stage, StageState s, uint32_t value) {
  const auto i = static_cast<uint32_t>(s);
  if (stage >= kStageCount || i >= kStageStateCount) return kInvalidCall;
  if (recording_) {
    for (auto& [st, k, old] : recording_->stage) {
      // An entry is matched on stage and state together, since the same state can be recorded for
      // several stages.
      if (st == stage && k == s) {
        old = value;
        return kOk;
      }
    }
    recording_->stage.emplace_back(stage, s, value);
    return kOk;
  }
  state_.stage[stage][i] = value;
  return kOk;
}

HResult Device::GetTextureStageState(uint32_t stage, StageState s, uint32_t* value) const {
  const auto i = static_cast<uint32_t>(s);
  if (stage >= kStageCount || i >= kStageStateCount || !value) return kInvalidCall;
  *value = state_.stage[stage][i];
  return kOk;
}

void Device::bindTexture(uint32_t stage, Texture* texture) {
  // Taking the new reference before dropping the old keeps the texture alive when the one already
  // bound is bound again.
  if (texture) texture->AddRef();
  if (state_.texture[stage]) state_.texture[stage]->Release();
  state_.texture[stage] = texture;
}

HResult Device::SetTexture(uint32_t stage, Texture* texture) {
  if (stage >= kStageCount) return kInvalidCall;
  if (recording_) {
    // The block takes its own reference, and the device's current binding does not change.
    recording_->setTexture(stage, texture);
    return kOk;
  }
  bindTexture(stage, texture);
  return kOk;
}

HResult Device::SetVertexShader(uint32_t code) {
  // A code with no vertex size is refused. The format is not part of state blocks: it takes effect
  // at once, even during recording.
  if (vertexStride(code) == 0) return kInvalidCall;
  state_.vertexShader = code;
  return kOk;
}

HResult Device::BeginStateBlock() {
  if (recording_) return kInvalidCall;
  recording_ = std::make_unique<StateBlock>();
  return kOk;
}

HResult Device::EndStateBlock(uint32_t* token) {
  if (!recording_ || !token) return kInvalidCall;
  // Moving the block out leaves recording_ null, which ends the recording. The token is the
  // position plus one, so the first block is 1 and 0 never names a block.
  blocks_.push_back(std::move(recording_));
  *token = static_cast<uint32_t>(blocks_.size());
  return kOk;
}

HResult Device::CaptureStateBlock(uint32_t token) {
  // Refused while another block is being recorded. The last test catches tokens whose block was
  // deleted, as their slots stay in the list.
  if (recording_ || token == 0 || token > blocks_.size() || !blocks_[token - 1]) return kInvalidCall;
  StateBlock& b = *blocks_[token - 1];
  // Overwrites the recorded values with the device's present ones; which states the block covers
  // does not change.
  for (auto& [k, v] : b.render) v = state_.get(k);
  for (auto& [st, k, v] : b.stage) v = state_.get(st, k);
  for (auto& [st, t] : b.textures) {
    Texture* current = state_.texture[st];
    // The block may already hold this very texture, so the reference is added before the old one
    // is released.
    if (current) current->AddRef();
    if (t) t->Release();
    t = current;
  }
  return kOk;
}

HResult Device::ApplyStateBlock(uint32_t token) {
  if (recording_ || token == 0 || token > blocks_.size() || !blocks_[token - 1]) return kInvalidCall;
  const StateBlock& b = *blocks_[token - 1];
  for (const auto& [k, v] : b.render) state_.render[static_cast<uint32_t>(k)] = v;
  for (const auto& [st, k, v] : b.stage) state_.stage[st][static_cast<uint32_t>(k)] = v;
  // bindTexture takes the device's own reference, and the block keeps its own, so it can be
  // applied again.
  for (const auto& [st, t] : b.textures) bindTexture(st, t);
  return kOk;
}

HResult Device::DeleteStateBlock(uint32_t token) {
  if (recording_ || token == 0 || token > blocks_.size() || !blocks_[token - 1]) return kInvalidCall;
  // Empties the slot without erasing it, which releases the block's textures. Erasing would shift
  // the later blocks and make their tokens name the wrong ones.
  blocks_[token - 1].reset();
  return kOk;
}

// ---------------------------------------------------------------- targets

HResult Device::GetRenderTarget(Surface** surface) {
  if (!surface) return kInvalidCall;
  // The caller receives a reference of its own and has to release it; the same holds for the depth
  // surface and the back buffer.
  target_->AddRef();
  *surface = target_;
  return kOk;
}

HResult Device::GetDepthStencilSurface(Surface** surface) {
  if (!surface) return kInvalidCall;
  *surface = depth_;
  // With no depth surface attached, the caller's pointer has been set to null and there is no
  // reference to release.
  if (!depth_) return kNotAvailable;
  depth_->AddRef();
  return kOk;
}

HResult Device::GetBackBuffer(uint32_t index, Surface** surface) {
  if (!surface || index != 0) return kInvalidCall;
  backBuffer_->AddRef();
  *surface = backBuffer_;
  return kOk;
}

HResult Device::SetRenderTarget(Surface* target, Surface* depth) {
  if (!target) target = target_;  // null keeps the colour target, as the platform does
  if (!(target->usage() & usage::kRenderTarget) || !isColourTargetFormat(target->format())) return kInvalidCall;
  // Unlike a null target, a null depth detaches the current depth surface. One that is given may
  // be larger than the target but not smaller, so that every target pixel has a depth word.
  if (depth) {
    if (!isDepthFormat(depth->format()) || depth->width() < target->width() ||
        depth->height() < target->height()) {
      return kInvalidCall;
    }
  }
  // Both references are taken before the old ones go, because target may be target_ itself, as it
  // is when null was passed, and depth may be depth_.
  target->AddRef();
  if (depth) depth->AddRef();
  target_->Release();
  if (depth_) depth_->Release();
  target_ = target;
  depth_ = depth;
  return kOk;
}

HResult Device::CopyRects(Surface* src, const Rect* rects, uint32_t count, Surface* dst, const Point* points) {
  if (!src || !dst || src == dst || src->locked() || dst->locked()) return kInvalidCall;
  if (isDepthFormat(src->format()) || isDepthFormat(dst->format())) return kInvalidCall;
  if (count != 0 && !rects) return kInvalidCall;
  // No rectangles: the whole source, cut to what the destination holds.
  const Rect whole{0, 0, static_cast<int32_t>(std::min(src->width(), dst->width())),
                   static_cast<int32_t>(std::min(src->height(), dst->height()))};
  const uint32_t n = count == 0 ? 1 : count;
  // Check every rectangle before copying any, so a bad list changes nothing.
  for (uint32_t i = 0; i < n; ++i) {
    const Rect r = count == 0 ? whole : rects[i];
    // Without points a rectangle lands at its own coordinates. Points are ignored when there are
    // no rectangles.
    const Point at = (count != 0 && points) ? points[i] : Point{r.left, r.top};
    // The signs are tested before the casts to unsigned, which would turn a negative edge into a
    // large number. Empty and reversed rectangles are refused too.
    if (r.left < 0 || r.top < 0 || r.right <= r.left || r.bottom <= r.top ||
        static_cast<uint32_t>(r.right) > src->width() || static_cast<uint32_t>(r.bottom) > src->height()) {
      return kInvalidCall;
    }
    // The sum is made in 64 bits: x at 2147483600 plus a width of 100 would overflow a 32-bit int
    // and could slip past the test.
    if (at.x < 0 || at.y < 0 || static_cast<int64_t>(at.x) + (r.right - r.left) > dst->width() ||
        static_cast<int64_t>(at.y) + (r.bottom - r.top) > dst->height()) {
      return kInvalidCall;
    }
  }
  for (uint32_t i = 0; i < n; ++i) {
    const Rect r = count == 0 ? whole : rects[i];
    const Point at = (count != 0 && points) ? points[i] : Point{r.left, r.top};
    const uint32_t w = static_cast<uint32_t>(r.right - r.left);
    for (int32_t y = r.top; y < r.bottom; ++y) {
      // Keeps the row's distance from the top of the rectangle: with top 10 and a destination y of
      // 50, source row 12 goes to row 52.
      const uint32_t dy = static_cast<uint32_t>(at.y + (y - r.top));
      // Equal formats copy a whole row of bytes at once. Otherwise each pixel goes through ARGB,
      // which does the conversion.
      if (src->format() == dst->format()) {
        const int bpp = bytesPerPixel(src->format());
        std::memcpy(dst->row(dy) + static_cast<size_t>(at.x) * bpp,
                    src->row(static_cast<uint32_t>(y)) + static_cast<size_t>(r.left) * bpp, static_cast<size_t>(w) * bpp);
      } else {
        for (uint32_t x = 0; x < w; ++x) {
          dst->writeArgb(static_cast<uint32_t>(at.x) + x, dy,
                         src->readArgb(static_cast<uint32_t>(r.left) + x, static_cast<uint32_t>(y)));
        }
      }
    }
  }
  dst->markWritten();
  return kOk;
}

// ---------------------------------------------------------------- resources

HResult Device::CreateImageSurface(uint32_t width, uint32_t height, Format format, Surface** surface) {
  if (!surface) return kInvalidCall;
  *surface = nullptr;
  // Depth formats are left to CreateDepthStencilSurface, which in turn accepts nothing else.
  if (isDepthFormat(format)) return kInvalidCall;
  *surface = Surface::create(width, height, format, 0, Pool::SystemMem);
  return *surface ? kOk : kInvalidCall;
}

HResult Device::CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format, uint32_t multisample,
                                          Surface** surface) {
  if (!surface) return kInvalidCall;
  *surface = nullptr;
  if (!isDepthFormat(format) || multisample != 0) return kInvalidCall;
  *surface = Surface::create(width, height, format, usage::kDepthStencil, Pool::Default);
  return *surface ? kOk : kInvalidCall;
}

HResult Device::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t use, Format format,
                              Pool pool, Texture** texture) {
  if (!texture) return kInvalidCall;
  *texture = nullptr;
  if (width > settings_.caps.maxTextureWidth || height > settings_.caps.maxTextureHeight) return kInvalidCall;
  if (use & usage::kRenderTarget) {
    // Tested before pool and format, so with this setting on, every render target texture within
    // the size limits is reported as not available.
    if (settings_.failRenderTargetTextures) return kNotAvailable;
    if (pool != Pool::Default || !isColourTargetFormat(format)) return kInvalidCall;
  }
  *texture = Texture::create(width, height, levels, use, format, pool);
  return *texture ? kOk : kInvalidCall;
}

HResult Device::CreateVertexBuffer(uint32_t length, uint32_t use, uint32_t code, Pool pool,
                                   VertexBuffer** buffer) {
  if (!buffer) return kInvalidCall;
  *buffer = VertexBuffer::create(length, use, code, pool);
  return *buffer ? kOk : kInvalidCall;
}

// ---------------------------------------------------------------- drawing

HResult Device::SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t stride) {
  // The device has a single vertex stream. The stride is stored unchecked and compared with the
  // vertex size when something is drawn.
  if (stream != 0) return kInvalidCall;
  if (buffer) buffer->AddRef();
  if (state_.stream) state_.stream->Release();
  state_.stream = buffer;
  state_.streamStride = stride;
  return kOk;
}

HResult Device::DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) {
  const uint32_t stride = vertexStride(state_.vertexShader);
  VertexBuffer* vb = state_.stream;
  // The stream's stride may exceed the vertex size (fields are read at their offsets).
  if (!vb || stride == 0 || state_.streamStride < stride || vb->locked()) return kInvalidCall;
  // 64 bits wide so that the vertex count cannot wrap: 1431655766 triangles need 4294967298
  // vertices, which would be 2 in 32 bits and pass the range check.
  uint64_t perPrimitive = 0;
  switch (type) {
    case PrimitiveType::PointList: perPrimitive = 1; break;
    case PrimitiveType::LineList: perPrimitive = 2; break;
    case PrimitiveType::TriangleList: perPrimitive = 3; break;
    default: return kInvalidCall;
  }
  const uint64_t vertexCount = perPrimitive * primitiveCount;
  // The last vertex needs only its own size, not a full stream stride. With 100 bytes, a vertex of
  // 20 and a stride of 32, (100 - 20) / 32 + 1 gives 3 vertices, at 0, 32 and 64. The length test
  // prevents unsigned wrap, and the stride cannot be zero after the check above.
  const uint64_t available =
      vb->length() < stride ? 0 : (vb->length() - stride) / state_.streamStride + 1;
  // The start is tested first so that the subtraction cannot wrap. With 5 vertices and a start of
  // 3, two remain: enough for one line, not for a triangle.
  if (startVertex > available || vertexCount > available - startVertex) return kInvalidCall;
  // Placed after the checks, so an empty draw with a bad start still fails, while a valid one does
  // nothing and is not counted.
  if (primitiveCount == 0) return kOk;
  DrawCall call;
  // The call carries pointers to the device's own state, surfaces and vertex data, and takes no
  // reference on them here.
  call.state = &state_;
  call.target = target_;
  call.depth = depth_;
  call.type = type;
  call.vertices = vb->data() + static_cast<size_t>(startVertex) * state_.streamStride;
  call.stride = state_.streamStride;
  call.fvf = state_.vertexShader;
  call.primitiveCount = primitiveCount;
  // Started once the call is known to be valid, so refused draws add neither time nor counts; it
  // runs until the function returns.
  const StatTimer timer(stats_.drawNanoseconds, *raster_);
  ++stats_.draws;
  stats_.primitives += primitiveCount;
  raster_->draw(call);
  return kOk;
}

}  // namespace gfx
