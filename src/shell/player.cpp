// The player: window, device, loading, and the one frame loop every mode
// runs. One turn of the loop takes one waiting window event or, when none is
// waiting, draws one frame: the timeline draws the frame for the time the
// mode gives (the live clock reached at the end of the previous frame, or the
// recording's frame time), the clock advances, and the frame goes out.
//
// The shell owns the show; the device, the window, the sound layer and the
// two vertex batches are made here once and lent to it.
#include "shell/player.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <functional>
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
#include "script/show.h"
#include "script/timeline_listing.h"
#include "shell/author.h"
#include "shell/data_search.h"
#include "shell/device_setup.h"
#include "shell/frame_clock.h"
#include "shell/letterbox.h"
#include "shell/key_script.h"
#include "shell/message_loop.h"
#include "shell/screenshot.h"

namespace sp {

namespace {

constexpr const char* kWindowTitle = "D3D Tutorial 01: CreateDevice";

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

// The run's exit status and its one-line reports on stderr.
struct Reporter {
  int status = 0;
  Progress* progress = nullptr;  // cleared off its line before a report
  void fail(const std::string& what) {
    if (progress) progress->finish();
    std::fprintf(stderr, "showplayer: %s\n", what.c_str());
    status = 1;
  }
};

// --- The frame step ------------------------------------------------------------
// Every mode draws its frames with the same step: the sound is brought up to
// the frame (before the keys and the timeline may seek, start or switch
// music, so what they change is heard from this frame on), the keys for the
// frame act, the timeline draws it, the clock moves on, the shots are taken
// and the frame goes out. The modes differ only in a FrameTiming (where the
// time comes from) and a FrameOutput (where the frame goes).

class FrameTiming {
 public:
  virtual ~FrameTiming() = default;
  // Brings the sound output up to frame n. False ends the run (reported).
  virtual bool soundUpTo(uint64_t n) = 0;
  // The time frame n is drawn for: ticks, start offset included.
  virtual double timeOf(uint64_t n) = 0;
  // Frame n has been drawn; the clock moves on.
  virtual void drawn(uint64_t n) = 0;
};

class FrameOutput {
 public:
  virtual ~FrameOutput() = default;
  // Takes drawn frame n (presents or encodes it). False ends the run.
  virtual bool take(uint64_t n) = 0;
};

class FrameStep {
 public:
  // Acts on a key; false ends the run (Escape).
  using KeyHandler = std::function<bool(const window::KeyPress&)>;

  FrameStep(const CommandLine& cl, Show& show, gfx::Device& device, Letterbox& letterbox, Reporter& report,
            const std::vector<ScriptedKey>& scripted, KeyHandler onKey)
      : cl_(cl),
        show_(show),
        device_(device),
        letterbox_(letterbox),
        report_(report),
        scripted_(scripted),
        onKey_(std::move(onKey)),
        shotTaken_(cl.shots.size(), false) {}

  // A key from the window, acting before the next frame.
  void queueKey(const window::KeyPress& key) { windowKeys_.push_back(key); }
  // The next frame drawn is saved as frame-TICK.png in the working folder.
  void saveNextFrame() { saveFrame_ = true; }

  // Draws frame n; false ends the loop (the show's end, --frames, Escape, a failure).
  bool operator()(FrameTiming& timing, FrameOutput& out, uint64_t n) {
    if (!timing.soundUpTo(n)) return false;
    if (!takeKeys(n)) return false;
    const double time = timing.timeOf(n);
    const FrameOutcome outcome = show_.runTimeline(time);
    if (outcome == FrameOutcome::Ended) return false;
    if (outcome == FrameOutcome::Failed) {
      report_.fail(show_.failure().message());
      return false;
    }
    timing.drawn(n);
    for (size_t i = 0; i < cl_.shots.size(); ++i) {
      if (shotTaken_[i] || show_.lastShowTime() < cl_.shots[i].tick) continue;
      shotTaken_[i] = true;
      save(cl_.shots[i].file);
    }
    if (saveFrame_) {
      saveFrame_ = false;
      const std::string file = "frame-" + std::to_string(static_cast<int64_t>(std::floor(time))) + ".png";
      save(file);
    }
    if (!out.take(n) || report_.status != 0) return false;
    return !(cl_.frames && n + 1 >= *cl_.frames);
  }

