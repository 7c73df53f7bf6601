// bench_show: plays the built-in show in-process, headless (no window,
// headless audio), with a fixed step, over a fixed set of stretches spread
// evenly from tick 0 to the script's exit tick, and reports frames per
// second, milliseconds per frame split into scene work and rasterization, the
// 99th percentile and the worst frame time, the time to load every resource
// and the peak memory of the process.
//
//   build/make_show_data build/showdata          # once: the show's data
//   build-bench/bench/bench_show --size 1920x1080
//   build-bench/bench/bench_show --size 640x480 --threads 2 --csv
//
// Options:
//   --data DIR               the generated show data (default build/showdata)
//   --size WxH               back-buffer size (default 640x480)
//   --threads N              rasterizer threads of the device (default 1)
//   --stretches N            stretches of frames (default 12)
//   --frames-per-stretch N   frames in each stretch (default 60)
//   --fps N                  the fixed step is 1000 / N ms (default 60)
//   --continuous             continuous play instead: one stretch of 60 s of
//                            show from tick 0 (3600 frames at 60 fps), so the
//                            percentile and worst frame are those a viewer
//                            meets, each layer's first shading included
//   --csv                    also one line per stretch, comma separated, with
//                            its frame-time percentile and worst frame and a
//                            hash of the stretch's last frame (the same
//                            hashes before and after a change: same pixels)
//   --frame-times FILE       also one line per frame to FILE: its stretch's
//                            start tick, its number in the stretch, its time
//                            in ms and how many picture layers it shaded anew
//                            into kept colours (the rest only blend them)
//   --frames-out FILE        also every frame's pixels to FILE (a fifo, say),
//                            for frame_diff: a header "SPFR", width and
//                            height (uint32 each), then per frame its rows of
//                            32-bit XRGB words
//   --peer [PROGRAM]         then run the peer at the same size: gl_fill (Mesa's
//                            llvmpipe filling five blended textured quads a
//                            frame, LP_NUM_THREADS set to --threads; by default
//                            the one beside bench_show) for --peer-frames
//                            frames (default 100), and print both frame rates
//                            and their ratio
//
// Run each size in its own process: the peak memory is the process's
// (VmHWM), so it covers loading and the frames at that size only.
//
// "raster" is the time the device spent inside DrawPrimitive and Clear and
// waiting for queued draws (with threads a draw returns before it is done
// and the scene work goes on meanwhile); "scene" is the rest of each frame: the timeline walk, motion, transform,
// lighting, clipping and vertex output. A frame's time runs from the start of
// its timeline walk to the return of its Present, which waits for the frame
// before to be drawn and read, as a window's does (frames in flight: the
// scene work of a frame runs while the threads finish the one before); a
// stretch's last frame also waits for its own. The 99th percentile is the
// nearest rank.
// Exit status 0, or 1 when the show does not load or a frame fails.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "common/ticks.h"
#include "output/vertex_batch.h"
#include "platform/audio/audio.h"
#include "platform/files/files.h"
#include "script/show.h"
#include "shell/device_setup.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  std::string dataDir = "build/showdata";
  int width = 640, height = 480;
  int threads = 1;
  int stretches = 12;
  int framesPerStretch = 60;
  int fps = 60;
  bool csv = false;
  bool continuous = false;
  std::string framesOut;
  std::string frameTimes;
  bool peer = false;
  std::string peerProgram;  // empty: gl_fill beside this program
  int peerFrames = 100;
};

bool parsePositive(const char* text, int& out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < 1 || v > 100000) return false;
  out = static_cast<int>(v);
  return true;
}

bool parseSize(const char* text, int& w, int& h) {
  const char* x = std::strchr(text, 'x');
  if (!x) return false;
  const std::string a(text, x);
  return parsePositive(a.c_str(), w) && parsePositive(x + 1, h) && w <= 8192 && h <= 8192;
}

