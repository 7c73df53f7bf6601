// Texts and bitmap fonts the script loads: `loadtext` keeps a file's bytes
// for `showtext`; `loadkeymap` reads a key map, which places every character
// of a font as a rectangle inside one picture (attached by `setfont`).
//
// Key map file: six header words (label, image width, label, image height,
// label, glyph height in pixels), then one line per glyph: the character
// itself as the line's first byte (a space defines the space glyph, and the
// CR of a blank line a glyph of its own), then x, y and width in pixels.
// Every glyph line ends with LF.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/load_result.h"
#include "script/events.h"

namespace sp {

class Picture;
struct FrameContext;

class TextResource : public TimelineEvent {
 public:
  const char* name() const override { return name_.c_str(); }

  std::string text;   // the whole file, byte for byte
  std::string name_;  // script name, at most 255 characters
};

class KeyMap : public TimelineEvent {
 public:
  KeyMap() { glyphWidth.fill(0.0); u.fill(0.0); v.fill(0.0); }
  const char* name() const override { return name_.c_str(); }

  // Draws text glyph by glyph with the picture's drawPictureRect in frame:
  // x is the left edge of the first glyph (screen-width fraction), y its top
  // edge and size its height (screen-height fractions), opacity 0..1. Stops
  // at the end of the text or once x is past 1.0. Draws nothing without
  // `picture` or frame's device. Leaves the picture's textureRect at the
  // last glyph's; filters are point while drawing and linear afterwards.
  // Draws nothing when the key map's glyph height or image size is 0.
  void drawString(const FrameContext& frame, double x, double y, double size, double opacity,
                  std::string_view text) const;

  std::string fileText;
  std::array<double, 256> u;           // glyph left, fraction of imageWidth
  std::array<double, 256> v;           // glyph top, fraction of imageHeight
  std::array<double, 256> glyphWidth;  // fraction of imageWidth; 0 for unlisted characters
  double lineHeight = 0;               // glyph height, fraction of imageHeight
  const Picture* picture = nullptr;    // set by setfont; its play state holds the glyph drawn
  int32_t imageWidth = 0, imageHeight = 0;  // pixels
  std::string name_;
};

// Reads a text file whole (opened through the show-path helper).
LoadResult readTextFile(TextResource& resource, std::string_view path);
// Reads and parses a key map file; fails only when the file cannot be read.
// Missing or unreadable numbers read as 0; an image width or height of 0
// leaves every glyph at width 0. What was read that way is told in
// `warnings` (when given), one line each, naming the file and line.
LoadResult readKeyMapFile(KeyMap& keyMap, std::string_view path, std::vector<std::string>* warnings = nullptr);

}  // namespace sp
