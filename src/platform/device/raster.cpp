// Rasterizer of the software device: filled in by the drawing work.
#include "platform/device/raster_local.h"

namespace gfx {

struct Rasterizer::Impl {};

Rasterizer::Rasterizer(const DeviceSettings&) : impl_(new Impl) {}
Rasterizer::~Rasterizer() { delete impl_; }
void Rasterizer::draw(const DrawCall&) {}

}  // namespace gfx
