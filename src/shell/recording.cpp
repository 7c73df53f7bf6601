/*
 * Records the show to a video file, with the show time and the sound due worked out from the frame
 * number, so slow drawing never shifts them. take() has 32-bit frames converted by queued reads in
 * two slots, so one frame can still be converting while the next is drawn, and handOver() ends the
 * older one. finish() has to follow the last frame: it empties the slots, pulls the remaining
 * sound and closes the files.
 */
#include "shell/recording.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "common/ticks.h"
#include "platform/audio/audio.h"
#include "platform/audio/wav_writer.h"
#include "platform/video/video.h"
#include "script/show.h"
#include "shell/letterbox.h"

namespace sp {

namespace {

// floor(n * perSecond * den / num) without overflow for any frame count the
// loop can reach (num, den <= 1e6, perSecond <= 44100 * 20).
int64_t scaledFloor(uint64_t n, int64_t perSecond, const FrameRate& rate) {
  const uint64_t num = static_cast<uint64_t>(rate.num);
  const uint64_t k = static_cast<uint64_t>(perSecond) * static_cast<uint64_t>(rate.den);
  // Every num frames last exactly den seconds, so whole groups are multiplied without dividing and
  // only the remainder is scaled, which keeps the products small. Frame 100 at 30000/1001 and
  // 44100 samples a second gives 147147.
  return static_cast<int64_t>((n / num) * k + (n % num) * k / num);
}

// The show time of frame n, in ticks since the start tick.
double frameTicks(uint64_t n, const FrameRate& rate) {
  const uint64_t num = static_cast<uint64_t>(rate.num);
  const uint64_t k = kTicksPerSecond * static_cast<uint64_t>(rate.den);
  // The same split as in scaledFloor(), but the remainder is divided as a double, so a frame that
  // falls between two ticks keeps its fraction.
  return static_cast<double>((n / num) * k) + static_cast<double>((n % num) * k) / static_cast<double>(num);
}

double totalTicks(const CommandLine& cl, const Show& show, const FrameRate& rate) {
  // The earlier end wins: exit tick 1000 with start offset 200 leaves 800 ticks, and a frame count
  // worth 500 cuts that to 500. With neither given the total stays 0.
  double total = 0;
  if (show.exitTick >= 0) total = std::max(0.0, static_cast<double>(show.exitTick) - cl.startOffset);
  if (cl.frames) {
    const double byFrames = frameTicks(*cl.frames, rate);
    total = total > 0 ? std::min(total, byFrames) : byFrames;
  }
  return total;
}

}  // namespace

Recording::Recording(const CommandLine& cl, const Show& show, gfx::Device& device, Letterbox& letterbox,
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

// The reporter outlives this object, so it must not keep a pointer to progress_.
Recording::~Recording() { report_.progress = nullptr; }

bool Recording::soundUpTo(uint64_t n) { return pullSound(scaledFloor(n, audio::kRate, rate_)); }

double Recording::timeOf(uint64_t n) { return frameTicks(n, rate_) + cl_.startOffset; }

bool Recording::take(uint64_t n) {
  const gfx::Surface& drawn = device_.backBuffer();
  const bool wide = drawn.format() == gfx::Format::X8R8G8B8 || drawn.format() == gfx::Format::A8R8G8B8;
  // Between bars a 32-bit frame goes straight from the back buffer into its
  // box of the file's picture: no copy, and no wait here for its draws.
  const Placement& at = letterbox_.placement();
  // The direct way needs the drawn size to match the box and the encoder to accept that box.
  // Otherwise letterbox_.frame() supplies the picture, bars included.
  const bool inset = wide && !letterbox_.fillsOutput() && drawn.width() == at.width && drawn.height() == at.height &&
                     videoFile_.insetFits(at.x, at.y, at.width, at.height);
  const gfx::Surface* shown = inset ? &drawn : letterbox_.frame(drawn);
  if (!shown) {
    report_.fail("--record " + file_ + ": out of memory for the frame");
    return false;
  }
  const gfx::Surface& back = *shown;
  if (wide) {
    // Slots alternate by frame number: frame 5 takes slot 1, which frame 3 left when frame 4
    // handed it over.
    Converting& c = converting_[n % 2];
    LoadResult e;
    c.picture = videoFile_.beginFrame(e);
    if (c.picture < 0) {
      report_.fail("--record " + e.message());
      return false;
    }
    if (inset) videoFile_.fillOutside(c.picture, at.x, at.y, at.width, at.height);
    // The rows may be converted after take() has returned, so the picture number, the box and the
    // choice are captured by value.
    const auto fill = [&videoFile = videoFile_, picture = c.picture, inset, at](const uint8_t* pixels, int32_t pitch,
                                                                              uint32_t y0, uint32_t y1) {
      if (inset)
        videoFile.fillRows(picture, at.x, at.y, at.width, at.height, pixels, pitch, y0, y1);
      else
        videoFile.fillRows(picture, pixels, pitch, y0, y1);
    };
    // When the read cannot be queued, all rows are converted here at once.
    if (gfx::failed(device_.QueueRead(back, c.read, fill))) fill(back.data(), back.pitch(), 0, back.height());
    Converting& before = converting_[(n + 1) % 2];
    // Ends the previous frame's picture, which keeps the pictures in frame order. The first frame
    // finds this slot empty.
    if (before.picture >= 0 && !handOver(before)) return false;
  } else {
    // Other formats are unpacked pixel by pixel into packed 32-bit rows and added at once, without
    // using the slots.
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

void Recording::finish() {
  for (Converting& c : converting_) {
    if (c.picture < 0) continue;
    if (report_.status == 0) {
      handOver(c);
    } else {
      // After a failure the queued read still has to end before its picture is given up. The
      // result of endFrame() is ignored, as an error is already reported.
      device_.FinishRead(c.read);
      videoFile_.endFrame(std::exchange(c.picture, -1));
    }
  }
  // The start of the frame after the last one is the end of the last, so the sound runs to the
  // full length of the picture.
  pullSound(scaledFloor(framesDone_, audio::kRate, rate_));
  progress_.update(frameTicks(framesDone_, rate_), framesDone_, true);
  progress_.finish();
  if (LoadResult e = videoFile_.close(); !e) report_.fail("--record " + e.message());
  if (LoadResult e = wav_ ? wav_->close() : LoadResult::success(); !e) report_.fail("--audio-out " + e.message());
}

bool Recording::handOver(Converting& c) {
  // The read has to be complete before endFrame(), or the picture would be passed on with rows
  // still unfilled.
  device_.FinishRead(c.read);
  const int picture = std::exchange(c.picture, -1);
  if (LoadResult e = videoFile_.endFrame(picture); !e) report_.fail("--record " + e.message());
  return report_.status == 0;
}

bool Recording::pullSound(int64_t due) {
  constexpr int64_t kChunk = 4096;
  // due is a running total, not an amount to add: from 0 to 10000 the chunks are 4096, 4096 and
  // 1808. Once soundOk_ is false, later calls pull nothing and return false.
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

}  // namespace sp
