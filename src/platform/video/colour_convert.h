// The encoder's colour conversion: full-range X8R8G8B8 pictures to planar
// YUV 4:2:0, BT.709 limited range (Y 16..235, Cb and Cr 16..240). Inside the
// video layer; public only so the tests can hold the fast path to the plain one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace video {

// width x height pixels, bytes B, G, R, X in memory (X ignored), rows
// `pitch` bytes apart (at least width * 4; any alignment).
struct BgrxPicture {
  const uint8_t* pixels = nullptr;
  ptrdiff_t pitch = 0;  // bytes
  uint32_t width = 0, height = 0;
};

// The three planes: Y is width x height, Cb and Cr are (width + 1) / 2 x
// (height + 1) / 2; pitches in bytes, each at least its plane's width.
struct Yuv420Planes {
  uint8_t* y = nullptr;
  uint8_t* cb = nullptr;
  uint8_t* cr = nullptr;
  ptrdiff_t yPitch = 0, cbPitch = 0, crPitch = 0;  // bytes
};

enum class ConvertPath {
  Best,    // AVX2 where the processor has it, else Scalar
  Scalar,  // the portable reference that defines the numbers
  Avx2,    // the same bytes; falls back to Scalar without AVX2
};

// Whether ConvertPath::Avx2 runs vector code on this processor.
bool convertHasAvx2();

// Converts rows [rowBegin, rowEnd) of `in` (rowBegin even; rowEnd clipped to
// the height) and the chroma rows they cover, so disjoint even-aligned bands
// may run on different threads at once. Writes nothing else.
//
// The numbers, in 15-bit fixed point (coefficients are BT.709's Kr = 0.2126,
// Kb = 0.0722 scaled by 219/255 for luma and 224/255 for chroma, each rounded,
// the green ones adjusted so white is exactly 235 and greys are exactly 128):
//   Y  = (5983 R + 20127 G + 2032 B + 16.5 * 2^15) >> 15
//   Cb = (-3298 SR - 11094 SG + 14392 SB + 128.5 * 2^17) >> 17
//   Cr = (14392 SR - 13072 SG - 1320 SB + 128.5 * 2^17) >> 17
// where SR, SG, SB are sums over the pixel's 2 x 2 block (top left at even x
// and y): the chroma is the block average converted and rounded once. At an
// odd right or bottom edge the block's missing pixels repeat the last column
// or row.
void convertToYuv420(const BgrxPicture& in, const Yuv420Planes& out, uint32_t rowBegin, uint32_t rowEnd,
                     ConvertPath path = ConvertPath::Best);

// A picture's place inside a larger one, in whole 2 x 2 blocks when
// blockAligned: then a picture converted into insetPlanes after fillOutside
// gives the bytes of the same picture converted between black bars.
struct Inset {
  uint32_t x = 0, y = 0;
  uint32_t width = 0, height = 0;
};

// Whether `box` lies inside a width x height picture with x, y, width and
// height even (and width and height above 0).
bool blockAligned(const Inset& box, uint32_t width, uint32_t height);

// The planes of `out` from the box's top-left corner on. box block aligned.
Yuv420Planes insetPlanes(const Yuv420Planes& out, const Inset& box);

// Writes black (Y 16, Cb and Cr 128, what black converts to) to every pixel
// and chroma block of a width x height picture outside `box`; box block
// aligned in it.
void fillOutside(const Yuv420Planes& out, uint32_t width, uint32_t height, const Inset& box);

}  // namespace video
