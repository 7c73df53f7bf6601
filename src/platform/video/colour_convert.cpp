// X8R8G8B8 to BT.709 limited-range 4:2:0, by row pairs. The scalar path is
// the definition (see colour_convert.h for the formulas); the AVX2 path does
// the same integer arithmetic 32 pixels at a time, so the two agree byte for
// byte, and leaves the rest of each row (under 32 pixels) to the scalar one.
//
// AVX2 layout: a 256-bit load is 8 pixels; widening its low and high halves
// to 16 bits gives pixel pairs (0,1 | 4,5) and (2,3 | 6,7) as B G R X words.
// One multiply-add against (cB, cG, cR, 0) leaves B+G and R terms per pixel,
// and a horizontal add finishes each pixel's luma, already in pixel order
// within each 128-bit lane. For chroma the two rows' words are added, then
// the two pixels of a block (one 64-bit half each) are added, so the sums
// stay in 16 bits (at most 4 * 255) and the same multiply-add and horizontal
// add give one value per block. Packing interleaves the lanes, which one
// permute per output vector puts back in order.
#include "platform/video/colour_convert.h"

#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define SP_VIDEO_AVX2 1
#else
#define SP_VIDEO_AVX2 0
#endif

namespace video {

namespace {

constexpr int32_t kYr = 5983, kYg = 20127, kYb = 2032;
constexpr int32_t kYBias = (16 << 15) + (1 << 14);  // the 16 offset and half a step
constexpr int32_t kCbR = -3298, kCbG = -11094, kCbB = 14392;
constexpr int32_t kCrR = 14392, kCrG = -13072, kCrB = -1320;
constexpr int32_t kCBias = (128 << 17) + (1 << 16);  // over four pixels' sums

static_assert(kYr + kYg + kYb == 28142, "white must land on 235");
static_assert(kCbR + kCbG + kCbB == 0 && kCrR + kCrG + kCrB == 0, "greys must land on 128");

// The formulas cannot leave 0..255 (their extremes are 16 and 240); the
// clamp only keeps the byte conversion obviously safe.
inline uint8_t toByte(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

inline uint8_t luma(const uint8_t* p) { return toByte((kYr * p[2] + kYg * p[1] + kYb * p[0] + kYBias) >> 15); }

// Pixels [x, width) of one row pair, x even. r1 is r0 and y1 null for an odd
// last row.
void rowPairScalar(const uint8_t* r0, const uint8_t* r1, uint8_t* y0, uint8_t* y1, uint8_t* cb, uint8_t* cr,
                   uint32_t x, uint32_t width) {
  for (; x < width; x += 2) {
    const uint32_t xr = x + 1 < width ? x + 1 : x;
    const uint8_t* a = r0 + 4 * static_cast<size_t>(x);
    const uint8_t* b = r0 + 4 * static_cast<size_t>(xr);
    const uint8_t* c = r1 + 4 * static_cast<size_t>(x);
    const uint8_t* d = r1 + 4 * static_cast<size_t>(xr);
    y0[x] = luma(a);
    if (xr != x) y0[xr] = luma(b);
    if (y1) {
      y1[x] = luma(c);
      if (xr != x) y1[xr] = luma(d);
    }
    const int32_t sb = a[0] + b[0] + c[0] + d[0];
    const int32_t sg = a[1] + b[1] + c[1] + d[1];
    const int32_t sr = a[2] + b[2] + c[2] + d[2];
    cb[x / 2] = toByte((kCbR * sr + kCbG * sg + kCbB * sb + kCBias) >> 17);
    cr[x / 2] = toByte((kCrR * sr + kCrG * sg + kCrB * sb + kCBias) >> 17);
  }
}

#if SP_VIDEO_AVX2

// The coefficients as 16-bit words in pixel byte order B, G, R, X.
__attribute__((target("avx2"))) inline __m256i coefficients(int32_t b, int32_t g, int32_t r) {
  return _mm256_setr_epi16(static_cast<int16_t>(b), static_cast<int16_t>(g), static_cast<int16_t>(r), 0,
                           static_cast<int16_t>(b), static_cast<int16_t>(g), static_cast<int16_t>(r), 0,
                           static_cast<int16_t>(b), static_cast<int16_t>(g), static_cast<int16_t>(r), 0,
                           static_cast<int16_t>(b), static_cast<int16_t>(g), static_cast<int16_t>(r), 0);
}

// Luma of 8 pixels as int32, in order, from the widened halves of their load.
__attribute__((target("avx2"))) inline __m256i luma8(__m256i lo, __m256i hi, __m256i cy, __m256i bias) {
  const __m256i sum = _mm256_hadd_epi32(_mm256_madd_epi16(lo, cy), _mm256_madd_epi16(hi, cy));
  return _mm256_srai_epi32(_mm256_add_epi32(sum, bias), 15);
}

// Four 8-pixel luma vectors (pixels 0..31) to 32 bytes in order.
__attribute__((target("avx2"))) inline __m256i packLuma(__m256i a, __m256i b, __m256i c, __m256i d) {
  // Lanes hold dwords of pixels 0-3, 8-11, 16-19, 24-27 | 4-7, 12-15, 20-23, 28-31.
  const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(a, b), _mm256_packus_epi32(c, d));
  return _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// The B G R X sums of four 2 x 2 blocks (of 8 pixels across two rows), as
// words: blocks 0, 1 | 2, 3.
__attribute__((target("avx2"))) inline __m256i blockSums(__m256i lo0, __m256i hi0, __m256i lo1, __m256i hi1) {
  const __m256i lo = _mm256_add_epi16(lo0, lo1);  // pixels 0, 1 | 4, 5, rows added
  const __m256i hi = _mm256_add_epi16(hi0, hi1);  // pixels 2, 3 | 6, 7
  return _mm256_add_epi16(_mm256_unpacklo_epi64(lo, hi), _mm256_unpackhi_epi64(lo, hi));
}

// One chroma value per block as int32 for blocks 0, 1, 4, 5 | 2, 3, 6, 7 of
// two blockSums (s covering blocks 0-3, t blocks 4-7).
__attribute__((target("avx2"))) inline __m256i chroma8(__m256i s, __m256i t, __m256i c, __m256i bias) {
  const __m256i sum = _mm256_hadd_epi32(_mm256_madd_epi16(s, c), _mm256_madd_epi16(t, c));
  return _mm256_srai_epi32(_mm256_add_epi32(sum, bias), 17);
}

// Pixels [0, n) of one row pair where n is the largest multiple of 32 not
// above width; returns n. y1 null: an odd last row (r1 == r0), no second
// luma row.
__attribute__((target("avx2"))) uint32_t rowPairAvx2(const uint8_t* r0, const uint8_t* r1, uint8_t* y0, uint8_t* y1,
                                                   uint8_t* cb, uint8_t* cr, uint32_t width) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i cy = coefficients(kYb, kYg, kYr);
  const __m256i ccb = coefficients(kCbB, kCbG, kCbR);
  const __m256i ccr = coefficients(kCrB, kCrG, kCrR);
  const __m256i yBias = _mm256_set1_epi32(kYBias);
  const __m256i cBias = _mm256_set1_epi32(kCBias);
  // After packing, each lane's Cb (or Cr) bytes come as blocks 0 1 4 5 8 9 12 13 2 3 6 7 10 11 14 15.
  const __m256i chromaOrder = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15,  //
                                               0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
  const uint32_t n = width & ~31u;
  for (uint32_t x = 0; x < n; x += 32) {
    __m256i lo0[4], hi0[4], lo1[4], hi1[4], l0[4], l1[4];
    for (int k = 0; k < 4; ++k) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r0 + 4 * (x + 8 * k)));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r1 + 4 * (x + 8 * k)));
      lo0[k] = _mm256_unpacklo_epi8(a, zero);
      hi0[k] = _mm256_unpackhi_epi8(a, zero);
      lo1[k] = _mm256_unpacklo_epi8(b, zero);
      hi1[k] = _mm256_unpackhi_epi8(b, zero);
      l0[k] = luma8(lo0[k], hi0[k], cy, yBias);
      if (y1) l1[k] = luma8(lo1[k], hi1[k], cy, yBias);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(y0 + x), packLuma(l0[0], l0[1], l0[2], l0[3]));
    if (y1) _mm256_storeu_si256(reinterpret_cast<__m256i*>(y1 + x), packLuma(l1[0], l1[1], l1[2], l1[3]));

    __m256i sums[4];
    for (int k = 0; k < 4; ++k) sums[k] = blockSums(lo0[k], hi0[k], lo1[k], hi1[k]);
    // Blocks 0, 1, 4, 5 | 2, 3, 6, 7 and 8, 9, 12, 13 | 10, 11, 14, 15.
    const __m256i cb16 = _mm256_packus_epi32(chroma8(sums[0], sums[1], ccb, cBias),
                                             chroma8(sums[2], sums[3], ccb, cBias));
    const __m256i cr16 = _mm256_packus_epi32(chroma8(sums[0], sums[1], ccr, cBias),
                                             chroma8(sums[2], sums[3], ccr, cBias));
    // Qwords: Cb 0 1 4 5 8 9 12 13, Cr (same), Cb 2 3 6 7 10 11 14 15, Cr (same);
    // gather each plane's into one lane, then order the bytes.
    const __m256i both = _mm256_permute4x64_epi64(_mm256_packus_epi16(cb16, cr16), 0xD8);
    const __m256i ordered = _mm256_shuffle_epi8(both, chromaOrder);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cb + x / 2), _mm256_castsi256_si128(ordered));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cr + x / 2), _mm256_extracti128_si256(ordered, 1));
  }
  return n;
}