 private:
  // Saves the frame as the output shows it, bars included.
  void save(const std::string& file) {
    const gfx::Surface* shown = letterbox_.frame(device_.backBuffer());
    const LoadResult written =
        shown ? writePng(*shown, file) : LoadResult::failure(file, "out of memory for the frame");
    if (!written) report_.fail(written.message());
  }

  bool takeKeys(uint64_t n) {
    for (const window::KeyPress& k : windowKeys_)
      if (!onKey_(k)) return false;
    windowKeys_.clear();
    for (; nextScripted_ < scripted_.size() && scripted_[nextScripted_].frame <= n; ++nextScripted_)
      if (!onKey_(scripted_[nextScripted_].key)) return false;
    return true;
  }

  const CommandLine& cl_;
  Show& show_;
  gfx::Device& device_;
  Letterbox& letterbox_;
  Reporter& report_;
  const std::vector<ScriptedKey>& scripted_;
  size_t nextScripted_ = 0;
  std::vector<window::KeyPress> windowKeys_;
  KeyHandler onKey_;
  std::vector<bool> shotTaken_;
  bool saveFrame_ = false;
};

// --- Live: a window or headless ------------------------------------------------
// The frame clock runs on real milliseconds or the fixed step; with
// --audio-out the mix is pulled in step with it. Frames are presented. In
// author's mode the frame clock is the output's time, and the show's time is
// the author's clock, moved by it and by the keys; a seek resets the show
// before the frame it is drawn for.

class LiveTiming final : public FrameTiming {
 public:
  LiveTiming(const CommandLine& cl, window::Clock& source, audio::Recorder* recorder, audio::WavWriter& audioFile,
             Reporter& report, Show& show, AuthorClock* author)
      : cl_(cl),
        source_(source),
        recorder_(recorder),
        audioFile_(audioFile),
        report_(report),
        show_(show),
        author_(author) {
    clock_.start(source_.milliseconds());
  }

  bool soundUpTo(uint64_t) override {
    if (const LoadResult written = recorder_ ? recorder_->advanceTo(clock_.ticks()) : LoadResult::success();
        !written) {
      report_.fail("--audio-out " + written.message());
      return false;
    }
    return true;
  }
  double timeOf(uint64_t) override {
    if (!author_) return clock_.ticks() + cl_.startOffset;
    if (author_->takeSeek()) show_.resetToStart();
    return author_->time();
  }
  void drawn(uint64_t) override {
    const double before = clock_.ticks();
    if (cl_.fixedStepMs) {
      clock_.advanceBy(*cl_.fixedStepMs);
    } else {
      clock_.advanceTo(source_.milliseconds());
    }
    if (author_) author_->advance(clock_.ticks() - before);
  }

 private:
  const CommandLine& cl_;
  window::Clock& source_;
  audio::Recorder* recorder_;
  audio::WavWriter& audioFile_;
  Reporter& report_;
  Show& show_;
  AuthorClock* author_;
  FrameClock clock_;
};

class PresentOutput final : public FrameOutput {
 public:
  explicit PresentOutput(gfx::Device& device) : device_(device) {}
  bool take(uint64_t) override {
    device_.Present(nullptr, nullptr, nullptr, nullptr);
    return true;
  }

