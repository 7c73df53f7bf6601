// Indexes of the span tables. A table of span functions is filled from the
// digits of each index (decode, in its builder) and read where a draw picks
// its span (encode, in prepareFast). One encoder per table serves both
// sides, and every encoder is checked below to round-trip over its whole
// table, so a table and its readers cannot disagree without failing to
// compile.
#pragma once

#include <array>
#include <cstddef>
#include <utility>

#include "platform/device/raster_local.h"

namespace gfx::raster {

// A number written in digits of the given radixes, most significant first.
template <size_t... Radix>
struct MixedRadix {
  static constexpr size_t kDigits = sizeof...(Radix);
  static constexpr std::array<size_t, kDigits> kRadix{Radix...};
  static constexpr size_t kSize = (Radix * ...);
  using Digits = std::array<size_t, kDigits>;

  static constexpr size_t encode(const Digits& d) {
    size_t i = 0;
    for (size_t k = 0; k < kDigits; ++k) i = i * kRadix[k] + d[k];
    return i;
  }
  static constexpr Digits decode(size_t i) {
    Digits d{};
    for (size_t k = kDigits; k-- > 0;) {
      d[k] = i % kRadix[k];
      i /= kRadix[k];
    }
    return d;
  }
};

// Whether every index of a table decodes to fields that encode back to it.
template <typename Index>
constexpr bool roundTrips() {
  for (size_t i = 0; i < Index::kSize; ++i)
    if (Index::decode(i).encode() != i) return false;
  return true;
}

// A table of N span functions whose entry I is make.operator()<I>().
template <typename Fn, size_t N, typename Make>
constexpr std::array<Fn, N> spanTable(Make make) {
  return [&]<size_t... I>(std::index_sequence<I...>) {
    return std::array<Fn, N>{make.template operator()<I>()...};
  }(std::make_index_sequence<N>());
}

constexpr size_t digit(Combine c) { return static_cast<size_t>(c); }

// The colour targets the fast walker draws into; -1 for others.
constexpr int targetIndex(Format f) {
  return f == Format::A8R8G8B8 ? 0 : f == Format::X8R8G8B8 ? 1 : f == Format::R5G6B5 ? 2 : -1;
}

// Shading without a texture.
struct PlainShadeIndex {
  bool persp = false, gouraud = false, fog = false;

  using Number = MixedRadix<2, 2, 2>;
  static constexpr size_t kSize = Number::kSize;
  constexpr size_t encode() const { return Number::encode({persp, gouraud, fog}); }
  static constexpr PlainShadeIndex decode(size_t i) {
    const auto d = Number::decode(i);
    return {d[0] != 0, d[1] != 0, d[2] != 0};
  }
};

// Shading with a texture; colour and alpha are Diffuse, Texture or Modulate.
struct TexShadeIndex {
  bool persp = false, gouraud = false, linear = false, wrap = false;
  Combine colour = Combine::Diffuse, alpha = Combine::Diffuse;
  bool fog = false;

  using Number = MixedRadix<2, 2, 2, 2, 3, 3, 2>;
  static constexpr size_t kSize = Number::kSize;
  constexpr size_t encode() const {
    return Number::encode({persp, gouraud, linear, wrap, digit(colour), digit(alpha), fog});
  }
  static constexpr TexShadeIndex decode(size_t i) {
    const auto d = Number::decode(i);
    return {d[0] != 0, d[1] != 0, d[2] != 0, d[3] != 0, static_cast<Combine>(d[4]), static_cast<Combine>(d[5]), d[6] != 0};
  }
};

// The AVX2 perspective, bilinear, textured shading spans.
struct PerspShadeIndex {
  bool gouraud = false, wrap = false;
  Combine colour = Combine::Diffuse, alpha = Combine::Diffuse;
  bool fog = false;

  using Number = MixedRadix<2, 2, 3, 3, 2>;
  static constexpr size_t kSize = Number::kSize;
  constexpr size_t encode() const { return Number::encode({gouraud, wrap, digit(colour), digit(alpha), fog}); }
  static constexpr PerspShadeIndex decode(size_t i) {
    const auto d = Number::decode(i);
    return {d[0] != 0, d[1] != 0, static_cast<Combine>(d[2]), static_cast<Combine>(d[3]), d[4] != 0};
  }
};

// Blend spans: a target and the source and destination blend factors
// (kBlendZero to kBlendInvDestColor).
struct BlendIndex {
  int target = 0;
  uint32_t src = kBlendOne, dst = kBlendZero;

  using Number = MixedRadix<3, 10, 10>;
  static constexpr size_t kSize = Number::kSize;
  constexpr size_t encode() const {
    return Number::encode({static_cast<size_t>(target), size_t{src} - kBlendZero, size_t{dst} - kBlendZero});
  }
  static constexpr BlendIndex decode(size_t i) {
    const auto d = Number::decode(i);
    return {static_cast<int>(d[0]), static_cast<uint32_t>(d[1] + kBlendZero), static_cast<uint32_t>(d[2] + kBlendZero)};
  }
};

// The fused picture-layer spans: a 32-bit target, additive (SRCALPHA/ONE)
// or blended (SRCALPHA/INVSRCALPHA), the alpha's source and the addressing.
struct PictureIndex {
  int target = 0;
  bool additive = false;
  Combine alpha = Combine::Diffuse;
  bool wrap = false;

  using Number = MixedRadix<2, 2, 3, 2>;
  static constexpr size_t kSize = Number::kSize;
  constexpr size_t encode() const {
    return Number::encode({static_cast<size_t>(target), additive, digit(alpha), wrap});
  }
  static constexpr PictureIndex decode(size_t i) {
    const auto d = Number::decode(i);
    return {static_cast<int>(d[0]), d[1] != 0, static_cast<Combine>(d[2]), d[3] != 0};
  }
};

// The picture layer's kept colours alone (AVX2).
struct PictureShadeIndex {
  bool additive = false;
  Combine alpha = Combine::Diffuse;
  bool wrap = false;

  using Number = MixedRadix<2, 3, 2>;
  static constexpr size_t kSize = Number::kSize;
  constexpr size_t encode() const { return Number::encode({additive, digit(alpha), wrap}); }
  static constexpr PictureShadeIndex decode(size_t i) {
    const auto d = Number::decode(i);
    return {d[0] != 0, static_cast<Combine>(d[1]), d[2] != 0};
  }
};

static_assert(roundTrips<PlainShadeIndex>() && PlainShadeIndex::kSize == 8);
static_assert(roundTrips<TexShadeIndex>() && TexShadeIndex::kSize == 288);
static_assert(roundTrips<PerspShadeIndex>() && PerspShadeIndex::kSize == 72);
static_assert(roundTrips<BlendIndex>() && BlendIndex::kSize == 300);
static_assert(roundTrips<PictureIndex>() && PictureIndex::kSize == 24);
static_assert(roundTrips<PictureShadeIndex>() && PictureShadeIndex::kSize == 12);
static_assert(kBlendInvDestColor - kBlendZero < 10);

}  // namespace gfx::raster
