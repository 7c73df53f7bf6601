// The frame loop. One turn of the loop takes one waiting window event or, when
// none is waiting, draws one frame: the runner draws the frame for the clock
// value reached at the end of the previous frame, the clock advances by the
// milliseconds that passed (or by the fixed step), and the frame is presented.
#include "shell/player.h"

#include <cstdio>
#include <memory>
#include <string>

#include "output/vertex_batch.h"
#include "platform/audio/audio.h"
#include "platform/audio/recorder.h"
#include "platform/audio/wav_writer.h"
#include "platform/files/files.h"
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
  if (cl.audioOut) recorder = std::make_unique<audio::Recorder>(*sound.system, audioFile);
  if (!sound.warning.empty()) std::fprintf(stderr, "showplayer: warning: %s\n", sound.warning.c_str());
  g_show.sound = sound.system.get();
  // A deterministic run must not let the music switch's real duration move the show.
  g_show.milliseconds = cl.fixedStepMs ? nullptr : &systemMilliseconds;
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
