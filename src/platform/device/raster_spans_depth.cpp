// The table of depth spans (raster_spans_depth.h).
#include "platform/device/raster_spans_depth.h"

namespace gfx::raster {

const std::array<std::array<DepthSpanFn, 3>, 2> kDepthSpans = {{
    {&depthSpan<false, 0>, &depthSpan<false, 1>, &depthSpan<false, 2>},
    {&depthSpan<true, 0>, &depthSpan<true, 1>, &depthSpan<true, 2>}}};

}  // namespace gfx::raster
