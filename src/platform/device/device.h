// The graphics device: a software stand-in for the Direct3D 8 device the show
// was written for. It offers the operations the player calls, with the same
// names, arguments and HResult-style results, and keeps every pixel in memory
// in the surface's own format so locks see the real layout and pitch.
//
// Objects are reference counted like the original: everything handed out
// through an out-pointer carries one reference that the caller gives back
// with Release(). Resources stay valid while referenced; a texture's level
// surfaces share their texture's count.
//
// Only pre-transformed vertices are drawn (see fvf:: in device_types.h).
// Drawing follows the original's rasterization rules; see raster_local.h.
// With more than one thread (DeviceSettings::threads) draws and clears are
// queued and may still be running when their call returns: whatever reads
// or writes a surface's pixels (locks, copies, data(), row()) waits for the
// queued work on it first. Present queues the frame's read behind its draws
// and returns once the frame before is read: frames in flight.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/device/device_types.h"

namespace gfx {

class Surface;
class Presenter;

class RefCounted {
 public:
  RefCounted(const RefCounted&) = delete;
  RefCounted& operator=(const RefCounted&) = delete;
  // Returns the new count.
  virtual uint32_t AddRef();
  // Deletes the object when the count reaches 0; returns the new count.
  virtual uint32_t Release();

 protected:
  RefCounted() = default;
  virtual ~RefCounted() = default;

 private:
  friend struct DeviceInternals;
  uint32_t refs_ = 1;  // changed only by atomic operations (device_local.h)
};

class Texture;
class PendingWork;
struct DeviceInternals;

// A rectangle of pixels: image surface, render target, depth buffer or one
// level of a texture.
class Surface : public RefCounted {
 public:
  // Level surfaces forward their count to the texture that holds them.
  uint32_t AddRef() override;
  uint32_t Release() override;

  HResult GetDesc(SurfaceDesc* desc) const;
  // rect null locks the whole surface. Fails when already locked.
  HResult LockRect(LockedRect* locked, const Rect* rect, uint32_t flags);
  HResult UnlockRect();

  // Direct access for the device and its callers in this layer.
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  Format format() const { return format_; }
  uint32_t usage() const { return usage_; }
  Pool pool() const { return pool_; }
  int32_t pitch() const { return pitch_; }
  // Writers through data() or row() call markWritten() when done. Reading
  // waits for draws queued into the surface, writing also for those that
  // read it.
  uint8_t* data() {
    settleForWrite();
    return pixels_.data();
  }
  const uint8_t* data() const {
    settleForRead();
    return pixels_.data();
  }
  uint8_t* row(uint32_t y) {
    settleForWrite();
    return pixels_.data() + static_cast<size_t>(y) * pitch_;
  }
  const uint8_t* row(uint32_t y) const {
    settleForRead();
    return pixels_.data() + static_cast<size_t>(y) * pitch_;
  }
  bool locked() const { return locked_; }
  // Changes whenever the pixels may have changed (lock, draw, clear, copy,
  // writeArgb); unique across all surfaces of the process, so caches can key
  // on it. Not thread-safe: ask from the thread that draws.
  uint64_t contentStamp() const;
  void markWritten() { dirty_ = true; }

  // Reads pixel (x, y) expanded to A8R8G8B8 (formats without alpha read 0xFF).
  uint32_t readArgb(uint32_t x, uint32_t y) const;
  // Writes pixel (x, y) from A8R8G8B8, converting to the surface's format.
  void writeArgb(uint32_t x, uint32_t y, uint32_t argb);

  // Makes a free-standing surface; null when the size or format is unusable.
  static Surface* create(uint32_t width, uint32_t height, Format format, uint32_t usage, Pool pool);


 private:
  friend class Texture;
  friend struct DeviceInternals;  // the drawing queue (device_local.h)
  Surface(uint32_t width, uint32_t height, Format format, uint32_t usage, Pool pool);
  ~Surface() override { settleForWrite(); }

  // Queued work that writes the pixels (for writing: or reads them) is settled first.
  void settleForRead() const;
  void settleForWrite() const;

