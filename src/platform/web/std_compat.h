// The C++ library pieces the player uses that Debian's emscripten (3.1.6)
// lacks in its libc++: std::bit_cast, std::atomic_ref (the operations the
// device's queue uses) and std::from_chars for floating point. The browser build includes this ahead of every C++ file;
// a libc++ that has them (a newer emscripten) leaves the shims unused, as
// the feature-test macros say.
//
// from_chars reads what the standard's "general" format reads: an optional
// '-', then "inf", "infinity", "nan" or "nan(chars)" without case, or decimal
// digits with an optional point and an exponent that is taken only when
// digits follow its sign. The value is the C library's correctly rounded
// strtod of exactly those characters; a value that overflows or underflows
// to zero is reported as result_out_of_range and the output is left alone.
#pragma once

#include <version>

#ifdef __cplusplus

#include <atomic>
#include <cctype>
#include <cstddef>
#include <cerrno>
#include <cmath>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <type_traits>

namespace std {

#if !defined(__cpp_lib_bit_cast)
template <class To, class From>
constexpr To bit_cast(const From& from) noexcept {
  static_assert(sizeof(To) == sizeof(From), "bit_cast needs types of one size");
  return __builtin_bit_cast(To, from);
}
#endif

#if !defined(__cpp_lib_atomic_ref)
// Atomic operations on a plain object, through the compiler's builtins
// (memory_order's values are the builtins' orders).
template <class T>
class atomic_ref {
 public:
  static constexpr size_t required_alignment = alignof(T);

  explicit atomic_ref(T& object) noexcept : p_(&object) {}
  atomic_ref(const atomic_ref&) noexcept = default;
  atomic_ref& operator=(const atomic_ref&) = delete;

  T load(memory_order order = memory_order_seq_cst) const noexcept {
    return __atomic_load_n(p_, static_cast<int>(order));
  }
  void store(T value, memory_order order = memory_order_seq_cst) const noexcept {
    __atomic_store_n(p_, value, static_cast<int>(order));
  }
  T fetch_add(T delta, memory_order order = memory_order_seq_cst) const noexcept
    requires is_integral_v<T>
  {
    return __atomic_fetch_add(p_, delta, static_cast<int>(order));
  }
  T fetch_sub(T delta, memory_order order = memory_order_seq_cst) const noexcept
    requires is_integral_v<T>
  {
    return __atomic_fetch_sub(p_, delta, static_cast<int>(order));
  }
  T operator++() const noexcept
    requires is_integral_v<T>
  {
    return fetch_add(1) + 1;
  }
  T operator--() const noexcept
    requires is_integral_v<T>
  {
    return fetch_sub(1) - 1;
  }

 private:
  T* p_;
};
#endif

}  // namespace std

namespace showplayer_std_compat {

inline bool startsWithNoCase(const char* p, const char* last, const char* word) {
  for (; *word; ++p, ++word)
    if (p == last || std::tolower(static_cast<unsigned char>(*p)) != *word) return false;
  return true;
}

// End of the longest prefix of [first, last) in the general format, or
// first when there is none.
inline const char* generalEnd(const char* first, const char* last) {
  const char* p = first;
  if (p != last && *p == '-') ++p;
  if (startsWithNoCase(p, last, "infinity")) return p + 8;
  if (startsWithNoCase(p, last, "inf")) return p + 3;
  if (startsWithNoCase(p, last, "nan")) {
    const char* q = p + 3;
    if (q != last && *q == '(') {
      const char* r = q + 1;
      while (r != last && (std::isalnum(static_cast<unsigned char>(*r)) || *r == '_')) ++r;
      if (r != last && *r == ')') return r + 1;
    }
    return q;
  }
  bool digits = false;
  while (p != last && *p >= '0' && *p <= '9') ++p, digits = true;
  if (p != last && *p == '.') {
    ++p;
    while (p != last && *p >= '0' && *p <= '9') ++p, digits = true;
  }
  if (!digits) return first;
  if (p != last && (*p == 'e' || *p == 'E')) {
    const char* q = p + 1;
    if (q != last && (*q == '+' || *q == '-')) ++q;
    if (q != last && *q >= '0' && *q <= '9') {
      while (q != last && *q >= '0' && *q <= '9') ++q;
      p = q;
    }
  }
  return p;
}

template <class T>
std::from_chars_result fromChars(const char* first, const char* last, T& value) {
  const char* end = generalEnd(first, last);
  if (end == first) return {first, std::errc::invalid_argument};
  char small[64];
  const size_t n = static_cast<size_t>(end - first);
  char* text = n < sizeof small ? small : static_cast<char*>(std::malloc(n + 1));
  if (!text) return {first, std::errc::not_enough_memory};
  std::memcpy(text, first, n);
  text[n] = '\0';
  const int saved = errno;
  errno = 0;
  T v{};
  if constexpr (std::is_same_v<T, float>) v = std::strtof(text, nullptr);
  else if constexpr (std::is_same_v<T, double>) v = std::strtod(text, nullptr);
  else v = std::strtold(text, nullptr);
  // A subnormal result is a value; only overflow and underflow to zero are
  // out of range.
  const bool range = errno == ERANGE && (v == 0 || v == HUGE_VAL || v == -HUGE_VAL);
  errno = saved;
  if (text != small) std::free(text);
  if (range) return {end, std::errc::result_out_of_range};
  value = v;
  return {end, std::errc()};
}

}  // namespace showplayer_std_compat

namespace std {

#if !defined(__cpp_lib_to_chars)
inline from_chars_result from_chars(const char* first, const char* last, double& value) {
  return showplayer_std_compat::fromChars(first, last, value);
}
inline from_chars_result from_chars(const char* first, const char* last, float& value) {
  return showplayer_std_compat::fromChars(first, last, value);
}
#endif

}  // namespace std

#endif  // __cplusplus
