// The frame step every mode draws its frames with: the sound is brought up to
// the frame (before the keys and the timeline may seek, start or switch
// music, so what they change is heard from this frame on), the keys for the
// frame act, the timeline draws it, the clock moves on, the shots are taken
// and the frame goes out. The modes differ only in a FrameTiming (where the
// time comes from) and a FrameOutput (where the frame goes).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/device/device.h"
#include "platform/window/window.h"
#include "shell/command_line.h"
#include "shell/key_script.h"

namespace sp {

class Show;
class Letterbox;
class Progress;

// The run's exit status and its one-line reports on stderr.
struct Reporter {
  int status = 0;
  Progress* progress = nullptr;  // cleared off its line before a report
  void fail(const std::string& what);
};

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
            const std::vector<ScriptedKey>& scripted, KeyHandler onKey);

  // A key from the window, acting before the next frame.
  void queueKey(const window::KeyPress& key) { windowKeys_.push_back(key); }
  // The next frame drawn is saved as frame-TICK.png in the working folder.
  void saveNextFrame() { saveFrame_ = true; }
  // The show the next frames are drawn from (a reload replaces it).
  void setShow(Show& show) { show_ = &show; }

  // Draws frame n; false ends the loop (the show's end, --frames, Escape, a
  // failure).
  bool operator()(FrameTiming& timing, FrameOutput& out, uint64_t n);

 private:
  // Saves the frame as the output shows it, bars included.
  void save(const std::string& file);
  bool takeKeys(uint64_t n);

  const CommandLine& cl_;
  Show* show_;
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

// Runs the frame loop until the show ends, a failure, --frames, Escape, the
// window's closing or (with stopOnSignal) a stop signal. `turn` (may be
// empty) runs once before each frame, for the work of the loop that is no
// frame's (watching files, reloading).
void runFrames(FrameStep& step, FrameTiming& timing, FrameOutput& out, window::Window* win, bool stopOnSignal,
               const std::function<void()>& turn = {});

}  // namespace sp
