// The rigs the fast walker is compared with the reference walker in: each
// set of span functions on one thread, and the widest set in bands over
// three threads. A set the processor cannot execute is skipped with the
// reason; every other set runs wherever the tests run, whatever the host
// would choose by itself.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/device/device.h"
#include "platform/device/device_local.h"
#include "platform/device/raster_local.h"

namespace sp::testing {

enum class FastRig { Sse2, Avx2, Avx512, ThreadedBands };

inline const char* spanSetName(gfx::Simd s) {
  switch (s) {
    case gfx::Simd::Sse2: return "SSE2";
    case gfx::Simd::Avx2: return "AVX2";
    case gfx::Simd::Avx512: return "AVX-512";
  }
  return "?";
}

// The span set a rig draws with on this processor.
inline gfx::Simd rigSpanSet(FastRig rig) {
  switch (rig) {
    case FastRig::Sse2: return gfx::Simd::Sse2;
    case FastRig::Avx2: return gfx::Simd::Avx2;
    case FastRig::Avx512: return gfx::Simd::Avx512;
    case FastRig::ThreadedBands: return gfx::raster::cpuSimd();
  }
  return gfx::Simd::Sse2;
}

// A name for test names: "Sse2", "Avx2", "Avx512", "ThreadedBands".
inline std::string fastRigName(FastRig rig) {
  switch (rig) {
    case FastRig::Sse2: return "Sse2";
    case FastRig::Avx2: return "Avx2";
    case FastRig::Avx512: return "Avx512";
    case FastRig::ThreadedBands: return "ThreadedBands";
  }
  return "?";
}

inline const FastRig kFastRigs[] = {FastRig::Sse2, FastRig::Avx2, FastRig::Avx512, FastRig::ThreadedBands};

// Fills `s` and `test` so a device draws in `rig` and says in the test's
// output which span set that is. False, with the reason in whyNot, when this
// processor cannot execute the set (the device would quietly take a narrower one):
//   std::string whyNot;
//   if (!fastRigSettings(rig, settings, test, whyNot)) GTEST_SKIP() << whyNot;
inline bool fastRigSettings(FastRig rig, gfx::DeviceSettings& s, gfx::TestSettings& test, std::string& whyNot) {
  const gfx::Simd want = rigSpanSet(rig);
  if (want > gfx::raster::cpuSimd()) {
    whyNot = std::string("this processor cannot execute the ") + spanSetName(want) + " span functions";
    return false;
  }
  test.widestSimd = want;
  if (rig == FastRig::ThreadedBands) {
    // Bands of four rows: every band boundary cuts triangles.
    s.threads = 3;
    s.threadRows = 4;
    s.threadMinPixels = 0;
  }
  std::printf("[ spans    ] %s on %s\n", spanSetName(want),
              rig == FastRig::ThreadedBands ? "three threads in bands of four rows" : "one thread");
  return true;
}

}  // namespace sp::testing