  uint32_t width_, height_;
  Format format_;
  uint32_t usage_;
  Pool pool_;
  int32_t pitch_;
  bool locked_ = false;
  mutable uint64_t stamp_ = 0;
  mutable bool dirty_ = true;
  Texture* container_ = nullptr;  // set for texture levels
  // The queue whose work writes (or reads) the pixels; null when none.
  // Reached only by atomic operations (device_local.h).
  mutable PendingWork* pendingWrites_ = nullptr;
  mutable PendingWork* pendingReads_ = nullptr;
  std::vector<uint8_t> pixels_;
};

class Texture : public RefCounted {
 public:
  uint32_t GetLevelCount() const { return static_cast<uint32_t>(levels_.size()); }
  HResult GetLevelDesc(uint32_t level, SurfaceDesc* desc) const;
  // The level's surface, with a reference the caller releases.
  HResult GetSurfaceLevel(uint32_t level, Surface** surface);
  HResult LockRect(uint32_t level, LockedRect* locked, const Rect* rect, uint32_t flags);
  HResult UnlockRect(uint32_t level);

  uint32_t usage() const { return usage_; }
  Format format() const { return format_; }
  Pool pool() const { return pool_; }
  // Level 0; the only level the sampler reads.
  Surface& top() { return *levels_[0]; }
  const Surface& top() const { return *levels_[0]; }
  Surface* level(uint32_t i) { return i < levels_.size() ? levels_[i] : nullptr; }

  // levels 0 asks for the full chain down to 1 x 1. Null when unusable.
  static Texture* create(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format,
                         Pool pool);

 private:
  Texture(uint32_t usage, Format format, Pool pool) : usage_(usage), format_(format), pool_(pool) {}
  ~Texture() override;

  uint32_t usage_;
  Format format_;
  Pool pool_;
  std::vector<Surface*> levels_;
};

class VertexBuffer : public RefCounted {
 public:
  // size 0 locks from offset to the end. Fails when already locked or out of range.
  HResult Lock(uint32_t offset, uint32_t size, uint8_t** data, uint32_t flags);
  HResult Unlock();

  uint32_t length() const { return static_cast<uint32_t>(bytes_.size()); }
  uint32_t usage() const { return usage_; }
  uint32_t fvf() const { return fvf_; }
  bool locked() const { return locked_; }
  const uint8_t* data() const { return bytes_.data(); }

  static VertexBuffer* create(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool);

 private:
  // Every buffer lives in system memory, so the pool asked for is not kept.
  VertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf)
      : bytes_(length), usage_(usage), fvf_(fvf) {}
  ~VertexBuffer() override = default;

  std::vector<uint8_t> bytes_;
  uint32_t usage_;
  uint32_t fvf_;
  bool locked_ = false;
};

// The present parameters of device creation; zeroed fields are defaults.
struct PresentParameters {
  uint32_t backBufferWidth = 0;  // 0: the window's drawing-area size
  uint32_t backBufferHeight = 0;
  Format backBufferFormat = Format::Unknown;
  uint32_t backBufferCount = 0;
  bool windowed = true;
  bool enableAutoDepthStencil = false;
  Format autoDepthStencilFormat = Format::Unknown;
  bool lockableBackBuffer = false;
};

// Settings of the software device that stand for the machine it runs on.
// Tests change them to reach paths a real card would take.
struct DeviceSettings {
  DisplayMode displayMode{640, 480, 60, Format::X8R8G8B8};  // the adapter's current mode
  bool depth24Supported = true;              // answer of CheckDeviceFormat for D24S8
  Caps caps{};
  uint32_t availableTextureMem = 256u << 20;  // bytes reported by GetAvailableTextureMem
  bool failRenderTargetTextures = false;     // CreateTexture with kRenderTarget fails
  bool failDeviceCreation = false;           // CreateDevice fails
  int threads = 1;                           // rasterizer threads, the caller's included; every count draws alike
  int threadRows = 16;                       // rows of a band; each free thread takes the next band
  uint32_t threadMinPixels = 16384;          // smaller draws (bounding boxes summed) are one unit, not one per band
};

class Device;

// The SDK version the show passes to the factory, which refuses any other.
inline constexpr uint32_t kSdkVersion = 120;

// The device factory, created with kSdkVersion.
class Graphics : public RefCounted {
 public:
  static Graphics* Create(uint32_t sdkVersion, const DeviceSettings& settings = {});

