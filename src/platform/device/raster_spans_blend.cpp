// The tables of blend and store spans (raster_spans_blend.h).
#include "platform/device/raster_spans_blend.h"

namespace gfx::raster {

// Resolves each packed blend index at compile time to one span instantiation, so target format and
// factors are constants inside the row loops; kStore lists the plain stores by target.
const std::array<BlendSpanFn, BlendIndex::kSize> kBlend =
    spanTable<BlendSpanFn, BlendIndex::kSize>([]<size_t I>() -> BlendSpanFn {
      constexpr BlendIndex k = BlendIndex::decode(I);
      // Both special forms step four bytes per pixel, so R5G6B5 takes the general span even for
      // these two factor pairs.
      if constexpr (k.target != 2 && k.src == kBlendSrcAlpha && k.dst == kBlendInvSrcAlpha) {
        return &blendSrcAlphaInvSrcAlpha<k.target>;
      } else if constexpr (k.target != 2 && k.src == kBlendSrcAlpha && k.dst == kBlendOne) {
        return &blendSrcAlphaOne<k.target>;
      } else {
        return &blendSpan<k.target, k.src, k.dst>;
      }
    });
const std::array<BlendSpanFn, 3> kStore = {&storeSpan<0>, &storeSpan<1>, &storeSpan<2>};

}  // namespace gfx::raster
