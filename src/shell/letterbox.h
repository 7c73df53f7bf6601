// The show's picture inside the output size the command line asked for. The
// projection and the text widths assume a 4:3 screen, so unless stretched the
// show draws at the largest 4:3 size that fits and every output (window,
// shots, recording) shows it between black bars at the asked size.
#pragma once

#include <cstdint>

#include "common/placement.h"
#include "platform/device/device.h"

namespace sp {

class Letterbox {
 public:
  // outputWidth, outputHeight: pixels, at least 1. stretch: the show fills
  // the whole output (no bars, the picture's shape follows the output's).
  Letterbox(uint32_t outputWidth, uint32_t outputHeight, bool stretch);
  ~Letterbox();
  Letterbox(const Letterbox&) = delete;
  Letterbox& operator=(const Letterbox&) = delete;

  // The size the show draws at: its back buffer.
  uint32_t showWidth() const { return place_.width; }
  uint32_t showHeight() const { return place_.height; }
  // Where that picture sits in the output.
  const Placement& placement() const { return place_; }
  bool fillsOutput() const { return place_.width == outputWidth_ && place_.height == outputHeight_; }

  // The frame as the output shows it: `back` itself when it fills the
  // output, else a copy of it between black bars in a surface of the
  // output's size and back's format, valid until the next call. Waits for
  // the draws queued on back. Null when that surface cannot be made.
  const gfx::Surface* frame(const gfx::Surface& back);

 private:
  uint32_t outputWidth_, outputHeight_;
  Placement place_;
  gfx::Surface* framed_ = nullptr;  // one reference, made at the first frame
};

}  // namespace sp
