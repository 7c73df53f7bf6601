// What a frame is drawn with: the device, the two vertex batches and the
// back buffer's size, lent by the shell to the function that draws, and the
// real-time clock. Nothing stores it: the runner passes it down with the time.
#pragma once

#include <cstdint>

namespace gfx {
class Device;
}

namespace sp {

class VertexBatch;

struct FrameContext {
  gfx::Device* device = nullptr;
  VertexBatch* triangles = nullptr;  // every triangle: scenes, pictures, text, fades
  VertexBatch* lines = nullptr;      // the outline transparent list's outlines
  int32_t screenWidth = 0;           // back-buffer pixels
  int32_t screenHeight = 0;
  // Real milliseconds, for flare fades and the music switch's own duration;
  // null in deterministic runs, where the show time stands in (50 ms a tick).
  uint32_t (*milliseconds)() = nullptr;
};

}  // namespace sp
