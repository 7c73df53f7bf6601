// Author's mode overlay: one or two lines on a dark band across the top of
// the window saying where the show is, drawn with the font the loading
// progress uses ("Arial" bold at screen height / 40).
//
// It is drawn into the back buffer after everything else has read the frame
// (shots, F12, recording) and just before Present, and restore() puts the
// band's pixels back right after Present: frames that are not cleared (before
// the first scene) and every picture taken later never contain it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/device/device.h"

namespace sp {

class FontAtlas;

// What the overlay says about one frame.
struct OverlayStatus {
  double tick = 0;             // the frame's tick, start offset included
  std::string sceneName;       // the latest started scene; empty before the first
  double sceneFrame = 0;       // that scene's time, in frames of its file
  double framesPerSecond = 0;  // frames drawn per second of real time, recently
  bool loopSet = false;        // loop start and end are both set
  bool loopOn = false;
  int32_t loopStart = 0, loopEnd = 0;  // ticks
  double speed = 1.0;          // show ticks per real tick
  bool paused = false;
  std::string message;         // the last warning or reload error; empty for none
};

// The overlay's lines: tick, minutes:seconds.hundredths, scene and its frame,
// frames per second, the loop, speed when not 1x, "paused"; the message on a
// second line. No line feed at the end.
std::string overlayText(const OverlayStatus& status);

class Overlay {
 public:
  Overlay();
  ~Overlay();
  Overlay(const Overlay&) = delete;
  Overlay& operator=(const Overlay&) = delete;

  // Makes the font texture on the device. False when the font cannot be
  // made: the overlay then draws its band without text.
  bool create(gfx::Device& device, int32_t screenHeight);

  bool visible = true;  // author's mode starts with it on; O toggles it

  // Darkens the band the text needs at the top of the back buffer and draws
  // the text on it, keeping the band's pixels for restore(). Nothing when
  // not visible. Leaves the device's states as it found them, with the
  // vertex shader set to the screen vertices.
  void draw(gfx::Device& device, std::string_view text);
  // Puts back the pixels draw() covered; nothing when it drew nothing.
  void restore(gfx::Device& device);

 private:
  std::unique_ptr<FontAtlas> font_;
  int32_t lineHeight_ = 0;  // pixels
  std::vector<uint8_t> saved_;  // the band's rows, as they were
  uint32_t savedRows_ = 0;
};

}  // namespace sp