bool parseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    bool ok = value != nullptr;
    if (arg == "--csv") {
      o.csv = true;
      continue;
    } else if (arg == "--continuous") {
      o.continuous = true;
      continue;
    } else if (arg == "--peer") {
      o.peer = true;
      if (value && value[0] != '-') {
        o.peerProgram = value;
        ++i;
      }
      continue;
    } else if (arg == "--peer-frames" && value) {
      ok = parsePositive(value, o.peerFrames);
    } else if (arg == "--frame-times" && value) {
      o.frameTimes = value;
    } else if (arg == "--frames-out" && value) {
      o.framesOut = value;
    } else if (arg == "--data" && value) {
      o.dataDir = value;
    } else if (arg == "--size" && value) {
      ok = parseSize(value, o.width, o.height);
    } else if (arg == "--threads" && value) {
      ok = parsePositive(value, o.threads);
    } else if (arg == "--stretches" && value) {
      ok = parsePositive(value, o.stretches);
    } else if (arg == "--frames-per-stretch" && value) {
      ok = parsePositive(value, o.framesPerStretch);
    } else if (arg == "--fps" && value) {
      ok = parsePositive(value, o.fps);
    } else {
      ok = false;
    }
    if (!ok) {
      std::fprintf(stderr, "bench_show: bad option %s (see the comment atop bench_show.cpp)\n", arg.c_str());
      return false;
    }
    ++i;
  }
  if (o.continuous) {
    o.stretches = 1;
    o.framesPerStretch = 60 * o.fps;
  }
  return true;
}

// Peak resident memory of this process in KiB, or 0 when unknown.
long peakResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Stands in for a window: a window's presenter has each frame read behind
// its queued draws and shows it at the next Present, which waits for it, so
// frame times are those a viewer sees. Only the copy to the screen is left
// out.
class ReadingPresenter final : public gfx::Presenter {
 public:
  void present(const gfx::Surface& backBuffer) override { (void)backBuffer.data(); }
  gfx::QueuedRead::Reader beginFrame(const gfx::Surface&) override {
    return [](const uint8_t*, int32_t, uint32_t, uint32_t) {};
  }
};

struct Stretch {
  int startTick = 0;
  int frames = 0;
  double wallMs = 0, rasterMs = 0;
  uint64_t draws = 0, primitives = 0, layerShadings = 0;
  uint64_t frameHash = 0;
  std::vector<double> frameMs;  // each frame's time, in order
  std::vector<uint64_t> frameShadings;  // each frame's layers shaded anew, in order
};

// The nearest-rank percentile p (0..100) of the times, and 0 for none.
double percentileMs(std::vector<double> times, double p) {
  if (times.empty()) return 0;
  std::sort(times.begin(), times.end());
  const auto rank = static_cast<size_t>(std::ceil(p / 100.0 * static_cast<double>(times.size())));
  return times[std::clamp<size_t>(rank, 1, times.size()) - 1];
}

double worstMs(const std::vector<double>& times) {
  return times.empty() ? 0 : *std::max_element(times.begin(), times.end());
}

// FNV-1a over the colour of every pixel of the surface.
uint64_t hashPixels(const gfx::Surface& s) {
  uint64_t h = 1469598103934665603ull;
  for (uint32_t y = 0; y < s.height(); ++y)
    for (uint32_t x = 0; x < s.width(); ++x) {
      const uint32_t c = s.readArgb(x, y) & 0x00FFFFFFu;
      for (int k = 0; k < 3; ++k) {
        h ^= (c >> (8 * k)) & 0xFFu;
        h *= 1099511628211ull;
      }
    }
  return h;
}

// Runs the peer at width x height on `threads` llvmpipe threads and returns
// its frames per second, or a negative number (with a line on stderr) when
// it cannot be run or prints nothing usable.
double runPeer(const Options& o) {
  std::string program = o.peerProgram;
  if (program.empty()) {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string();
    dir = dir.substr(0, dir.find_last_of('/') + 1);
    program = dir + "gl_fill";
  }
  const std::string command = "LP_NUM_THREADS=" + std::to_string(o.threads) + " '" + program + "' " +
                              std::to_string(o.width) + " " + std::to_string(o.height) + " 5 " +
                              std::to_string(o.peerFrames) + " 2>/dev/null";
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> pipe(popen(command.c_str(), "r"), &pclose);
  char line[512] = {};
  double fps = -1;
  while (pipe && std::fgets(line, sizeof line, pipe.get())) {
    const char* at = std::strstr(line, ": ");
    if (at) fps = std::strtod(at + 2, nullptr);
  }
  if (!(fps > 0)) std::fprintf(stderr, "bench_show: the peer %s printed no frame rate\n", program.c_str());
  return fps > 0 ? fps : -1;
}

// Writes the surface's pixels, row after row, as 32-bit XRGB words.
bool writeFrame(std::FILE* out, const gfx::Surface& s) {
  std::vector<uint32_t> row(s.width());
  for (uint32_t y = 0; y < s.height(); ++y) {
    for (uint32_t x = 0; x < s.width(); ++x) row[x] = s.readArgb(x, y) & 0x00FFFFFFu;
    if (std::fwrite(row.data(), 4, row.size(), out) != row.size()) return false;
  }
  return true;
}

