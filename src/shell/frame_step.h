// The frame step every mode draws its frames with: in author's mode a
// reloaded show is switched to; the sound is brought up to the frame (before
// the keys and the timeline may seek, start or switch music, so what they
// change is heard from this frame on), the keys for the frame act, a seek
// puts the show back to its start, the timeline draws the frame, the clock
// moves on, the shots are taken and the frame goes out. The modes differ
// only in a FrameTiming (where the time comes from) and a FrameOutput (where
// the frame goes).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "output/frame_context.h"
#include "platform/device/device.h"
#include "platform/window/window.h"
#include "shell/command_line.h"
#include "shell/key_script.h"
#include "shell/report.h"

namespace sp {

class AuthorSession;
class Show;
class Letterbox;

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
  // `frame`: what every frame is drawn with. `author`: author's mode, whose
  // session then gives the show and takes the keys (null otherwise: Escape
  // ends the run, other keys do nothing). Both outlive the step.
  FrameStep(const CommandLine& cl, Show& show, const FrameContext& frame, Letterbox& letterbox, Reporter& report,
            const std::vector<ScriptedKey>& scripted, AuthorSession* author);

  // A key from the window, acting before the next frame.
  void queueKey(const window::KeyPress& key) { windowKeys_.push_back(key); }

  // Draws frame n; false ends the loop (the show's end, --frames, Escape, a
  // failure).
  bool operator()(FrameTiming& timing, FrameOutput& out, uint64_t n);

 private:
  // Saves the frame as the output shows it, bars included.
  void save(const std::string& file);
  bool takeKeys(uint64_t n);
  // Acts on a key; false ends the run.
  bool act(const window::KeyPress& key);

  const CommandLine& cl_;
  Show* show_;
  const FrameContext& frame_;
  Letterbox& letterbox_;
  Reporter& report_;
  const std::vector<ScriptedKey>& scripted_;
  size_t nextScripted_ = 0;
  std::vector<window::KeyPress> windowKeys_;
  AuthorSession* author_;
  std::vector<bool> shotTaken_;
  bool saveFrame_ = false;
};

// Runs the frame loop until the show ends, a failure, --frames, Escape, the
// window's closing or (with stopOnSignal) a stop signal.
void runFrames(FrameStep& step, FrameTiming& timing, FrameOutput& out, window::Window* win, bool stopOnSignal);

}  // namespace sp
