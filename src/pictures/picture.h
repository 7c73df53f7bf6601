// A named texture with the state needed to draw it as a screen layer.
//
// Loads go through the texture loader (platform/image) with the arguments
// the show fixes per kind of load; the choice between full quality and
// 256 x 256 16-bit textures is made at every load from the device's free
// texture memory. Layer drawing turns screen fractions into a quad of
// pixels of the frame's screen (`corners`) and sends it through the clipper
// into the frame's triangle batch.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/load_result.h"
#include "output/frame_context.h"
#include "output/vertex_batch.h"
#include "platform/device/device.h"

namespace sp {

class PicturePrefetch;

// Free texture memory (bytes) above which loads use full quality.
inline constexpr uint32_t kFullQualityTextureMem = 0x300000;

// What playing changes in a picture: where its layer was last placed and
// which part of its texture it maps (text leaves its last glyph's). Kept and
// put back as a whole, as the scenes' play states are. `mutable`: the runner
// draws loaded pictures through const, and these are all it may change.
struct PicturePlayState {
  struct Corner {
    double x, y;  // pixels, y down
  };
  struct TextureRect {
    double u0, v0, u1, v1;  // part of the texture mapped onto the quad
  };

  mutable std::array<Corner, 4> corners{};  // top-left, top-right, bottom-right, bottom-left
  mutable TextureRect textureRect{0.0, 0.0, 1.0, 1.0};
};

class Picture : public PicturePlayState {
 public:
  Picture() = default;
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;
  // Gives back the texture reference.
  virtual ~Picture();

  // Loads onto `device`. A null device fails. On failure `texture` stays
  // null, nothing else changes and the result names the file and the
  // reason. `prefetch`, when given, may hold the file already decoded; the
  // result is the same with or without it.
  // Plain load (loadpic, find-or-load); copies fileName on success.
  LoadResult loadPicture(gfx::Device* device, std::string_view file, PicturePrefetch* prefetch = nullptr);
  // Colour-keyed load (loadpict); colour is 0x00RRGGBB, keyed as 0xFFRRGGBB:
  // pixels of exactly that colour become transparent black.
  LoadResult loadKeyedPicture(gfx::Device* device, std::string_view file, uint32_t colour,
                              PicturePrefetch* prefetch = nullptr);
  // Load keeping the file's own alpha (loadpica).
  LoadResult loadAlphaPicture(gfx::Device* device, std::string_view file, PicturePrefetch* prefetch = nullptr);
  // Replaces level 0's alpha with the red channel of `file`, resampled to
  // level 0's size (loadalpha). Does nothing and succeeds when free texture
  // memory is 3 MiB or less. Fails when no texture is loaded.
  LoadResult applyAlphaMask(gfx::Device* device, std::string_view file, PicturePrefetch* prefetch = nullptr);

  // Layer drawing; positions and sizes are fractions of frame's screen,
  // (0, 0) top-left. The draws go through frame's device and triangle batch
  // and draw nothing without either; they flush the batch (count 0
  // afterwards) and restore the default states.
  // corners := quad with centre (x, y) and the given size.
  void placeLayer(const FrameContext& frame, double x, double y, double width, double height) const;
  // Turns corners by angle degrees (positive: counter-clockwise on screen)
  // about the pivot (screen fractions).
  void rotateLayer(const FrameContext& frame, double pivotX, double pivotY, double angle) const;
  // corners with textureRect, alpha-blended; opacity 0..1 (>= 1: texture alpha only).
  void drawLayer(const FrameContext& frame, double opacity) const;
  // corners with textureRect, added to the screen; alpha from opacity only.
  void drawAdditiveLayer(const FrameContext& frame, double opacity) const;
  // textureRect into the rectangle with centre (x, y) and the size, alpha-
  // blended like drawLayer; leaves corners alone.
  void drawPictureRect(const FrameContext& frame, double x, double y, double width, double height,
                       double opacity) const;

  gfx::Texture* texture = nullptr;  // owned reference; null until loaded
  std::string name;                 // script name, case-sensitive; empty for find-or-load entries
  std::string fileName;             // set only by loadPicture
  Picture* next = nullptr;          // store link
};

}  // namespace sp
