// The player: window, device, loading, and the one frame loop every mode
// runs. One turn of the loop takes one waiting window event or, when none is
// waiting, draws one frame (see frame_step.h); the modes differ in their
// timing (live_timing.h, recording.h) and where the frame goes.
//
// The shell owns the show; the device, the window, the sound layer and the
// two vertex batches are made here once and lent to it. Author's mode is an
// AuthorSession (author_session.h), which the frame step consults.
#include "shell/player.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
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
#include "scene/scene.h"
#include "script/show.h"
#include "script/timeline_listing.h"
#include "shell/audio_clock.h"
#include "shell/author_session.h"
#include "shell/data_search.h"
#include "shell/device_setup.h"
#include "shell/frame_step.h"
#include "shell/key_script.h"
#include "shell/letterbox.h"
#include "shell/live_timing.h"
#include "shell/recording.h"
#include "shell/report.h"
#include "shell/show_reload.h"
#include "shell/stop_signals.h"

namespace sp {

namespace {

constexpr const char* kWindowTitle = "D3D Tutorial 01: CreateDevice";

uint32_t systemMilliseconds() {
  static std::unique_ptr<window::Clock> clock = window::createSystemClock();
  return clock->milliseconds();
}

// Reads a script or key file named on the command line whole; `path` gets
// the file read.
LoadResult readScript(const std::string& file, std::string& text, std::string* path = nullptr) {
  files::FileBytes f = files::readFile(file, 64u << 20);
  if (!f.ok()) return LoadResult::failure(file, files::describe(f.error));
  text.assign(f.bytes.begin(), f.bytes.end());
  if (path) *path = f.path;
  return LoadResult::success();
}

// Without --data, the first folder that holds the script's first named file
// becomes the data root. False when none does (the line is printed).
bool findData(const std::string& scriptText) {
  const std::string first = firstNamedFile(scriptText);
  if (first.empty()) return true;
  const std::vector<std::string> folders = dataFolders(currentDataPlaces());
  const std::optional<std::string> found = findDataFolder(folders, first);
  if (!found) {
    std::fprintf(stderr, "showplayer: %s\n", dataNotFoundMessage(first, folders).c_str());
    return false;
  }
  files::setDataRoot(*found);
  return true;
}

// What every show of a run is built with: the command line and what the
// shell lends it.
struct ShowParts {
  const CommandLine& cl;
  const FrameContext& frame;
  gfx::Format depthFormat;
  audio::System& sound;
};

// Builds a show from `scriptText`. Its warnings are kept in the show.
BuiltShow buildShow(const ShowParts& parts, std::string scriptText, bool progressFrames, LoadResult& result) {
  BuiltShow built(audio::makeScope(parts.sound), std::make_unique<Show>());
  ShowSettings settings;
  settings.scriptText = std::move(scriptText);
  if (parts.cl.scriptFile) settings.scriptName = *parts.cl.scriptFile;
  settings.depthFormat = parts.depthFormat;
  settings.musicFollowsTime = parts.cl.author;
  settings.noProgressFrames = !progressFrames;
  result = loadShow(*built.show, settings, parts.frame, *built.sound);
  return built;
}

}  // namespace

int runPlayer(const CommandLine& commandLine) {
  CommandLine cl = commandLine;
  if (cl.dataDir) files::setDataRoot(*cl.dataDir);

  // Author's mode watches every file the show reads, the script first.
  files::ReadLog firstLog;
  std::optional<files::LoggedReads> logging;
  if (cl.author) logging.emplace(&firstLog);
  std::string scriptText;
  std::optional<std::string> scriptPath;  // absolute, so a reload reads the same file
  if (cl.scriptFile) {
    const ScriptFile located = locateScript(*cl.scriptFile, cl.dataDir);
    if (!located.notice.empty()) std::fprintf(stderr, "showplayer: warning: %s\n", located.notice.c_str());
    cl.scriptFile = located.path;
    std::string path;
    if (const LoadResult read = readScript(*cl.scriptFile, scriptText, &path); !read) {
      std::fprintf(stderr, "showplayer: %s\n", read.message().c_str());
      return 1;
    }
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    scriptPath = ec ? path : absolute.string();
  } else {
    scriptText = std::string(builtInScript());
  }

  if (cl.listTimeline) {
    Show show;
    show.scriptText = std::move(scriptText);
    if (cl.scriptFile) show.scriptName = *cl.scriptFile;
    show.parseTimeline();
    printWarnings(show.warnings);
    std::fputs(listTimeline(show).c_str(), stdout);
    return 0;
  }

  KeyScript keyScript;
  if (cl.inputFile) {
    std::string text;
    if (const LoadResult read = readScript(*cl.inputFile, text); !read) {
      std::fprintf(stderr, "showplayer: --input %s\n", read.message().c_str());
      return 2;
    }
    keyScript = parseKeyScript(text, *cl.inputFile);
    if (!keyScript.ok()) {
      std::fprintf(stderr, "showplayer: --input %s\n", keyScript.error.c_str());
      return 2;
    }
  }

  if (!cl.dataDir && !findData(scriptText)) return 1;
  if (cl.screenWidth == 0 && cl.screenHeight == 0) {
    window::DesktopSize desktop;
    if (const LoadResult found = window::desktopSize(desktop); !found) {
      std::fprintf(stderr, "showplayer: %s; --headless runs without a display\n", found.message().c_str());
      return 1;
    }
    cl.screenWidth = static_cast<int32_t>(desktop.width);
    cl.screenHeight = static_cast<int32_t>(desktop.height);
  }
  Letterbox letterbox(static_cast<uint32_t>(cl.screenWidth), static_cast<uint32_t>(cl.screenHeight), cl.stretch);
  const auto showWidth = static_cast<int32_t>(letterbox.showWidth());
  const auto showHeight = static_cast<int32_t>(letterbox.showHeight());

  // The audio file is opened before anything is shown, so a bad path costs
  // nothing.
  audio::WavWriter audioFile;
  if (const LoadResult opened = cl.audioOut ? audioFile.open(*cl.audioOut) : LoadResult::success(); !opened) {
    std::fprintf(stderr, "showplayer: --audio-out %s\n", opened.message().c_str());
    return 2;
  }
  // So is the video file; a stop signal from here on still leaves it finished.
  video::Encoder videoFile;
  std::unique_ptr<StopSignals> stopSignals;
  if (cl.record) {
    const FrameRate rate = cl.fps.value_or(FrameRate{});
    const LoadResult opened =
        videoFile.open(*cl.record, static_cast<uint32_t>(cl.screenWidth), static_cast<uint32_t>(cl.screenHeight),
                       video::Rational{rate.num, rate.den}, audio::kRate, audio::kChannels);
    if (!opened) {
      std::fprintf(stderr, "showplayer: --record %s\n", opened.message().c_str());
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
    request.keepShape = !cl.stretch;
    if (const LoadResult opened = window::createWindow(request, win); !opened) {
      std::fprintf(stderr, "showplayer: %s; --headless runs without a display\n", opened.message().c_str());
      return 1;
    }
  }

  DeviceRequest request;
  request.screenWidth = showWidth;
  request.screenHeight = showHeight;
  request.colourDepth = cl.colourDepth;
  request.fullScreen = cl.fullScreen;
  request.settings.displayMode = {letterbox.showWidth(), letterbox.showHeight(), 60, gfx::Format::X8R8G8B8};
  request.settings.threads = cl.threads ? *cl.threads : defaultThreads();
  DeviceContext ctx;
  VertexBatch batchA, batchB;
  if (gfx::failed(createDevice(request, win.get(), ctx, batchA, batchB))) {
    releaseDevice(ctx, batchA, batchB);
    std::fprintf(stderr, "showplayer: cannot create the graphics device for %d x %d\n", showWidth, showHeight);
    return 1;
  }

  // Writing the audio pulls the mix from a headless layer in step with the
  // clock.
  audio::Created sound = audio::create(cl.headless || cl.audioOut ? audio::Output::Headless : audio::Output::Device);
  std::unique_ptr<audio::Recorder> recorder;
  if (cl.audioOut && !cl.record) recorder = std::make_unique<audio::Recorder>(*sound.system, audioFile);
  if (!sound.warning.empty()) std::fprintf(stderr, "showplayer: warning: %s\n", sound.warning.c_str());
  const bool soundDevice = !cl.headless && !cl.audioOut && sound.warning.empty();
  const ClockChoice clock =
      chooseClock(cl.clockAudio, cl.author, cl.fixedStepMs || cl.record || cl.audioOut, soundDevice);
  if (!clock.warning.empty()) std::fprintf(stderr, "showplayer: warning: %s\n", clock.warning.c_str());

  // A deterministic run must not let the music switch's real duration move
  // the show, nor flare fades run on anything but the show time.
  const FrameContext frame{ctx.device, &batchA, &batchB, showWidth, showHeight,
                           cl.fixedStepMs || cl.record ? nullptr : &systemMilliseconds};
  const ShowParts parts{cl, frame, ctx.depthFormat, *sound.system};
  LoadResult loaded;
  BuiltShow playing = buildShow(parts, std::move(scriptText), true, loaded);
  logging.reset();
  // Everything made from here on is given back on every way out.
  std::unique_ptr<AuthorSession> author;
  auto finish = [&](int exitStatus) {
    // The shows and their music, before the sound layer they play through.
    author.reset();
    playing = {};
    releaseDevice(ctx, batchA, batchB);
    return exitStatus;
  };
  printWarnings(playing.show->warnings);
  if (!loaded) {
    std::fprintf(stderr, "showplayer: %s\n", loaded.message().c_str());
    return finish(1);
  }

  if (cl.author) {
    // A reload reads the script again (or takes the built-in one) and builds
    // beside the playing show, without progress frames.
    ShowReloader::Build rebuild = [&parts, &cl, scriptPath](LoadResult& result) {
      std::string text(builtInScript());
      if (scriptPath) {
        result = readScript(*scriptPath, text);
        if (!result) {
          result.file = *cl.scriptFile;
          return BuiltShow{};
        }
      }
      return buildShow(parts, std::move(text), false, result);
    };
    author = std::make_unique<AuthorSession>(std::move(playing), firstLog, std::move(rebuild), frame, cl.startOffset);
  } else {
    playing.show->warnings.clear();
  }
  Show& show = author ? author->show() : *playing.show;

  Reporter report;
  FrameStep step(cl, show, frame, letterbox, report, keyScript.keys, author.get());
  if (cl.record) {
    Recording recording(cl, show, *ctx.device, letterbox, *sound.system, videoFile, cl.audioOut ? &audioFile : nullptr,
                        report);
    runFrames(step, recording, recording, nullptr, true);
    recording.finish();
    return finish(report.status);
  }

  if (win) win->awaitStart();
  std::unique_ptr<window::Clock> clockSource = window::createSystemClock();
  LiveTiming timing(cl, *clockSource, recorder.get(), report, author ? &author->clock() : nullptr,
                    clock.followSound ? sound.system.get() : nullptr);
  PresentOutput present(*ctx.device, author.get());
  runFrames(step, timing, present, win.get(), false);
  if (report.status == 0) timing.soundUpTo(0);
  if (const LoadResult closed = audioFile.close(); !closed) report.fail("--audio-out " + closed.message());
  return finish(report.status);
}

}  // namespace sp