  HResult GetAdapterDisplayMode(uint32_t adapter, DisplayMode* mode) const;
  // Succeeds when checkFormat can be used as usage on the adapter.
  HResult CheckDeviceFormat(uint32_t adapter, Format adapterFormat, uint32_t usage, ResourceType type,
                            Format checkFormat) const;
  // presenter is the window (null: headless). windowSize is the drawing area
  // used when the back-buffer size is 0.
  HResult CreateDevice(uint32_t adapter, Presenter* presenter, uint32_t windowWidth, uint32_t windowHeight,
                       const PresentParameters& params, Device** device);

  const DeviceSettings& settings() const { return settings_; }

 private:
  explicit Graphics(const DeviceSettings& s) : settings_(s) {}
  ~Graphics() override = default;
  DeviceSettings settings_;
};

// Every render and texture-stage state, and what is bound. One comparable
// record; the rasterizer derives its per-draw choices from it.
struct DeviceState {
  std::array<uint32_t, kRenderStateCount> render{};
  std::array<std::array<uint32_t, kStageStateCount>, kStageCount> stage{};
  std::array<Texture*, kStageCount> texture{};
  VertexBuffer* stream = nullptr;
  uint32_t streamStride = 0;
  uint32_t vertexShader = 0;  // the FVF code

  uint32_t get(RenderState s) const { return render[static_cast<uint32_t>(s)]; }
  uint32_t get(uint32_t st, StageState s) const { return stage[st][static_cast<uint32_t>(s)]; }
};

// Rows of a surface read behind the queued draws (Device::QueueRead): the
// caller owns it and keeps it, and whatever its reader writes, until done.
class QueuedRead {
 public:
  // Reader gets the surface's first row, its pitch and rows [y0, y1) to read.
  using Reader = std::function<void(const uint8_t* pixels, int32_t pitch, uint32_t y0, uint32_t y1)>;

  QueuedRead() = default;
  QueuedRead(const QueuedRead&) = delete;
  QueuedRead& operator=(const QueuedRead&) = delete;

  // Whether every band has been read (and nothing is queued).
  bool done() const;

 private:
  friend struct DeviceInternals;
  Reader reader_;
  mutable int left_ = 0;  // bands still to read; changed only by atomic operations (device_local.h)
};

// Where presented frames go: the window layer implements it; a device made
// without one (headless) keeps frames in its back buffer only.
class Presenter {
 public:
  virtual ~Presenter() = default;
  // Called by Device::Present with the back buffer; must not keep the reference.
  virtual void present(const Surface& backBuffer) = 0;
  // Frames in flight, for a presenter with memory of its own to show from:
  // the reader returned here is queued over the back buffer's rows behind
  // the frame's draws (as by Device::QueueRead), and endFrame() follows once
  // every row is read, at the next Present (at once without threads), so the
  // next frame's scene work runs while the threads finish this one. The
  // reader's memory must stay until then. An empty reader: present() now.
  virtual QueuedRead::Reader beginFrame(const Surface& backBuffer) {
    (void)backBuffer;
    return {};
  }
  virtual void endFrame() {}
};

// Where a device's time went, for benchmarks: summed since creation or the
// last reset. Wall time measured around the calls, on the calling thread.
struct DeviceStats {
  uint64_t drawNanoseconds = 0;   // inside DrawPrimitive
  uint64_t clearNanoseconds = 0;  // inside Clear
  uint64_t waitNanoseconds = 0;   // waiting for (and helping with) queued draws elsewhere
  uint64_t draws = 0;
  uint64_t primitives = 0;
  uint64_t layerShadings = 0;  // picture layers shaded anew into kept colours (raster_cache.h)
};

class Rasterizer;

class Device : public RefCounted {
 public:
  // Queries.
  HResult GetDisplayMode(DisplayMode* mode) const;
  HResult GetDeviceCaps(Caps* caps) const;
  uint32_t GetAvailableTextureMem() const;

