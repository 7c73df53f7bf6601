// The browser build's stand-in for floating-point std::from_chars, held to
// the native library's own on the same characters: where each stops, what
// it reports and the value's bits.
#include "platform/web/std_compat.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

TEST(StdCompat, FromCharsReadsAsTheLibraryDoes) {
  const char* cases[] = {
      "0",       "-0",     "1.5",    "-.5",     ".5",      "5.",       "12x",     "1e3",    "1e",     "1e+",
      "1e-2z",   "1E+2",   "+1",     " 1",      "",        "-",        ".",       "0x1p3",  "inf",    "-Infinity",
      "infin",   "nan",    "NaN(12)", "nan(",   "1e400",   "-1e400",   "0.1",     "3.14159265358979323846",
      "123456789012345678901234567890", "4.9406564584124654e-324", "2.2250738585072014e-308", "1e-400", "-1e-400", "1..2", "e5",
  };
  for (const char* text : cases) {
    const char* last = text + std::strlen(text);
    double want = -7.0, got = -7.0;
    const auto w = std::from_chars(text, last, want);
    const auto g = showplayer_std_compat::fromChars(text, last, got);
    EXPECT_EQ(g.ptr - text, w.ptr - text) << '"' << text << '"';
    EXPECT_EQ(g.ec, w.ec) << '"' << text << '"';
    if (w.ec == std::errc() && want == want) {
      EXPECT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(want)) << text;
    } else if (w.ec != std::errc()) {
      EXPECT_EQ(got, -7.0) << '"' << text << '"';
    }
  }
}

}  // namespace