#endif

}  // namespace

bool convertHasAvx2() {
#if SP_VIDEO_AVX2
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

void convertToYuv420(const BgrxPicture& in, const Yuv420Planes& out, uint32_t rowBegin, uint32_t rowEnd,
                     ConvertPath path) {
  const bool avx2 = path != ConvertPath::Scalar && convertHasAvx2();
  const uint32_t end = rowEnd < in.height ? rowEnd : in.height;
  for (uint32_t y = rowBegin & ~1u; y < end; y += 2) {
    const uint8_t* r0 = in.pixels + static_cast<ptrdiff_t>(y) * in.pitch;
    const bool pair = y + 1 < in.height;
    const uint8_t* r1 = pair ? r0 + in.pitch : r0;
    uint8_t* y0 = out.y + static_cast<ptrdiff_t>(y) * out.yPitch;
    uint8_t* y1 = pair ? y0 + out.yPitch : nullptr;
    uint8_t* cb = out.cb + static_cast<ptrdiff_t>(y / 2) * out.cbPitch;
    uint8_t* cr = out.cr + static_cast<ptrdiff_t>(y / 2) * out.crPitch;
    uint32_t x = 0;
#if SP_VIDEO_AVX2
    if (avx2) x = rowPairAvx2(r0, r1, y0, y1, cb, cr, in.width);
#else
    (void)avx2;
#endif
    rowPairScalar(r0, r1, y0, y1, cb, cr, x, in.width);
  }
}

bool blockAligned(const Inset& box, uint32_t width, uint32_t height) {
  const bool even = box.x % 2 == 0 && box.y % 2 == 0 && box.width % 2 == 0 && box.height % 2 == 0;
  return even && box.width > 0 && box.height > 0 && box.x <= width && box.width <= width - box.x &&
         box.y <= height && box.height <= height - box.y;
}

Yuv420Planes insetPlanes(const Yuv420Planes& out, const Inset& box) {
  Yuv420Planes p = out;
  p.y += static_cast<ptrdiff_t>(box.y) * out.yPitch + box.x;
  p.cb += static_cast<ptrdiff_t>(box.y / 2) * out.cbPitch + box.x / 2;
  p.cr += static_cast<ptrdiff_t>(box.y / 2) * out.crPitch + box.x / 2;
  return p;
}

namespace {

// Sets `value` in every byte of rows [0, rows) of a plane of `width` bytes a
// row except columns [x0, x1) of rows [y0, y1).
void fillAround(uint8_t* plane, ptrdiff_t pitch, uint32_t width, uint32_t rows, uint32_t x0, uint32_t x1, uint32_t y0,
                uint32_t y1, uint8_t value) {
  for (uint32_t r = 0; r < rows; ++r) {
    uint8_t* row = plane + static_cast<ptrdiff_t>(r) * pitch;
    if (r < y0 || r >= y1) {
      std::memset(row, value, width);
    } else {
      std::memset(row, value, x0);
      std::memset(row + x1, value, width - x1);
    }
  }
}

}  // namespace

void fillOutside(const Yuv420Planes& out, uint32_t width, uint32_t height, const Inset& box) {
  // Black through the formulas: only the biases are left.
  constexpr auto kBlackY = static_cast<uint8_t>(kYBias >> 15);
  constexpr auto kBlackC = static_cast<uint8_t>(kCBias >> 17);
  static_assert(kBlackY == 16 && kBlackC == 128);
  const uint32_t cw = (width + 1) / 2, ch = (height + 1) / 2;
  const uint32_t bx = box.x / 2, by = box.y / 2, bw = box.width / 2, bh = box.height / 2;
  fillAround(out.y, out.yPitch, width, height, box.x, box.x + box.width, box.y, box.y + box.height, kBlackY);
  fillAround(out.cb, out.cbPitch, cw, ch, bx, bx + bw, by, by + bh, kBlackC);
  fillAround(out.cr, out.crPitch, cw, ch, bx, bx + bw, by, by + bh, kBlackC);
}

}  // namespace video
