// The frame loop. One turn of the loop takes one waiting window event or, when
// none is waiting, draws one frame: the runner draws the frame for the clock
// value reached at the end of the previous frame, the clock advances by the
// milliseconds that passed (or by the fixed step), and the frame is presented.
#include "shell/player.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "output/vertex_batch.h"
#include "platform/audio/audio.h"
#include "platform/audio/recorder.h"
#include "platform/audio/wav_writer.h"
#include "platform/files/files.h"
#include "platform/video/video.h"
#include "platform/window/window.h"
#include "script/show.h"
#include "script/timeline_listing.h"
#include "shell/device_setup.h"
#include "shell/frame_clock.h"
#include "shell/message_loop.h"
#include "shell/screenshot.h"

namespace sp {

namespace {

constexpr const char* kWindowTitle = "D3D Tutorial 01: CreateDevice";

// The show and the two batches live for the whole process, as on the original.
Show g_show;
VertexBatch g_batchA;
VertexBatch g_batchB;

uint32_t systemMilliseconds() {
  static std::unique_ptr<window::Clock> clock = window::createSystemClock();
  return clock->milliseconds();
}

void printWarnings(const Show& show) {
  for (const std::string& w : show.warnings) std::fprintf(stderr, "showplayer: warning: %s\n", w.c_str());
}

bool readScript(const std::string& file, std::string& text, std::string& error) {
  files::FileBytes f = files::readShowFile(file, 64u << 20);
  if (!f.ok()) {
    error = file + ": " + files::describe(f.error);
    return false;
  }
  text.assign(f.bytes.begin(), f.bytes.end());
  return true;
}

// --- Recording ---------------------------------------------------------------
// The recording owns its clock: frame n is drawn for start + n * 20 / fps
// ticks, worked out from n each time so nothing drifts, and before it the mix
// is pulled up to output sample floor(n * 44100 / fps), so music started on a
// frame starts on that frame's first sample and the sound lasts exactly as
// long as the pictures. SIGINT and SIGTERM only raise a flag the loop checks,
// so every way out reaches the encoder's close(). The flag is a lock-free
// atomic, not a volatile sig_atomic_t, because the handler may run on another
// thread than the loop's (the drawing threads and x264's leave the signals
// unblocked).

std::atomic<int> g_stopRequested{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler stores to it");

extern "C" void onStopSignal(int) { g_stopRequested = 1; }

// SIGINT and SIGTERM set g_stopRequested while it lives.
class StopSignals {
 public:
  StopSignals() {
    g_stopRequested = 0;
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &oldInt_);
    sigaction(SIGTERM, &action, &oldTerm_);
  }
  ~StopSignals() {
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGTERM, &oldTerm_, nullptr);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  struct sigaction oldInt_ {};
  struct sigaction oldTerm_ {};
};

// floor(n * perSecond * den / num) without overflow for any frame count the
// loop can reach (num, den <= 1e6, perSecond <= 44100 * 20).
int64_t scaledFloor(uint64_t n, int64_t perSecond, const FrameRate& rate) {
  const uint64_t num = static_cast<uint64_t>(rate.num);
  const uint64_t k = static_cast<uint64_t>(perSecond) * static_cast<uint64_t>(rate.den);
  return static_cast<int64_t>((n / num) * k + (n % num) * k / num);
}

// The show time of frame n, in ticks since the start tick.
double frameTicks(uint64_t n, const FrameRate& rate) {
  const uint64_t num = static_cast<uint64_t>(rate.num);
  const uint64_t k = 20 * static_cast<uint64_t>(rate.den);
  return static_cast<double>((n / num) * k) + static_cast<double>((n % num) * k) / static_cast<double>(num);
}

// Ticks done of the total (when known), frames per second and time left, in
// place on one line.
class Progress {
 public:
  Progress(const std::string& file, double totalTicks, window::Clock& clock)
      : file_(file), total_(totalTicks), clock_(clock), shown_(isatty(STDERR_FILENO) == 1) {
    startMs_ = lastMs_ = clock_.milliseconds();
  }

  void update(double ticksDone, uint64_t frames, bool force) {
    if (!shown_) return;
    const uint32_t now = clock_.milliseconds();
    if (!force && now - lastMs_ < 250) return;
    lastMs_ = now;
    const double seconds = std::max(1e-3, (now - startMs_) / 1000.0);
    char line[200];
    if (total_ > 0) {
      const double speed = ticksDone / seconds;  // show ticks per wall second
      const double left = speed > 0 ? std::max(0.0, total_ - ticksDone) / speed : 0;
      const long leftSeconds = static_cast<long>(std::min(left, 359999.0));
      std::snprintf(line, sizeof line, "\rrecording %s: tick %.0f of %.0f (%.0f%%), %.1f fps, %ld:%02ld left  ",
                    file_.c_str(), ticksDone, total_, 100.0 * std::min(1.0, ticksDone / total_), frames / seconds,
                    leftSeconds / 60, leftSeconds % 60);
    } else {
      std::snprintf(line, sizeof line, "\rrecording %s: tick %.0f, %.1f fps  ", file_.c_str(), ticksDone,
                    frames / seconds);
    }
    std::fputs(line, stderr);
    std::fflush(stderr);
    printed_ = true;
  }

