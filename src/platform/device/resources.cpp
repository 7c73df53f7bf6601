// Surfaces, textures and vertex buffers of the software device.
#include <algorithm>
#include <cstring>
#include <new>

#include "platform/device/device.h"
#include "platform/device/device_local.h"
#include "platform/device/pixel_format.h"

namespace gfx {

// Zero marks a format without storage; the create functions use it to turn such a format away.
int bytesPerPixel(Format f) {
  switch (f) {
    case Format::A8R8G8B8:
    case Format::X8R8G8B8:
    case Format::D24S8:
      return 4;
    case Format::R5G6B5:
    case Format::X1R5G5B5:
    case Format::A1R5G5B5:
    case Format::A4R4G4B4:
    case Format::D16:
      return 2;
    case Format::Unknown:
      break;
  }
  return 0;
}

bool isDepthFormat(Format f) { return f == Format::D24S8 || f == Format::D16; }

// Only the two vertex layouts listed have a stride; any other code gives 0.
uint32_t vertexStride(uint32_t code) {
  if (code == fvf::kScreenVertex) return 32;
  if (code == fvf::kTextVertex) return 28;
  return 0;
}

uint32_t RefCounted::AddRef() { return ++DeviceInternals::refs(*this); }

// The count is copied before the delete, so the return does not touch the freed object.
uint32_t RefCounted::Release() {
  const uint32_t left = --DeviceInternals::refs(*this);
  if (left == 0) delete this;
  return left;
}

// ---------------------------------------------------------------- Surface

Surface::Surface(uint32_t width, uint32_t height, Format format, uint32_t usage, Pool pool)
    : width_(width),
      height_(height),
      format_(format),
      usage_(usage),
      pool_(pool),
      pitch_(static_cast<int32_t>(width * static_cast<uint32_t>(bytesPerPixel(format)))),
      pixels_(static_cast<size_t>(pitch_) * height) {}

namespace {
// One counter serves all surfaces, so two of them never draw the same new stamp. The first one
// handed out is 1.
std::atomic<uint64_t> gStamp{0};
}  // namespace

// A new stamp is drawn only when asked for after a change, so many writes between two calls cost
// one stamp. While dirty_ is clear the same stamp comes back.
uint64_t Surface::contentStamp() const {
  if (dirty_) {
    stamp_ = ++gStamp;
    dirty_ = false;
  }
  return stamp_;
}

// Returns null for an empty or oversized side, a format without storage, or a failed allocation.
Surface* Surface::create(uint32_t width, uint32_t height, Format format, uint32_t usage, Pool pool) {
  if (width == 0 || height == 0 || width > kMaxSurfaceSide || height > kMaxSurfaceSide) return nullptr;
  if (bytesPerPixel(format) == 0) return nullptr;
  try {
    return new Surface(width, height, format, usage, pool);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void Surface::settleForRead() const {
  if (PendingWork* w = DeviceInternals::pendingWrites(*this)) w->settle();
}

// A reader only needs pending writes settled; a writer must also settle pending reads, which would
// otherwise find the new pixels.
void Surface::settleForWrite() const {
  settleForRead();
  if (PendingWork* r = DeviceInternals::pendingReads(*this)) r->settle();
}

// A texture's level has no count of its own towards callers: references go to the texture, so
// holding one level keeps the whole texture alive.
uint32_t Surface::AddRef() { return container_ ? container_->AddRef() : RefCounted::AddRef(); }

uint32_t Surface::Release() { return container_ ? container_->Release() : RefCounted::Release(); }

HResult Surface::GetDesc(SurfaceDesc* desc) const {
  if (!desc) return kInvalidCall;
  desc->format = format_;
  desc->type = ResourceType::Surface;
  desc->usage = usage_;
  desc->pool = pool_;
  desc->size = static_cast<uint32_t>(pixels_.size());
  desc->width = width_;
  desc->height = height_;
  return kOk;
}

// Only one lock may be held at a time. Pending work is settled before the caller gets the pointer,
// because it may both read and write through it.
HResult Surface::LockRect(LockedRect* out, const Rect* rect, uint32_t /*flags*/) {
  if (!out || locked_) return kInvalidCall;
  settleForWrite();
  size_t offset = 0;
  if (rect) {
    // Right and bottom are exclusive and the rectangle must not be empty. The signed tests come
    // first, so the casts to unsigned only see positive values.
    if (rect->left < 0 || rect->top < 0 || rect->right <= rect->left || rect->bottom <= rect->top ||
        static_cast<uint32_t>(rect->right) > width_ || static_cast<uint32_t>(rect->bottom) > height_) {
      return kInvalidCall;
    }
    // On a 64-pixel-wide A8R8G8B8 surface the pitch is 256, so left 3, top 2 starts at 2 * 256 + 3
    // * 4 = 524. The caller still steps rows by the full pitch.
    offset = static_cast<size_t>(rect->top) * pitch_ + static_cast<size_t>(rect->left) * bytesPerPixel(format_);
  }
  out->pitch = pitch_;
  out->bits = pixels_.data() + offset;
  locked_ = true;
  markWritten();
  return kOk;
}

HResult Surface::UnlockRect() {
  if (!locked_) return kInvalidCall;
  locked_ = false;
  // Marked again because the caller may have written since the lock; a stamp taken while locked
  // must not stand for the final pixels.
  markWritten();
  return kOk;
}

// The caller keeps x inside the row; the offset is computed without a check.
uint32_t Surface::readArgb(uint32_t x, uint32_t y) const {
  const uint8_t* p = row(y) + static_cast<size_t>(x) * bytesPerPixel(format_);
  return pixelToArgb(format_, p);
}

void Surface::writeArgb(uint32_t x, uint32_t y, uint32_t argb) {
  uint8_t* p = row(y) + static_cast<size_t>(x) * bytesPerPixel(format_);
  argbToPixel(format_, argb, p);
  markWritten();
}

// ---------------------------------------------------------------- Texture

Texture* Texture::create(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format,
                         Pool pool) {
  if (width == 0 || height == 0 || width > kMaxSurfaceSide || height > kMaxSurfaceSide) return nullptr;
  if (bytesPerPixel(format) == 0 || isDepthFormat(format)) return nullptr;
  uint32_t full = 1;
  // Counts the levels down to 1 x 1, the shorter side staying at 1: 256 x 64 gives 9.
  for (uint32_t w = width, h = height; w > 1 || h > 1; w = std::max(1u, w / 2), h = std::max(1u, h / 2)) ++full;
  // Zero asks for the full chain, and a larger request is cut to it.
  if (levels == 0 || levels > full) levels = full;

  auto* t = new (std::nothrow) Texture(usage, format, pool);
  if (!t) return nullptr;
  uint32_t w = width, h = height;
  for (uint32_t i = 0; i < levels; ++i) {
    Surface* s = nullptr;
    try {
      s = new Surface(w, h, format, usage, pool);
    } catch (const std::bad_alloc&) {
      // Dropping the half-built texture runs its destructor, which releases the levels already
      // pushed.
      t->Release();
      return nullptr;
    }
    // From here AddRef and Release on the level go to the texture; the level's own count is the
    // texture's hold on it.
    s->container_ = t;
    t->levels_.push_back(s);
    w = std::max(1u, w / 2);
    h = std::max(1u, h / 2);
  }
  return t;
}

Texture::~Texture() {
  for (Surface* s : levels_) {
    // The link is cleared and the base Release called by name, so this drops the level's own count
    // and not that of the texture being destroyed.
    s->container_ = nullptr;
    s->RefCounted::Release();
  }
}

HResult Texture::GetLevelDesc(uint32_t level, SurfaceDesc* desc) const {
  if (level >= levels_.size()) return kInvalidCall;
  return levels_[level]->GetDesc(desc);
}

HResult Texture::GetSurfaceLevel(uint32_t level, Surface** surface) {
  if (!surface || level >= levels_.size()) return kInvalidCall;
  // The reference is taken on the texture, the same count that the surface's Release gives back.
  AddRef();
  *surface = levels_[level];
  return kOk;
}

HResult Texture::LockRect(uint32_t level, LockedRect* locked, const Rect* rect, uint32_t flags) {
  if (level >= levels_.size()) return kInvalidCall;
  return levels_[level]->LockRect(locked, rect, flags);
}

HResult Texture::UnlockRect(uint32_t level) {
  if (level >= levels_.size()) return kInvalidCall;
  return levels_[level]->UnlockRect();
}

// ---------------------------------------------------------------- VertexBuffer

VertexBuffer* VertexBuffer::create(uint32_t length, uint32_t usage, uint32_t code, Pool) {
  // The show's largest buffer holds 12000 vertices; anything near 256 MiB is a fault.
  if (length == 0 || length > (256u << 20)) return nullptr;
  try {
    return new VertexBuffer(length, usage, code);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

HResult VertexBuffer::Lock(uint32_t offset, uint32_t size, uint8_t** data, uint32_t /*flags*/) {
  if (!data || locked_) return kInvalidCall;
  // The size is compared with what is left after offset, because offset + size could wrap in 32
  // bits. In a buffer of 160 bytes, offset 100 allows sizes up to 60. Size 0 passes at any offset
  // up to the end.
  if (offset > bytes_.size() || (size != 0 && size > bytes_.size() - offset)) return kInvalidCall;
  *data = bytes_.data() + offset;
  locked_ = true;
  return kOk;
}

HResult VertexBuffer::Unlock() {
  if (!locked_) return kInvalidCall;
  locked_ = false;
  return kOk;
}

}  // namespace gfx
