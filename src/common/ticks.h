// The show's clock runs at twenty ticks a second: the timeline, the author's
// clock, music positions and the frame clocks all count in these ticks.
#pragma once

namespace sp {

inline constexpr int kTicksPerSecond = 20;
inline constexpr double kTicksPerMs = kTicksPerSecond / 1000.0;  // 0.02
inline constexpr double kMsPerTick = 1000.0 / kTicksPerSecond;   // 50

}  // namespace sp
