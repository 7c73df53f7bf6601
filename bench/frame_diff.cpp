// frame_diff: compares two frame streams written by bench_show --frames-out
// and prints the largest difference of one colour channel between them,
// where it first occurs, and how many channels differ by each amount. Both
// streams are read as they come, so two bench_show runs can write into
// fifos while this reads them:
//
//   mkfifo /tmp/a /tmp/b
//   old/bench_show --size 640x480 --stretches 1 --frames-per-stretch 14375 --fps 20 --frames-out /tmp/a &
//   new/bench_show --size 640x480 --stretches 1 --frames-per-stretch 14375 --fps 20 --frames-out /tmp/b &
//   build/bench/bench/frame_diff /tmp/a /tmp/b
//
// Exit status 0 when both streams hold the same number of frames of one
// size (whatever their differences), 1 otherwise (with the figures of the
// frames both hold, when they end apart).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

bool readHeader(std::FILE* f, uint32_t& w, uint32_t& h) {
  uint32_t header[3];
  if (std::fread(header, 4, 3, f) != 3 || header[0] != 0x52465053u) return false;  // "SPFR"
  w = header[1];
  h = header[2];
  return w > 0 && h > 0 && w <= 8192 && h <= 8192;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: frame_diff FRAMES_A FRAMES_B\n");
    return 1;
  }
  File a(std::fopen(argv[1], "rb"), &std::fclose), b(std::fopen(argv[2], "rb"), &std::fclose);
  uint32_t wa = 0, ha = 0, wb = 0, hb = 0;
  if (!a || !b || !readHeader(a.get(), wa, ha) || !readHeader(b.get(), wb, hb) || wa != wb || ha != hb) {
    std::fprintf(stderr, "frame_diff: %s and %s are not frame streams of one size\n", argv[1], argv[2]);
    return 1;
  }
  const size_t pixels = static_cast<size_t>(wa) * ha;
  std::vector<uint32_t> fa(pixels), fb(pixels);
  uint64_t byAmount[256] = {};
  bool truncated = false;
  unsigned largest = 0;
  long frames = 0, largestFrame = -1, framesDiffering = 0;
  uint32_t largestX = 0, largestY = 0, largestA = 0, largestB = 0;
  for (;; ++frames) {
    const size_t ra = std::fread(fa.data(), 4, pixels, a.get()), rb = std::fread(fb.data(), 4, pixels, b.get());
    if (ra == 0 && rb == 0) break;
    if (ra != pixels || rb != pixels) {
      std::fprintf(stderr, "frame_diff: the streams end apart at frame %ld (the figures below cover those before)\n",
                   frames);
      truncated = true;
      break;
    }
    bool differs = false;
    for (size_t i = 0; i < pixels; ++i) {
      if (fa[i] == fb[i]) continue;
      differs = true;
      for (int sh = 0; sh < 24; sh += 8) {
        const int ca = static_cast<int>(fa[i] >> sh & 0xFF), cb = static_cast<int>(fb[i] >> sh & 0xFF);
        const auto d = static_cast<unsigned>(std::abs(ca - cb));
        ++byAmount[d];
        if (d > largest) {
          largest = d;
          largestFrame = frames;
          largestX = static_cast<uint32_t>(i % wa);
          largestY = static_cast<uint32_t>(i / wa);
          largestA = fa[i];
          largestB = fb[i];
        }
      }
    }
    framesDiffering += differs;
  }
  std::printf("%ld frames of %ux%u, %ld differ\n", frames, wa, ha, framesDiffering);
  std::printf("largest channel difference %u", largest);
  if (largestFrame >= 0) {
    std::printf(" (first at frame %ld, pixel %u,%u: %06x against %06x)", largestFrame, largestX, largestY, largestA,
                largestB);
  }
  std::printf("\n");
  for (unsigned d = 1; d < 256; ++d)
    if (byAmount[d]) std::printf("channels differing by %u: %llu\n", d, static_cast<unsigned long long>(byAmount[d]));
  return truncated ? 1 : 0;
}
