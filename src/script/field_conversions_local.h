// Numeric fields of a script line, read as the format's conversions ("%d",
// "%lf", "%x") read them: the longest leading part of the word that is a
// number is the value, so "12x" reads as 12. `whole` is false when other
// characters follow the number; they stop the conversion after it, which
// ends the reading of the line. Values out of range, and doubles that are
// not finite, do not read at all (a conversion would give an unusable one).
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

namespace sp {

template <typename T>
struct LeadingValue {
  T value;
  bool whole;  // no characters after the number
};

namespace field_detail {

template <typename T, typename... Base>
std::optional<LeadingValue<T>> leading(std::string_view w, size_t skip, Base... base) {
  const char* first = w.data() + skip;
  const char* last = w.data() + w.size();
  T v{};
  const auto [end, ec] = std::from_chars(first, last, v, base...);
  if (ec != std::errc() || end == first) return std::nullopt;
  return LeadingValue<T>{v, end == last};
}

// A '+' sign, which from_chars does not take, when a digit or point follows.
inline size_t plusSign(std::string_view w) { return w.size() > 1 && w[0] == '+' && w[1] != '-' ? 1 : 0; }

}  // namespace field_detail

// "%d": an optional sign and decimal digits, within int32.
inline std::optional<LeadingValue<int32_t>> leadingInteger(std::string_view w) {
  return field_detail::leading<int32_t>(w, field_detail::plusSign(w), 10);
}

// "%lf": a finite decimal number ("0.35", "-.5", "1e3").
inline std::optional<LeadingValue<double>> leadingNumber(std::string_view w) {
  auto r = field_detail::leading<double>(w, field_detail::plusSign(w));
  if (r && !std::isfinite(r->value)) return std::nullopt;
  return r;
}

// "%x": hexadecimal digits, after an optional "0x" or "0X".
inline std::optional<LeadingValue<uint32_t>> leadingHex(std::string_view w) {
  if (w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X')) {
    if (auto r = field_detail::leading<uint32_t>(w, 2, 16)) return r;
  }
  return field_detail::leading<uint32_t>(w, 0, 16);
}

}  // namespace sp