  void finish() {
    if (printed_) std::fputc('\n', stderr);
    printed_ = false;
  }

 private:
  std::string file_;
  double total_;
  window::Clock& clock_;
  bool shown_;
  bool printed_ = false;
  uint32_t startMs_ = 0, lastMs_ = 0;
};

// Draws and encodes the frames; closes the video (and the WAV, when there is
// one) on every way out. Returns the exit status.
int recordShow(const CommandLine& cl, gfx::Device& device, audio::System& sound, video::Encoder& videoFile,
               audio::WavWriter* wav) {
  const FrameRate rate = cl.fps.value_or(FrameRate{});
  const std::string& file = *cl.record;
  double totalTicks = 0;
  if (g_show.exitTick >= 0) totalTicks = std::max(0.0, static_cast<double>(g_show.exitTick) - cl.startOffset);
  if (cl.frames) {
    const double byFrames = frameTicks(*cl.frames, rate);
    totalTicks = totalTicks > 0 ? std::min(totalTicks, byFrames) : byFrames;
  }
  std::unique_ptr<window::Clock> wallClock = window::createSystemClock();
  Progress progress(file, totalTicks, *wallClock);

  int status = 0;
  auto report = [&](const std::string& what) {
    progress.finish();
    std::fprintf(stderr, "showplayer: %s\n", what.c_str());
    status = 1;
  };

  std::vector<int16_t> mix;
  int64_t samplesDone = 0;
  bool soundOk = true;
  // Pulls and writes the mix up to output sample `due`.
  auto pullSound = [&](int64_t due) {
    constexpr int64_t kChunk = 4096;
    while (soundOk && samplesDone < due) {
      const int64_t n = std::min(kChunk, due - samplesDone);
      mix.resize(static_cast<size_t>(n) * audio::kChannels);
      if (!sound.render(mix)) {
        report("--record " + file + ": cannot pull the sound mix");
        soundOk = false;
      } else if (std::string e = videoFile.addAudio(mix); !e.empty()) {
        report("--record " + file + ": " + e);
        soundOk = false;
      } else if (wav && !wav->write(mix)) {
        report("--audio-out " + *cl.audioOut + ": " + (wav->error().empty() ? "cannot write" : wav->error()));
        soundOk = false;
      }
      samplesDone += n;
    }
    return soundOk;
  };

  std::vector<bool> shotTaken(cl.shots.size(), false);
  std::vector<uint32_t> converted;
  // A 32-bit frame is converted on the drawing threads behind its draws and
  // handed to the encoder at the end of the next frame, so the next frame's
  // draws start without waiting for this one's last band.
  struct Converting {
    gfx::QueuedRead read;
    int picture = -1;
  };
  Converting converting[2];
  auto handOver = [&](Converting& c) {
    device.FinishRead(c.read);
    const int picture = std::exchange(c.picture, -1);
    if (std::string e = videoFile.endFrame(picture); !e.empty()) report("--record " + file + ": " + e);
    return status == 0;
  };
  uint64_t n = 0;
  while (g_stopRequested == 0 && !(cl.frames && n >= *cl.frames)) {
    // The sound before this frame goes out before the timeline starts or switches music.
    if (!pullSound(scaledFloor(n, audio::kRate, rate))) break;
    const FrameOutcome outcome = g_show.runTimeline(frameTicks(n, rate) + cl.startOffset);
    if (outcome == FrameOutcome::Ended) break;
    if (outcome == FrameOutcome::Failed) {
      report(g_show.failure().message());
      break;
    }
    const gfx::Surface& back = device.backBuffer();
    for (size_t i = 0; i < cl.shots.size(); ++i) {
      if (shotTaken[i] || g_show.lastShowTime() < cl.shots[i].tick) continue;
      shotTaken[i] = true;
      std::string error;
      if (!writePng(back, cl.shots[i].file, &error)) report(error);
    }
    if (back.format() == gfx::Format::X8R8G8B8 || back.format() == gfx::Format::A8R8G8B8) {
      Converting& c = converting[n % 2];
      std::string e;
      c.picture = videoFile.beginFrame(e);
      if (c.picture < 0) {
        report("--record " + file + ": " + e);
        break;
      }
      const auto fill = [&videoFile, picture = c.picture](const uint8_t* pixels, int32_t pitch, uint32_t y0,
                                                          uint32_t y1) { videoFile.fillRows(picture, pixels, pitch, y0, y1); };
      if (gfx::failed(device.QueueRead(back, c.read, fill))) fill(back.data(), back.pitch(), 0, back.height());
      Converting& before = converting[(n + 1) % 2];
      if (before.picture >= 0 && !handOver(before)) break;
    } else {
      converted.resize(static_cast<size_t>(back.width()) * back.height());
      for (uint32_t y = 0; y < back.height(); ++y)
        for (uint32_t x = 0; x < back.width(); ++x) converted[y * back.width() + x] = back.readArgb(x, y);
      if (std::string e = videoFile.addFrame(reinterpret_cast<const uint8_t*>(converted.data()),
                                             static_cast<int32_t>(back.width() * 4));
          !e.empty()) {
        report("--record " + file + ": " + e);
        break;
      }
    }
    device.Present(nullptr, nullptr, nullptr, nullptr);
    ++n;
    progress.update(frameTicks(n, rate), n, false);
    if (status != 0) break;
  }
  // The last frame still converting: drawn in full, so it goes in the file
  // after any failure too (an encoder's failure is reported once).
  for (Converting& c : converting) {
    if (c.picture < 0) continue;
    if (status == 0) {
      handOver(c);
    } else {
      device.FinishRead(c.read);
      videoFile.endFrame(std::exchange(c.picture, -1));
    }
  }
  // The sound runs to the end of the last picture.
  pullSound(scaledFloor(n, audio::kRate, rate));
  progress.update(frameTicks(n, rate), n, true);
  progress.finish();

  if (std::string e = videoFile.close(); !e.empty()) report("--record " + file + ": " + e);
  if (wav && !wav->close()) report("--audio-out " + *cl.audioOut + ": " + wav->error());
  return status;
}

}  // namespace

int runPlayer(const CommandLine& cl) {
  if (cl.dataDir) files::setDataRoot(*cl.dataDir);

  std::string scriptText;
  if (cl.scriptFile) {
    std::string error;
    if (!readScript(*cl.scriptFile, scriptText, error)) {
      std::fprintf(stderr, "showplayer: %s\n", error.c_str());
      return 1;
    }
  } else {
    scriptText = std::string(builtInScript());
  }
  g_show.scriptText = std::move(scriptText);
  if (cl.scriptFile) g_show.scriptName = *cl.scriptFile;

  if (cl.listTimeline) {
    g_show.parseTimeline();
    printWarnings(g_show);
    std::fputs(listTimeline(g_show).c_str(), stdout);
    return 0;
  }

  // The audio file is opened before anything is shown, so a bad path costs nothing.
  audio::WavWriter audioFile;
  if (cl.audioOut && !audioFile.open(*cl.audioOut)) {
    std::fprintf(stderr, "showplayer: --audio-out %s: %s\n", cl.audioOut->c_str(), audioFile.error().c_str());
    return 2;
  }
  // So is the video file; a stop signal from here on still leaves it finished.
  video::Encoder videoFile;
  std::unique_ptr<StopSignals> stopSignals;
  if (cl.record) {
    const FrameRate rate = cl.fps.value_or(FrameRate{});
    const std::string error =
        videoFile.open(*cl.record, static_cast<uint32_t>(cl.screenWidth), static_cast<uint32_t>(cl.screenHeight),
                       video::Rational{rate.num, rate.den}, audio::kRate, audio::kChannels);
    if (!error.empty()) {
      std::fprintf(stderr, "showplayer: --record %s: %s\n", cl.record->c_str(), error.c_str());
      return 2;
    }
    stopSignals = std::make_unique<StopSignals>();
  }

  std::unique_ptr<window::Window> win;
  if (!cl.headless) {
    window::WindowRequest request;
    request.title = kWindowTitle;
    request.width = static_cast<uint32_t>(cl.screenWidth);
    request.height = static_cast<uint32_t>(cl.screenHeight);
    request.fullScreen = cl.fullScreen;
    std::string error;
    win = window::createWindow(request, &error);
    if (!win) {
      std::fprintf(stderr, "showplayer: %s; --headless runs without a display\n", error.c_str());
      return 1;
    }
  }

  DeviceRequest request;
  request.screenWidth = cl.screenWidth;
  request.screenHeight = cl.screenHeight;
  request.colourDepth = cl.colourDepth;
  request.fullScreen = cl.fullScreen;
  request.settings.displayMode = {static_cast<uint32_t>(cl.screenWidth), static_cast<uint32_t>(cl.screenHeight), 60,
                                  gfx::Format::X8R8G8B8};
  request.settings.threads = cl.threads ? *cl.threads : defaultThreads();
  DeviceContext ctx;
  if (gfx::failed(createDevice(request, win.get(), ctx, g_batchA, g_batchB))) {
    releaseDevice(ctx, g_batchA, g_batchB);
    std::fprintf(stderr, "showplayer: cannot create the graphics device for %d x %d\n", cl.screenWidth,
                 cl.screenHeight);
    return 1;
  }

  g_show.device = ctx.device;
  g_show.screenWidth = cl.screenWidth;
  g_show.screenHeight = cl.screenHeight;
  g_show.batchA = &g_batchA;
  g_show.batchB = &g_batchB;
  g_show.depthFormat = ctx.depthFormat;
  // Writing the audio pulls the mix from a headless layer in step with the clock.
  audio::Created sound =
      audio::create(cl.headless || cl.audioOut ? audio::Output::Headless : audio::Output::Device);
  std::unique_ptr<audio::Recorder> recorder;
  if (cl.audioOut && !cl.record) recorder = std::make_unique<audio::Recorder>(*sound.system, audioFile);
  if (!sound.warning.empty()) std::fprintf(stderr, "showplayer: warning: %s\n", sound.warning.c_str());
  g_show.sound = sound.system.get();
  // A deterministic run must not let the music switch's real duration move the show.
  g_show.milliseconds = cl.fixedStepMs || cl.record ? nullptr : &systemMilliseconds;
  // Everything made from here on is given back on every way out.
  auto finish = [&](int exitStatus) {
    g_show.music.reset();  // before the sound layer it plays through goes
    releaseDevice(ctx, g_batchA, g_batchB);
    return exitStatus;
  };
  const LoadResult loaded = g_show.initShow();
  printWarnings(g_show);
  if (!loaded) {
    std::fprintf(stderr, "showplayer: %s\n", loaded.message().c_str());
    return finish(1);
  }
  if (cl.record) {
    g_show.warnings.clear();
    return finish(recordShow(cl, *ctx.device, *sound.system, videoFile, cl.audioOut ? &audioFile : nullptr));
  }

  std::unique_ptr<window::Clock> clockSource = window::createSystemClock();
  g_show.warnings.clear();
  FrameClock clock;
  clock.start(clockSource->milliseconds());
  std::vector<bool> shotTaken(cl.shots.size(), false);
  uint64_t framesDrawn = 0;
  int status = 0;

  auto poll = [&]() { return win ? win->poll() : window::Event::None; };
  auto recordAudio = [&]() {
    if (recorder && !recorder->advanceTo(clock.ticks())) {
      std::fprintf(stderr, "showplayer: --audio-out %s: %s\n", cl.audioOut->c_str(),
                   audioFile.error().empty() ? "cannot write" : audioFile.error().c_str());
      status = 1;
      return false;
    }
    return true;
  };
  auto frame = [&]() -> bool {
    // The audio up to this frame's clock is written before the timeline
    // starts or switches music, so a piece started now begins at this frame.
    if (!recordAudio()) return false;
    const FrameOutcome outcome = g_show.runTimeline(clock.ticks() + cl.startOffset);
    if (outcome == FrameOutcome::Ended) return false;
    if (outcome == FrameOutcome::Failed) {
      std::fprintf(stderr, "showplayer: %s\n", g_show.failure().message().c_str());
      status = 1;
      return false;
    }
    if (cl.fixedStepMs) {
      clock.advanceBy(*cl.fixedStepMs);
    } else {
      clock.advanceTo(clockSource->milliseconds());
    }
    for (size_t i = 0; i < cl.shots.size(); ++i) {
      if (shotTaken[i] || g_show.lastShowTime() < cl.shots[i].tick) continue;
      shotTaken[i] = true;
      std::string error;
      if (!writePng(ctx.device->backBuffer(), cl.shots[i].file, &error)) {
        std::fprintf(stderr, "showplayer: %s\n", error.c_str());
        status = 1;
      }
    }
    ctx.device->Present(nullptr, nullptr, nullptr, nullptr);
    if (status != 0) return false;
    return !(cl.frames && ++framesDrawn >= *cl.frames);
  };
  runMessageLoop(poll, frame);
  if (status == 0) recordAudio();
  if (cl.audioOut && !audioFile.close()) {
    std::fprintf(stderr, "showplayer: --audio-out %s: %s\n", cl.audioOut->c_str(), audioFile.error().c_str());
    status = 1;
  }

  return finish(status);
}

}  // namespace sp