 private:
  gfx::Device& device_;
};

// --- Recording -------------------------------------------------------------------
// Frame n is drawn for start + n * 20 / fps ticks; the mix goes to the video
// (and the WAV, when there is one) up to frame n's first sample before it is
// drawn; each frame is encoded. finish() closes the files on every way out.

class Recording final : public FrameTiming, public FrameOutput {
 public:
  Recording(const CommandLine& cl, const Show& show, gfx::Device& device, Letterbox& letterbox,
            audio::System& sound, video::Encoder& videoFile, audio::WavWriter* wav, Reporter& report)
      : cl_(cl),
        rate_(cl.fps.value_or(FrameRate{})),
        file_(*cl.record),
        device_(device),
        letterbox_(letterbox),
        sound_(sound),
        videoFile_(videoFile),
        wav_(wav),
        report_(report),
        wallClock_(window::createSystemClock()),
        progress_(file_, totalTicks(cl, show, rate_), *wallClock_) {
    report_.progress = &progress_;
  }
  ~Recording() override { report_.progress = nullptr; }

  bool soundUpTo(uint64_t n) override { return pullSound(scaledFloor(n, audio::kRate, rate_)); }
  double timeOf(uint64_t n) override { return frameTicks(n, rate_) + cl_.startOffset; }
  void drawn(uint64_t) override {}

  bool take(uint64_t n) override {
    const gfx::Surface* shown = letterbox_.frame(device_.backBuffer());
    if (!shown) {
      report_.fail("--record " + file_ + ": out of memory for the frame");
      return false;
    }
    const gfx::Surface& back = *shown;
    if (back.format() == gfx::Format::X8R8G8B8 || back.format() == gfx::Format::A8R8G8B8) {
      Converting& c = converting_[n % 2];
      LoadResult e;
      c.picture = videoFile_.beginFrame(e);
      if (c.picture < 0) {
        report_.fail("--record " + e.message());
        return false;
      }
      const auto fill = [&videoFile = videoFile_, picture = c.picture](const uint8_t* pixels, int32_t pitch,
                                                                      uint32_t y0, uint32_t y1) {
        videoFile.fillRows(picture, pixels, pitch, y0, y1);
      };
      if (gfx::failed(device_.QueueRead(back, c.read, fill))) fill(back.data(), back.pitch(), 0, back.height());
      Converting& before = converting_[(n + 1) % 2];
      if (before.picture >= 0 && !handOver(before)) return false;
    } else {
      converted_.resize(static_cast<size_t>(back.width()) * back.height());
      for (uint32_t y = 0; y < back.height(); ++y)
        for (uint32_t x = 0; x < back.width(); ++x) converted_[y * back.width() + x] = back.readArgb(x, y);
      if (LoadResult e = videoFile_.addFrame(reinterpret_cast<const uint8_t*>(converted_.data()),
                                             static_cast<int32_t>(back.width() * 4));
          !e) {
        report_.fail("--record " + e.message());
        return false;
      }
    }
    device_.Present(nullptr, nullptr, nullptr, nullptr);
    framesDone_ = n + 1;
    progress_.update(frameTicks(framesDone_, rate_), framesDone_, false);
    return true;
  }

  // The last frame still converting goes in the file after any failure too
  // (an encoder's failure is reported once); the sound runs to the end of
  // the last picture; both files are closed.
  void finish() {
    for (Converting& c : converting_) {
      if (c.picture < 0) continue;
      if (report_.status == 0) {
        handOver(c);
      } else {
        device_.FinishRead(c.read);
        videoFile_.endFrame(std::exchange(c.picture, -1));
      }
    }
    pullSound(scaledFloor(framesDone_, audio::kRate, rate_));
    progress_.update(frameTicks(framesDone_, rate_), framesDone_, true);
    progress_.finish();
    if (LoadResult e = videoFile_.close(); !e) report_.fail("--record " + e.message());
    if (LoadResult e = wav_ ? wav_->close() : LoadResult::success(); !e) report_.fail("--audio-out " + e.message());
  }

 private:
  // A 32-bit frame is converted on the drawing threads behind its draws and
  // handed to the encoder at the end of the next frame, so the next frame's
  // draws start without waiting for this one's last band.
  struct Converting {
    gfx::QueuedRead read;
    int picture = -1;
  };

