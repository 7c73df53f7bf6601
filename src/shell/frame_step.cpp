/*
 * Runs the show frame by frame and decides after each one whether to go on. runFrames polls the
 * window, queues its keys in the FrameStep and calls the step with a rising frame number; a false
 * from the step ends the loop. Keys therefore never act when they arrive, only inside the next
 * step, between the sound and the timeline. Errors in drawing or saving go to the shared Reporter,
 * whose status also stops the run.
 */
#include "shell/frame_step.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "script/show.h"
#include "shell/author_session.h"
#include "shell/letterbox.h"
#include "shell/message_loop.h"
#include "shell/recording.h"
#include "shell/screenshot.h"
#include "shell/stop_signals.h"

namespace sp {

FrameStep::FrameStep(const CommandLine& cl, Show& show, const FrameContext& frame, Letterbox& letterbox,
                     Reporter& report, const std::vector<ScriptedKey>& scripted, AuthorSession* author)
    : cl_(cl),
      show_(&show),
      frame_(frame),
      letterbox_(letterbox),
      report_(report),
      scripted_(scripted),
      author_(author),
      shotTaken_(cl.shots.size(), false) {}

bool FrameStep::operator()(FrameTiming& timing, FrameOutput& out, uint64_t n) {
  if (author_) {
    author_->turn();
    show_ = &author_->show();
  }
  if (!timing.soundUpTo(n)) return false;
  if (!takeKeys(n)) return false;
  // Read after the keys have acted, so that a key which moves the clock can count for this frame.
  // The seek is likewise taken up before the timeline runs.
  const double time = timing.timeOf(n);
  if (author_ && author_->clock().takeSeek()) show_->resetToStart();
  const FrameOutcome outcome = show_->runTimeline(frame_, time);
  if (outcome == FrameOutcome::Ended) return false;
  if (outcome == FrameOutcome::Failed) {
    report_.fail(show_->failure().message());
    return false;
  }
  timing.drawn(n);
  for (size_t i = 0; i < cl_.shots.size(); ++i) {
    // Several shots can fall due on one frame and then hold the same picture; the flag keeps each
    // from being written again on later frames.
    if (shotTaken_[i] || show_->lastShowTime() < cl_.shots[i].tick) continue;
    shotTaken_[i] = true;
    save(cl_.shots[i].file);
  }
  if (saveFrame_) {
    saveFrame_ = false;
    // Time 123.7 gives frame-123.png, so two saves within one tick share a name.
    const std::string file = "frame-" + std::to_string(static_cast<int64_t>(std::floor(time))) + ".png";
    save(file);
  }
  // The frame still goes out when saving it failed; the status then ends the run.
  if (!out.take(n) || report_.status != 0) return false;
  // n counts from 0: with --frames 3 the run ends after n = 2.
  return !(cl_.frames && n + 1 >= *cl_.frames);
}

void FrameStep::save(const std::string& file) {
  const gfx::Surface* shown = letterbox_.frame(frame_.device->backBuffer());
  const LoadResult written = shown ? writePng(*shown, file) : LoadResult::failure(file, "out of memory for the frame");
  if (!written) report_.fail(written.message());
}

bool FrameStep::takeKeys(uint64_t n) {
  for (const window::KeyPress& k : windowKeys_)
    if (!act(k)) return false;
  windowKeys_.clear();
  // Walks the list once and stops at the first later frame, which relies on parseKeyScript's
  // sorting.
  for (; nextScripted_ < scripted_.size() && scripted_[nextScripted_].frame <= n; ++nextScripted_)
    if (!act(scripted_[nextScripted_].key)) return false;
  return true;
}

bool FrameStep::act(const window::KeyPress& key) {
  // Only a bare Escape ends the run here; with Shift, Ctrl or Alt held it does nothing.
  if (!author_) return !isKey(key, "Escape");
  switch (author_->press(key)) {
    case AuthorSession::KeyOutcome::Quit:
      return false;
    case AuthorSession::KeyOutcome::SaveFrame:
      // Only noted here, since this frame is not drawn yet; operator() saves it after the timeline
      // has run.
      saveFrame_ = true;
      break;
    case AuthorSession::KeyOutcome::Continue:
      break;
  }
  return true;
}

void runFrames(FrameStep& step, FrameTiming& timing, FrameOutput& out, window::Window* win, bool stopOnSignal) {
  uint64_t n = 0;
  const auto poll = [&] {
    if (stopOnSignal && stopRequested()) return window::Event::Quit;
    const window::Event e = win ? win->poll() : window::Event::None;
    if (e != window::Event::Key) return e;
    // The key is kept for the next step, and the loop is told only that some other event came.
    step.queueKey(win->lastKey());
    return window::Event::Other;
  };
  runMessageLoop(poll, [&] { return step(timing, out, n++); });
}

}  // namespace sp