  // Frame.
  HResult BeginScene();
  HResult EndScene();
  // rects are ignored when count is 0 (whole viewport). colour is ARGB.
  HResult Clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t colour, float z, uint32_t stencil);
  // All arguments must be null, as the show passes them. The back buffer
  // keeps the frame presented. With threads the frame is read behind its
  // draws and Present returns once the frame before it is read and shown
  // (Presenter::beginFrame), headless too, so the device runs one frame
  // ahead of what is shown.
  HResult Present(const Rect* src, const Rect* dst, void* window, const void* dirty);

  // States. Values outside a state's range are stored and ignored by drawing.
  HResult SetRenderState(RenderState state, uint32_t value);
  HResult GetRenderState(RenderState state, uint32_t* value) const;
  HResult SetTextureStageState(uint32_t stage, StageState state, uint32_t value);
  HResult GetTextureStageState(uint32_t stage, StageState state, uint32_t* value) const;
  HResult SetTexture(uint32_t stage, Texture* texture);
  HResult SetVertexShader(uint32_t fvf);

  // State blocks: BeginStateBlock records every state set until EndStateBlock.
  HResult BeginStateBlock();
  HResult EndStateBlock(uint32_t* token);
  HResult CaptureStateBlock(uint32_t token);
  HResult ApplyStateBlock(uint32_t token);
  HResult DeleteStateBlock(uint32_t token);

  // Targets.
  HResult GetRenderTarget(Surface** surface);
  HResult GetDepthStencilSurface(Surface** surface);
  // depth may be null (no depth buffer).
  HResult SetRenderTarget(Surface* target, Surface* depth);
  HResult GetBackBuffer(uint32_t index, Surface** surface);
  // rects null with count 0 copies the whole source to (0, 0); points null
  // puts each rectangle at its own position.
  HResult CopyRects(Surface* src, const Rect* rects, uint32_t count, Surface* dst, const Point* points);
  // Reads the surface's rows after the draws queued so far: when it is the
  // render target, band by band on the drawing threads, returning at once
  // (with no threads or another surface, once read), so a finished frame
  // can be read while the next one is drawn. Bands are an even number of
  // rows apart. The reader runs on any thread, bands at once, and must not
  // call the device. read must not be queued.
  HResult QueueRead(const Surface& surface, QueuedRead& read, QueuedRead::Reader reader);
  // Returns once read is done, drawing queued work meanwhile.
  void FinishRead(QueuedRead& read);

  // Resources.
  HResult CreateImageSurface(uint32_t width, uint32_t height, Format format, Surface** surface);
  HResult CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format, uint32_t multisample,
                                    Surface** surface);
  HResult CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format,
                        Pool pool, Texture** texture);
  HResult CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool, VertexBuffer** buffer);

  // Drawing.
  HResult SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t stride);
  HResult DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount);

  // For the layer and its tests.
  const DeviceState& state() const { return state_; }
  const DeviceSettings& settings() const { return settings_; }
  Surface& backBuffer() { return *backBuffer_; }
  Surface* renderTarget() { return target_; }
  Surface* depthStencil() { return depth_; }
  uint64_t presentCount() const { return presents_; }
  DeviceStats stats() const;
  void resetStats();
  // Gives back the memory the device keeps to draw faster (copies and maps
  // of textures, shaded picture colours), entries of textures gone included;
  // what later draws need is made again, to the same pixels. `bytes` is
  // ignored: everything goes.
  HResult ResourceManagerDiscardBytes(uint32_t bytes);

 private:
  friend class Graphics;
  friend struct DeviceInternals;
  Device(const DeviceSettings& settings, Presenter* presenter, Surface* backBuffer, Surface* depth);
  ~Device() override;

  struct StateBlock;
  void bindTexture(uint32_t stage, Texture* texture);
  // Waits for the frame in flight and hands it to the presenter.
  void finishPresented();

  DeviceSettings settings_;
  Presenter* presenter_;
  Surface* backBuffer_;
  Surface* autoDepth_;
  Surface* target_;  // holds a reference
  Surface* depth_;   // holds a reference; may be null
  DeviceState state_;
  bool inScene_ = false;
  uint64_t presents_ = 0;
  DeviceStats stats_;
  QueuedRead presented_;          // the rows of the frame in flight
  bool presentedPending_ = false;  // its presenter's endFrame() is due

  std::vector<std::unique_ptr<StateBlock>> blocks_;  // token = index + 1
  std::unique_ptr<StateBlock> recording_;

  std::unique_ptr<Rasterizer> raster_;
};

}  // namespace gfx