  static double totalTicks(const CommandLine& cl, const Show& show, const FrameRate& rate) {
    double total = 0;
    if (show.exitTick >= 0) total = std::max(0.0, static_cast<double>(show.exitTick) - cl.startOffset);
    if (cl.frames) {
      const double byFrames = frameTicks(*cl.frames, rate);
      total = total > 0 ? std::min(total, byFrames) : byFrames;
    }
    return total;
  }

  bool handOver(Converting& c) {
    device_.FinishRead(c.read);
    const int picture = std::exchange(c.picture, -1);
    if (LoadResult e = videoFile_.endFrame(picture); !e) report_.fail("--record " + e.message());
    return report_.status == 0;
  }

  // Pulls and writes the mix up to output sample `due`.
  bool pullSound(int64_t due) {
    constexpr int64_t kChunk = 4096;
    while (soundOk_ && samplesDone_ < due) {
      const int64_t n = std::min(kChunk, due - samplesDone_);
      mix_.resize(static_cast<size_t>(n) * audio::kChannels);
      if (!sound_.render(mix_)) {
        report_.fail("--record " + file_ + ": cannot pull the sound mix");
        soundOk_ = false;
      } else if (LoadResult e = videoFile_.addAudio(mix_); !e) {
        report_.fail("--record " + e.message());
        soundOk_ = false;
      } else if (LoadResult w = wav_ ? wav_->write(mix_) : LoadResult::success(); !w) {
        report_.fail("--audio-out " + w.message());
        soundOk_ = false;
      }
      samplesDone_ += n;
    }
    return soundOk_;
  }

