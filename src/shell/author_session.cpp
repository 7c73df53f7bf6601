#include "shell/author_session.h"

#include <malloc.h>

#include <string>
#include <utility>
#include <vector>

#include "scene/scene.h"
#include "script/show.h"
#include "shell/report.h"

namespace sp {

namespace {

// Ticks Page Up and Page Down move between.
std::vector<int32_t> seekMarks(Show& show) {
  std::vector<int32_t> marks;
  for (int i = 0; const PlaySceneEvent* e = show.playSceneEvents.at(i); ++i) marks.push_back(e->start);
  for (int i = 0; const CrossfadeEvent* e = show.crossfadeEvents.at(i); ++i) marks.push_back(e->start);
  for (int i = 0; const SwitchMusicEvent* e = show.switchMusicEvents.at(i); ++i) marks.push_back(e->start);
  return marks;
}

}  // namespace

double AuthorSession::FrameRateMeter::tick(uint32_t nowMs) {
  ++frames_;
  const auto span = static_cast<int32_t>(nowMs - startMs_);
  if (span >= 1000 || !started_) {
    if (started_) rate_ = frames_ * 1000.0 / span;
    started_ = true;
    startMs_ = nowMs;
    frames_ = 0;
  }
  return rate_;
}

AuthorSession::AuthorSession(BuiltShow playing, const files::ReadLog& log, ShowReloader::Build build,
                             const FrameContext& frame, double startTick)
    : playing_(std::move(playing)),
      reloader_(std::move(build)),
      frame_(frame),
      clock_(startTick, playing_.show->exitTick, seekMarks(*playing_.show)),
      wallClock_(window::createSystemClock()) {
  reloader_.watch(log);
  adopt(*playing_.show);
  overlay_.create(*frame_.device, frame_.screenHeight);
}

AuthorSession::~AuthorSession() = default;

void AuthorSession::adopt(Show& show) {
  if (!show.warnings.empty()) reloader_.setMessage(show.warnings.back());
  show.warnings.clear();
  show.keepStartState(frame_);
}

AuthorSession::KeyOutcome AuthorSession::press(const window::KeyPress& key) {
  switch (clock_.press(key)) {
    case AuthorClock::Action::Quit:
      return KeyOutcome::Quit;
    case AuthorClock::Action::SaveFrame:
      return KeyOutcome::SaveFrame;
    case AuthorClock::Action::Pause:
      show().setMusicPaused(clock_.paused());
      break;
    case AuthorClock::Action::Speed:
      show().setMusicSpeed(clock_.speed());
      break;
    case AuthorClock::Action::Reload:
      reloadNow_ = true;
      break;
    case AuthorClock::Action::Overlay:
      overlay_.visible = !overlay_.visible;
      break;
    case AuthorClock::Action::None:
      break;
  }
  return KeyOutcome::Continue;
}

void AuthorSession::turn() {
  BuiltShow built = reloader_.turn(wallClock_->milliseconds(), std::exchange(reloadNow_, false));
  if (!built.show) return;
  Show& fresh = *built.show;
  printWarnings(fresh.warnings);
  adopt(fresh);
  fresh.setMusicPaused(clock_.paused());
  fresh.setMusicSpeed(clock_.speed());
  clock_.setShow(fresh.exitTick, seekMarks(fresh));
  // The old show's music stops before the new show's starts.
  playing_ = std::move(built);
  // The device's caches still hold the old show's textures: they go now,
  // so a reload gives back the memory of the show it replaced. The C
  // library would keep the freed show's pages for itself (some 50 MiB for
  // the built-in show at 320 x 240); they go back to the system, at the
  // cost of faulting them in again for the next build (about 0.1 s).
  frame_.device->ResourceManagerDiscardBytes(0);
#ifdef __GLIBC__
  malloc_trim(0);  // (a WebAssembly page's memory never shrinks)
#endif
}

void AuthorSession::drawOverlay(gfx::Device& device) {
  OverlayStatus s;
  s.tick = clock_.time();
  if (const Scene* scene = show().lastScene()) {
    s.sceneName = scene->name;
    s.sceneFrame = show().lastSceneFrame();
  }
  s.framesPerSecond = meter_.tick(wallClock_->milliseconds());
  s.loopSet = clock_.loopSet();
  s.loopOn = clock_.looping();
  s.loopStart = static_cast<int32_t>(clock_.loopStart());
  s.loopEnd = static_cast<int32_t>(clock_.loopEnd());
  s.speed = clock_.speed();
  s.paused = clock_.paused();
  s.message = reloader_.message();
  overlay_.draw(device, overlayText(s));
}

void AuthorSession::removeOverlay(gfx::Device& device) { overlay_.restore(device); }

}  // namespace sp
