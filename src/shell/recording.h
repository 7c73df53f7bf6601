// Recording: the show written to a video file (and a WAV, with --audio-out).
// The recording owns its clock: frame n is drawn for start + n * 20 / fps
// ticks, worked out from n each time so nothing drifts, and before it the mix
// is pulled up to output sample floor(n * 44100 / fps), so music started on a
// frame starts on that frame's first sample and the sound lasts exactly as
// long as the pictures. Each frame is encoded; finish() closes the files on
// every way out.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/device/device.h"
#include "platform/window/window.h"
#include "shell/command_line.h"
#include "shell/frame_step.h"
#include "shell/report.h"

namespace audio {
class System;
class WavWriter;
}  // namespace audio
namespace video {
class Encoder;
}

namespace sp {

class Show;
class Letterbox;

class Recording final : public FrameTiming, public FrameOutput {
 public:
  Recording(const CommandLine& cl, const Show& show, gfx::Device& device, Letterbox& letterbox, audio::System& sound,
            video::Encoder& videoFile, audio::WavWriter* wav, Reporter& report);
  ~Recording() override;

  bool soundUpTo(uint64_t n) override;
  double timeOf(uint64_t n) override;
  void drawn(uint64_t) override {}
  bool take(uint64_t n) override;

  // The last frame still converting goes in the file after any failure too
  // (an encoder's failure is reported once); the sound runs to the end of
  // the last picture; both files are closed.
  void finish();

 private:
  // A 32-bit frame is converted on the drawing threads behind its draws and
  // handed to the encoder at the end of the next frame, so the next frame's
  // draws start without waiting for this one's last band.
  struct Converting {
    gfx::QueuedRead read;
    int picture = -1;
  };

  bool handOver(Converting& c);
  // Pulls and writes the mix up to output sample `due`.
  bool pullSound(int64_t due);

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

}  // namespace sp
