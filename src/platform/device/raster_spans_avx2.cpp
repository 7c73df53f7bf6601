// The AVX2 twins of the spans (raster_spans_avx2.inc), built twice: for
// AVX2 alone and with the AVX-512 encodings. Neither needs a build switch:
// each function carries its target, and a draw takes a set only where
// cpuSimd() says the processor runs it.
#include "platform/device/raster_spans_blend.h"
#include "platform/device/raster_spans_depth.h"
#include "platform/device/raster_spans_picture.h"
#include "platform/device/raster_spans_shade.h"

namespace gfx::raster {

#if SP_RASTER_AVX2
// Kept colours are read once per draw from a buffer far larger than the
// caches, and the hardware prefetcher falls behind their stream (and the
// target rows'): the kept blends ask for both this far ahead (2 KiB), which
// halved their time at 1080p.
inline void prefetchAhead(const void* p) {
  constexpr int kAhead = 2048;
  // As an integer: the address may lie past the buffer, and is never read.
  _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(p) + kAhead), _MM_HINT_T0);
}

// A triangle's next row mostly covers the same columns: depth spans ask for
// the buffer's row below while they work on this one.
inline void prefetchBelow(const void* p, int64_t pitch) {
  _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(p) + static_cast<uintptr_t>(pitch)), _MM_HINT_T0);
}

namespace avx2 {
#define SP_SIMD_TARGET "avx2"
#define SP_SIMD_WIDE 0
#include "platform/device/raster_spans_avx2.inc"
#undef SP_SIMD_TARGET
#undef SP_SIMD_WIDE
}  // namespace avx2
namespace avx512 {
#define SP_SIMD_TARGET "avx2,avx512f,avx512vl,avx512bw,avx512dq"
#define SP_SIMD_WIDE 1  // some spans have 512-bit forms
// GCC's 512-bit intrinsics start from a self-initialised "undefined" vector,
// which its flow analysis takes for a read of an uninitialised one.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include "platform/device/raster_spans_avx2.inc"
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#undef SP_SIMD_TARGET
#undef SP_SIMD_WIDE
}  // namespace avx512
#endif

Simd cpuSimd() {
#if SP_RASTER_AVX2
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512dq"))
    return Simd::Avx512;
  if (__builtin_cpu_supports("avx2")) return Simd::Avx2;
#endif
  return Simd::Sse2;
}

}  // namespace gfx::raster
