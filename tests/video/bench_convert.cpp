// The colour conversion of one 1080p picture, per path, on one thread and
// split into two bands on two, beside libswscale's for the same job.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "platform/video/colour_convert.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace {

constexpr uint32_t kW = 1920, kH = 1080;

struct Pictures {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(size_t{kW} * kH * 4);
  std::vector<uint8_t> y = std::vector<uint8_t>(size_t{kW} * kH);
  std::vector<uint8_t> cb = std::vector<uint8_t>(size_t{kW / 2} * (kH / 2));
  // Copies cb, so cb must stay declared above it; both hold 960 x 540 bytes, one per 2 x 2 block
  // of pixels.
  std::vector<uint8_t> cr = cb;
  Pictures() {
    // The fixed seed gives each benchmark the same bytes, so their times compare on equal input.
    std::mt19937 rng(1);
    for (uint8_t& b : pixels) b = static_cast<uint8_t>(rng());
  }
  video::BgrxPicture in() const { return {pixels.data(), kW * 4, kW, kH}; }
  video::Yuv420Planes out() { return {y.data(), cb.data(), cr.data(), kW, kW / 2, kW / 2}; }
};

void convert(benchmark::State& state, video::ConvertPath path) {
  Pictures p;
  for (auto _ : state) {
    video::convertToYuv420(p.in(), p.out(), 0, kH, path);
    benchmark::DoNotOptimize(p.y.data());
  }
}

void convertTwoBands(benchmark::State& state) {
  Pictures p;
  for (auto _ : state) {
    // The split at row 540 is even, so no 2 x 2 chroma block straddles the bands and the two
    // threads write separate rows. A new thread is started in each iteration, so its start and
    // join count in the measured time.
    std::thread other([&] { video::convertToYuv420(p.in(), p.out(), kH / 2, kH, video::ConvertPath::Best); });
    video::convertToYuv420(p.in(), p.out(), 0, kH / 2, video::ConvertPath::Best);
    other.join();
    benchmark::DoNotOptimize(p.y.data());
  }
}

// What the encoder used before: swscale with full-range BT.709 in, limited out.
void convertSwscale(benchmark::State& state) {
  Pictures p;
  // Set up once before the loop, which keeps this cost out of the timing.
  SwsContext* sws = sws_getContext(kW, kH, AV_PIX_FMT_BGR0, kW, kH, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr,
                                   nullptr, nullptr);
  const int* coefficients = sws_getCoefficients(SWS_CS_ITU709);
  // Range 1 is full for the source, 0 limited for the output; brightness 0 and 1 << 16, which is
  // 1.0 in 16.16 fixed point, leave brightness, contrast and saturation unchanged.
  sws_setColorspaceDetails(sws, coefficients, 1, coefficients, 0, 0, 1 << 16, 1 << 16);
  const uint8_t* src[4] = {p.pixels.data(), nullptr, nullptr, nullptr};
  const int srcStride[4] = {static_cast<int>(kW * 4), 0, 0, 0};
  uint8_t* dst[4] = {p.y.data(), p.cb.data(), p.cr.data(), nullptr};
  const int dstStride[4] = {static_cast<int>(kW), static_cast<int>(kW / 2), static_cast<int>(kW / 2), 0};
  for (auto _ : state) {
    sws_scale(sws, src, srcStride, 0, static_cast<int>(kH), dst, dstStride);
    benchmark::DoNotOptimize(p.y.data());
  }
  sws_freeContext(sws);
}

BENCHMARK(convertSwscale)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convert, scalar, video::ConvertPath::Scalar)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convert, best, video::ConvertPath::Best)->Unit(benchmark::kMillisecond);
// Timed by the wall clock, since the default CPU time covers just the main thread and would miss
// the other band's work.
BENCHMARK(convertTwoBands)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
