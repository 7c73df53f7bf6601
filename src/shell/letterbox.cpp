/*
 * Gives the picture as the output shows it, by copying the back buffer unscaled into a surface of
 * the output's size. When the sizes already match, the back buffer itself is returned. Otherwise
 * the surface belongs to the Letterbox and the next call may overwrite or replace it, so callers
 * must not release or keep it.
 */
#include "shell/letterbox.h"

#include <cstring>

namespace sp {

Letterbox::Letterbox(uint32_t outputWidth, uint32_t outputHeight, bool stretch)
    : outputWidth_(outputWidth),
      outputHeight_(outputHeight),
      place_(stretch ? Placement{0, 0, outputWidth, outputHeight} : fitShape(4, 3, outputWidth, outputHeight)) {}

Letterbox::~Letterbox() {
  if (framed_) framed_->Release();
}

const gfx::Surface* Letterbox::frame(const gfx::Surface& back) {
  if (back.width() == outputWidth_ && back.height() == outputHeight_) return &back;
  if (framed_ && framed_->format() != back.format()) {
    framed_->Release();
    framed_ = nullptr;
  }
  // The bars are never written: they stay as the surface was made, black.
  if (!framed_) framed_ = gfx::Surface::create(outputWidth_, outputHeight_, back.format(), 0, gfx::Pool::SystemMem);
  // A back buffer larger than its place would be copied over the bars or past the surface's end.
  if (!framed_ || back.width() > place_.width || back.height() > place_.height) return nullptr;
  const auto bytesPerPixel = static_cast<size_t>(gfx::bytesPerPixel(back.format()));
  const uint8_t* from = back.data();
  uint8_t* to = framed_->data() + place_.y * static_cast<size_t>(framed_->pitch()) + place_.x * bytesPerPixel;
  // Copied row by row because the two surfaces can have different pitches.
  for (uint32_t y = 0; y < back.height(); ++y)
    std::memcpy(to + y * static_cast<size_t>(framed_->pitch()), from + y * static_cast<size_t>(back.pitch()),
                back.width() * bytesPerPixel);
  framed_->markWritten();
  return framed_;
}

}  // namespace sp
