// What the stream source reads through: a file's frames as interleaved
// floats at its own rate and channel count, positioned by frame. libsndfile
// reads every format it knows; MP3 goes through libmpg123's portable
// decoder instead, whose samples are the same on every processor (the
// processor-specific ones round differently) and, as built for the browser,
// within the last bit of a few samples of the desktop's.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace audio {

using StreamBytes = std::shared_ptr<const std::vector<uint8_t>>;

struct StreamFormat {
  int rate = 0;
  int channels = 0;
  int64_t frames = 0;
  bool lengthEstimated = false;  // no tag states it: a guess from the file size
  bool seekable = false;
  bool mpeg = false;
};

class StreamDecoder {
 public:
  virtual ~StreamDecoder() = default;
  virtual const StreamFormat& format() const = 0;
  // Up to `frames` frames into `out`; fewer at the end or on a decode error.
  virtual int64_t read(float* out, int64_t frames) = 0;
  virtual bool seek(int64_t frame) = 0;
};

// A reading position in shared bytes, with lseek's rules: a position past
// the end is allowed and reads there give nothing.
struct StreamCursor {
  StreamBytes bytes;
  int64_t pos = 0;

  int64_t seek(int64_t offset, int whence) {
    const int64_t size = static_cast<int64_t>(bytes->size());
    int64_t base = 0;
    if (whence == SEEK_CUR) base = pos;
    else if (whence == SEEK_END) base = size;
    else if (whence != SEEK_SET) return -1;
    if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0) return -1;
    pos = base + offset;
    return pos;
  }
  int64_t read(void* dst, int64_t count) {
    const int64_t size = static_cast<int64_t>(bytes->size());
    if (count <= 0 || pos >= size) return 0;
    const int64_t n = std::min(count, size - pos);
    std::memcpy(dst, bytes->data() + pos, static_cast<size_t>(n));
    pos += n;
    return n;
  }
};

// nullptr with `reason` set when the bytes are no sound file.
std::unique_ptr<StreamDecoder> openSndfileDecoder(StreamBytes bytes, std::string& reason);
std::unique_ptr<StreamDecoder> openMpegDecoder(StreamBytes bytes, std::string& reason);

}  // namespace audio