// The show and batches live as long as in the player: for the whole process.
sp::Show g_show;
sp::VertexBatch g_batchA;
sp::VertexBatch g_batchB;

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parseOptions(argc, argv, o)) return 2;
  files::setDataRoot(o.dataDir);

  sp::DeviceRequest request;
  request.screenWidth = o.width;
  request.screenHeight = o.height;
  request.fullScreen = true;
  request.settings.displayMode = {static_cast<uint32_t>(o.width), static_cast<uint32_t>(o.height), 60,
                                  gfx::Format::X8R8G8B8};
  request.settings.threads = o.threads;
  sp::DeviceContext ctx;
  ReadingPresenter presenter;
  if (gfx::failed(sp::createDevice(request, &presenter, ctx, g_batchA, g_batchB))) {
    sp::releaseDevice(ctx, g_batchA, g_batchB);
    std::fprintf(stderr, "bench_show: cannot create the device for %d x %d\n", o.width, o.height);
    return 1;
  }
  audio::Created sound = audio::create(audio::Output::Headless);

  // Fixed step (no real-time clock): repeatable frames.
  const sp::FrameContext frame{ctx.device, &g_batchA, &g_batchB, o.width, o.height, nullptr};
  sp::ShowSettings settings;
  settings.depthFormat = ctx.depthFormat;
  auto finish = [&](int status) {
    g_show.music.reset();
    sp::releaseDevice(ctx, g_batchA, g_batchB);
    return status;
  };

  const Clock::time_point loadStart = Clock::now();
  const sp::LoadResult loaded = sp::loadShow(g_show, settings, frame, *sound.system);
  const double loadMs = msSince(loadStart);
  if (!loaded) {
    std::fprintf(stderr, "bench_show: %s (is %s/data complete? make_show_data writes it)\n",
                 loaded.message().c_str(), o.dataDir.c_str());
    return finish(1);
  }

  const double stepTicks = 1000.0 / o.fps * sp::kTicksPerMs;
  const double stretchTicks = stepTicks * o.framesPerStretch;
  const int lastTick = g_show.exitTick > 0 ? g_show.exitTick : 14375;
  const double span = lastTick - stretchTicks - 1 > 0 ? lastTick - stretchTicks - 1 : 0;

  std::unique_ptr<std::FILE, int (*)(std::FILE*)> framesOut(nullptr, &std::fclose);
  if (!o.framesOut.empty()) {
    framesOut.reset(std::fopen(o.framesOut.c_str(), "wb"));
    const uint32_t header[3] = {0x52465053u, static_cast<uint32_t>(o.width), static_cast<uint32_t>(o.height)};  // "SPFR"
    if (!framesOut || std::fwrite(header, 4, 3, framesOut.get()) != 3) {
      std::fprintf(stderr, "bench_show: cannot write %s\n", o.framesOut.c_str());
      return finish(1);
    }
  }

  std::unique_ptr<std::FILE, int (*)(std::FILE*)> frameTimes(nullptr, &std::fclose);
  if (!o.frameTimes.empty()) {
    frameTimes.reset(std::fopen(o.frameTimes.c_str(), "w"));
    if (!frameTimes) {
      std::fprintf(stderr, "bench_show: cannot write %s\n", o.frameTimes.c_str());
      return finish(1);
    }
    std::fprintf(frameTimes.get(), "start_tick,frame,ms,layer_shadings\n");
  }

  std::vector<Stretch> stretches;
  bool failed = false;
  for (int s = 0; s < o.stretches && !failed; ++s) {
    Stretch st;
    st.startTick = o.stretches == 1 ? 0 : static_cast<int>(span * s / (o.stretches - 1));
    ctx.device->resetStats();
    const Clock::time_point start = Clock::now();
    for (int f = 0; f < o.framesPerStretch; ++f) {
      const Clock::time_point frameStart = Clock::now();
      const uint64_t shadingsBefore = ctx.device->stats().layerShadings;
      const sp::FrameOutcome outcome = g_show.runTimeline(frame, st.startTick + f * stepTicks);
      if (outcome == sp::FrameOutcome::Failed) {
        std::fprintf(stderr, "bench_show: %s\n", g_show.failure().message().c_str());
        failed = true;
      }
      if (outcome != sp::FrameOutcome::Continue) break;
      ctx.device->Present(nullptr, nullptr, nullptr, nullptr);
      // The stretch ends with its last frame drawn.
      if (f + 1 == o.framesPerStretch) (void)ctx.device->backBuffer().data();
      st.frameMs.push_back(msSince(frameStart));
      st.frameShadings.push_back(ctx.device->stats().layerShadings - shadingsBefore);
      ++st.frames;
      if (framesOut && !writeFrame(framesOut.get(), ctx.device->backBuffer())) {
        std::fprintf(stderr, "bench_show: cannot write %s\n", o.framesOut.c_str());
        failed = true;
        break;
      }
    }
    st.wallMs = msSince(start);
    if (o.csv) st.frameHash = hashPixels(ctx.device->backBuffer());
    const gfx::DeviceStats stats = ctx.device->stats();
    st.rasterMs = static_cast<double>(stats.drawNanoseconds + stats.clearNanoseconds + stats.waitNanoseconds) / 1e6;
    st.draws = stats.draws;
    st.layerShadings = stats.layerShadings;
    if (frameTimes)
      for (size_t f = 0; f < st.frameMs.size(); ++f)
        std::fprintf(frameTimes.get(), "%d,%zu,%.3f,%llu\n", st.startTick, f, st.frameMs[f],
                     static_cast<unsigned long long>(st.frameShadings[f]));
    st.primitives = stats.primitives;
    stretches.push_back(st);
  }

  Stretch total;
  for (const Stretch& st : stretches) {
    total.frames += st.frames;
    total.wallMs += st.wallMs;
    total.rasterMs += st.rasterMs;
    total.draws += st.draws;
    total.primitives += st.primitives;
    total.layerShadings += st.layerShadings;
    total.frameMs.insert(total.frameMs.end(), st.frameMs.begin(), st.frameMs.end());
  }
  const double frames = total.frames > 0 ? total.frames : 1;
  if (o.csv) {
    std::printf("start_tick,frames,ms_per_frame,scene_ms,raster_ms,draws_per_frame,triangles_per_frame,p99_ms,worst_ms,"
                "last_frame_hash\n");
    for (const Stretch& st : stretches) {
      const double n = st.frames > 0 ? st.frames : 1;
      std::printf("%d,%d,%.3f,%.3f,%.3f,%.1f,%.1f,%.3f,%.3f,%016llx\n", st.startTick, st.frames, st.wallMs / n,
                  (st.wallMs - st.rasterMs) / n, st.rasterMs / n, static_cast<double>(st.draws) / n,
                  static_cast<double>(st.primitives) / n, percentileMs(st.frameMs, 99), worstMs(st.frameMs),
                  static_cast<unsigned long long>(st.frameHash));
    }
  }
  std::printf("size %dx%d, threads %d, %d stretches of %d frames at %d fps step\n", o.width, o.height, o.threads,
              o.stretches, o.framesPerStretch, o.fps);
  std::printf("frames per second  %.1f\n", total.wallMs > 0 ? 1000.0 * total.frames / total.wallMs : 0.0);
  std::printf("ms per frame       %.3f (scene %.3f, raster %.3f)\n", total.wallMs / frames,
              (total.wallMs - total.rasterMs) / frames, total.rasterMs / frames);
  std::printf("draws per frame    %.1f, triangles per frame %.1f\n", static_cast<double>(total.draws) / frames,
              static_cast<double>(total.primitives) / frames);
  std::printf("layers shaded anew %llu (of kept picture layers; the rest blend kept colours)\n",
              static_cast<unsigned long long>(total.layerShadings));
  std::printf("load ms            %.1f\n", loadMs);
  std::printf("peak memory MiB    %.1f\n", static_cast<double>(peakResidentKiB()) / 1024.0);
  std::printf("p99 frame ms       %.3f\n", percentileMs(total.frameMs, 99));
  std::printf("worst frame ms     %.3f\n", worstMs(total.frameMs));
  if (o.peer && !failed) {
    const double fps = total.wallMs > 0 ? 1000.0 * total.frames / total.wallMs : 0.0;
    const double peerFps = runPeer(o);
    if (peerFps <= 0) return finish(1);
    std::printf("llvmpipe frames/s  %.1f (%d threads, five blended textured quads a frame)\n", peerFps, o.threads);
    std::printf("x llvmpipe         %.2f\n", fps / peerFps);
  }
  return finish(failed ? 1 : 0);
}
