// The small headless device that the whole-show targets build their shows
// on, made once a run: creating a device per input would cost more than most
// inputs.
#pragma once

#include <memory>

#include "output/frame_context.h"
#include "output/vertex_batch.h"
#include "platform/audio/audio.h"
#include "shell/device_setup.h"

namespace fuzzing {

struct ShowDevice {
  static constexpr int kWidth = 64, kHeight = 48;  // back-buffer pixels

  ShowDevice() {
    sp::DeviceRequest r;
    r.screenWidth = kWidth;
    r.screenHeight = kHeight;
    r.fullScreen = false;
    r.settings.displayMode = {kWidth, kHeight, 60, gfx::Format::X8R8G8B8};
    sp::createDevice(r, nullptr, ctx, triangles, lines);
    sound = audio::create(audio::Output::Headless).system;
  }

  // Deterministic: no real-time clock.
  sp::FrameContext frame() { return {ctx.device, &triangles, &lines, kWidth, kHeight, nullptr}; }

  sp::DeviceContext ctx;
  sp::VertexBatch triangles, lines;
  std::unique_ptr<audio::System> sound;
};

}  // namespace fuzzing
