/*
 * Keeps time for the live loop and presents its frames. After each drawn frame the frame clock
 * moves on, and its step either gives the output time directly or goes to the sound clock, which
 * sets that time from the samples heard. The audio file and the show time both follow the
 * resulting ticks_.
 */
#include "shell/live_timing.h"

#include "platform/audio/audio.h"
#include "platform/audio/recorder.h"
#include "shell/author.h"
#include "shell/author_session.h"

namespace sp {

LiveTiming::LiveTiming(const CommandLine& cl, window::Clock& source, audio::Recorder* recorder, Reporter& report,
                       AuthorClock* author, const audio::System* followSound)
    : cl_(cl),
      source_(source),
      recorder_(recorder),
      report_(report),
      author_(author),
      followSound_(followSound) {
  clock_.start(source_.milliseconds());
  if (followSound_) soundClock_.anchor(0.0, heardSecondsNow(*followSound_), 1.0);
}

bool LiveTiming::soundUpTo(uint64_t) {
  if (const LoadResult written = recorder_ ? recorder_->advanceTo(ticks_) : LoadResult::success(); !written) {
    report_.fail("--audio-out " + written.message());
    return false;
  }
  return true;
}

double LiveTiming::timeOf(uint64_t) {
  return author_ ? author_->time() : ticks_ + cl_.startOffset;
}

void LiveTiming::drawn(uint64_t) {
  const double before = ticks_;
  const double systemBefore = clock_.ticks();
  if (cl_.fixedStepMs) {
    clock_.advanceBy(*cl_.fixedStepMs);
  } else {
    clock_.advanceTo(source_.milliseconds());
  }
  // The sound clock wants the step in milliseconds, so the ticks the frame clock just moved are
  // divided by kTicksPerMs.
  ticks_ = followSound_ ? soundClock_.advance((clock_.ticks() - systemBefore) / FrameClock::kTicksPerMs,
                                              heardSecondsNow(*followSound_))
                        : clock_.ticks();
  // Passes on the step and not the total, because the keys move the author's clock as well.
  if (author_) author_->advance(ticks_ - before);
}

bool PresentOutput::take(uint64_t) {
  if (author_) author_->drawOverlay(device_);
  device_.Present(nullptr, nullptr, nullptr, nullptr);
  if (author_) author_->removeOverlay(device_);
  return true;
}

}  // namespace sp