  const CommandLine& cl_;
  const FrameRate rate_;
  const std::string& file_;
  gfx::Device& device_;
  Letterbox& letterbox_;
  audio::System& sound_;
  video::Encoder& videoFile_;
  audio::WavWriter* wav_;
  Reporter& report_;
  std::unique_ptr<window::Clock> wallClock_;
  Progress progress_;
  std::vector<int16_t> mix_;
  int64_t samplesDone_ = 0;
  bool soundOk_ = true;
  std::vector<uint32_t> converted_;
  Converting converting_[2];
  uint64_t framesDone_ = 0;
};

// Runs the frame loop until the show ends, a failure, --frames, Escape, the
// window's closing or a stop signal.
void runFrames(FrameStep& step, FrameTiming& timing, FrameOutput& out, window::Window* win, bool stopOnSignal) {
  uint64_t n = 0;
  const auto poll = [&] {
    if (stopOnSignal && g_stopRequested != 0) return window::Event::Quit;
    const window::Event e = win ? win->poll() : window::Event::None;
    if (e != window::Event::Key) return e;
    step.queueKey(win->lastKey());
    return window::Event::Other;
  };
  runMessageLoop(poll, [&] { return step(timing, out, n++); });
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

}  // namespace

int runPlayer(const CommandLine& commandLine) {
  CommandLine cl = commandLine;
  if (cl.dataDir) files::setDataRoot(*cl.dataDir);

  Show show;
  if (cl.scriptFile) {
    std::string error;
    if (!readScript(*cl.scriptFile, show.scriptText, error)) {
      std::fprintf(stderr, "showplayer: %s\n", error.c_str());
      return 1;
    }
    show.scriptName = *cl.scriptFile;
  } else {
    show.scriptText = std::string(builtInScript());
  }

  if (cl.listTimeline) {
    show.parseTimeline();
    printWarnings(show);
    std::fputs(listTimeline(show).c_str(), stdout);
    return 0;
  }

  KeyScript keyScript;
  if (cl.inputFile) {
    std::string text, error;
    if (!readScript(*cl.inputFile, text, error)) {
      std::fprintf(stderr, "showplayer: --input %s\n", error.c_str());
      return 2;
    }
    keyScript = parseKeyScript(text, *cl.inputFile);
    if (!keyScript.ok()) {
      std::fprintf(stderr, "showplayer: --input %s\n", keyScript.error.c_str());
      return 2;
    }
  }

  if (!cl.dataDir && !findData(show.scriptText)) return 1;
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

  // The audio file is opened before anything is shown, so a bad path costs nothing.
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

  show.device = ctx.device;
  show.screenWidth = showWidth;
  show.screenHeight = showHeight;
  show.batchA = &batchA;
  show.batchB = &batchB;
  show.depthFormat = ctx.depthFormat;
  // Writing the audio pulls the mix from a headless layer in step with the clock.
  audio::Created sound =
      audio::create(cl.headless || cl.audioOut ? audio::Output::Headless : audio::Output::Device);
  std::unique_ptr<audio::Recorder> recorder;
  if (cl.audioOut && !cl.record) recorder = std::make_unique<audio::Recorder>(*sound.system, audioFile);
  if (!sound.warning.empty()) std::fprintf(stderr, "showplayer: warning: %s\n", sound.warning.c_str());
  show.sound = sound.system.get();
  // A deterministic run must not let the music switch's real duration move the show.
  show.milliseconds = cl.fixedStepMs || cl.record ? nullptr : &systemMilliseconds;
  show.musicFollowsTime = cl.author;
  // Everything made from here on is given back on every way out.
  auto finish = [&](int exitStatus) {
    show.music.reset();  // before the sound layer it plays through goes
    releaseDevice(ctx, batchA, batchB);
    return exitStatus;
  };
  const LoadResult loaded = show.initShow();
  printWarnings(show);
  if (!loaded) {
    std::fprintf(stderr, "showplayer: %s\n", loaded.message().c_str());
    return finish(1);
  }
  show.warnings.clear();

  Reporter report;
  std::unique_ptr<AuthorClock> author;
  if (cl.author) {
    show.keepStartState();
    std::vector<int32_t> marks;
    for (int i = 0; const PlaySceneEvent* e = show.playSceneEvents.at(i); ++i) marks.push_back(e->start);
    for (int i = 0; const CrossfadeEvent* e = show.crossfadeEvents.at(i); ++i) marks.push_back(e->start);
    for (int i = 0; const SwitchMusicEvent* e = show.switchMusicEvents.at(i); ++i) marks.push_back(e->start);
    author = std::make_unique<AuthorClock>(cl.startOffset, show.exitTick, std::move(marks));
  }
  FrameStep step(cl, show, *ctx.device, letterbox, report, keyScript.keys, [&](const window::KeyPress& k) {
    if (!author) return !isKey(k, "Escape");  // other keys do nothing outside author's mode
    switch (author->press(k)) {
      case AuthorClock::Action::Quit:
        return false;
      case AuthorClock::Action::SaveFrame:
        step.saveNextFrame();
        break;
      case AuthorClock::Action::Pause:
        show.setMusicPaused(author->paused());
        break;
      case AuthorClock::Action::Speed:
        show.setMusicSpeed(author->speed());
        break;
      case AuthorClock::Action::None:
        break;
    }
    return true;
  });
  if (cl.record) {
    Recording recording(cl, show, *ctx.device, letterbox, *sound.system, videoFile, cl.audioOut ? &audioFile : nullptr,
                        report);
    runFrames(step, recording, recording, nullptr, true);
    recording.finish();
    return finish(report.status);
  }

  std::unique_ptr<window::Clock> clockSource = window::createSystemClock();
  LiveTiming timing(cl, *clockSource, recorder.get(), audioFile, report, show, author.get());
  PresentOutput present(*ctx.device);
  runFrames(step, timing, present, win.get(), false);
  if (report.status == 0) timing.soundUpTo(0);
  if (const LoadResult closed = audioFile.close(); !closed) report.fail("--audio-out " + closed.message());
  return finish(report.status);
}

}  // namespace sp
