// The tables of shading spans (raster_spans_shade.h), untextured and textured.
#include "platform/device/raster_spans_shade.h"

namespace gfx::raster {

// With Tex 0 no texel is fetched, so the wrap flag stays false and both operations are Diffuse.
const std::array<ShadeSpanFn, PlainShadeIndex::kSize> kPlainShade =
    spanTable<ShadeSpanFn, PlainShadeIndex::kSize>([]<size_t I>() {
      constexpr PlainShadeIndex k = PlainShadeIndex::decode(I);
      return &shadeSpan<k.persp, k.gouraud, 0, false, Combine::Diffuse, Combine::Diffuse, k.fog>;
    });

const std::array<ShadeSpanFn, TexShadeIndex::kSize> kTexShade =
    spanTable<ShadeSpanFn, TexShadeIndex::kSize>([]<size_t I>() {
      constexpr TexShadeIndex k = TexShadeIndex::decode(I);
      // Tex 2 is bilinear and 1 nearest, the values shadeSpan tests to pick its texel path.
      return &shadeSpan<k.persp, k.gouraud, k.linear ? 2 : 1, k.wrap, k.colour, k.alpha, k.fog>;
    });

}  // namespace gfx::raster
