// The video layer: writes a recording of the show to a file, H.264 pictures
// (4:2:0, BT.709, limited range) and AAC sound in the container the file's
// extension names, through FFmpeg's libraries. The player hands it finished
// back buffers and the exact mix for each frame; timing is the caller's: the
// n-th picture lasts from n / fps to (n + 1) / fps seconds, the sound runs
// sample after sample from 0. Pictures are converted by the caller (on any
// threads, with fillRows) and encoded on the encoder's own thread, so a
// failure while encoding or writing comes back from a later call (addFrame,
// endFrame, addAudio or close). Apart from fillRows, one thread at a time
// calls an Encoder.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "common/load_result.h"

namespace video {

// A frame rate num / den frames per second, both above 0.
struct Rational {
  int64_t num = 60;
  int64_t den = 1;
};

// The extensions open() accepts, for messages: ".mp4, .mov or .mkv".
const char* knownFileTypes();

class Encoder {
 public:
  Encoder();
  ~Encoder();  // close()s an open file, ignoring the outcome
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  // Creates or truncates `path` and writes its header. width and height are
  // pixels, both even (4:2:0 halves them); fps between 1/1000 and 1000 with
  // num and den at most 1 000 000; sampleRate in Hz; channels 1 or 2.
  // A failure names `path` and says why in one short reason (nothing is
  // left open, and no file is left behind when the failure came after it
  // was created). Every result below names the path given to open.
  sp::LoadResult open(const std::string& path, uint32_t width, uint32_t height, Rational fps, int sampleRate,
                   int channels);

  // Encodes the next picture: height rows of width pixels, 32-bit X8R8G8B8
  // (bytes B, G, R, X in memory; the X byte is ignored), rows `pitch` bytes
  // apart. The pixels are read before it returns. May wait while the
  // encoder is a few pictures behind. Fails for this picture or for an
  // earlier picture or sound; after a failure the file can still be closed
  // with what was written before.
  sp::LoadResult addFrame(const uint8_t* pixels, int32_t pitch);

  // addFrame in three steps, so a picture can be converted band by band on
  // other threads while the caller goes on. beginFrame takes a pooled
  // picture, waiting while the encoder is a few behind; it returns its
  // number, or -1 with the failure in `failure`. fillRows converts rows
  // [y0, y1) of an X8R8G8B8 picture into it (pixels is the picture's first
  // row, y0 even); any thread may call it, for disjoint bands at once.
  // endFrame queues the picture, every row filled, as the next one and
  // returns as addFrame. A caller holds at most two begun pictures.
  int beginFrame(sp::LoadResult& failure);
  void fillRows(int picture, const uint8_t* pixels, int32_t pitch, uint32_t y0, uint32_t y1) const;

  // For a picture smaller than the file's, shown between black bars: the
  // same bytes as copying it into a black picture of the file's size and
  // converting that, without the copy. fillOutside makes everything outside
  // `box` black; fillRows then converts rows [y0, y1) of a box-sized picture
  // into the box. Both do nothing unless insetFits(box).
  bool insetFits(uint32_t x, uint32_t y, uint32_t width, uint32_t height) const;
  void fillOutside(int picture, uint32_t x, uint32_t y, uint32_t width, uint32_t height) const;
  void fillRows(int picture, uint32_t x, uint32_t y, uint32_t width, uint32_t height, const uint8_t* pixels,
                int32_t pitch, uint32_t y0, uint32_t y1) const;
  sp::LoadResult endFrame(int picture);

  // Appends interleaved int16 samples (a whole number of frames of the
  // channel count given to open); they are copied before it returns.
  // Fails as addFrame.
  sp::LoadResult addAudio(std::span<const int16_t> samples);

  // Waits for everything handed over, flushes both encoders and finishes
  // the file so it plays (index and, for MP4, the index moved to the front).
  // Returns the first failure since open. Safe to call when not open or
  // twice.
  sp::LoadResult close();

  bool isOpen() const;
  int64_t framesWritten() const;   // pictures handed to addFrame
  int64_t samplesWritten() const;  // per channel, handed to addAudio

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace video
