// MP3 through libmpg123's portable decoder ("generic"), gapless: the encoder's
// delay and padding named in the file's LAME tag are left out, as libsndfile
// leaves them out.
//
// Seeking: that decoder's synthesis filter keeps a ring of sixteen positions
// that turns with every output block and only opening resets; where it
// stands changes how the sums round. A frame is one to four turns (36 blocks
// of 32 samples for MPEG-1 layer 3, 18 for MPEG-2), so a seek reopens the
// stream and starts decoding at a frame whose number is a multiple of eight:
// the ring then stands where a straight read from the start has it, and the
// samples (once the caller's preroll has settled the decoder) are the same.
#include <mpg123.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/audio/stream_decoder.h"

namespace audio {

namespace {

constexpr off_t kRingFrames = 8;
constexpr size_t kSkipBlock = 4096;

class MpegDecoder final : public StreamDecoder {
 public:
  explicit MpegDecoder(StreamBytes bytes) { cursor_.bytes = std::move(bytes); }
  ~MpegDecoder() override {
    if (handle_) {
      mpg123_close(handle_);
      mpg123_delete(handle_);
    }
  }
  MpegDecoder(const MpegDecoder&) = delete;
  MpegDecoder& operator=(const MpegDecoder&) = delete;

  bool open(std::string& reason) {
    static std::once_flag started;
    std::call_once(started, [] { mpg123_init(); });
    int error = MPG123_OK;
    handle_ = mpg123_new("generic", &error);
    if (!handle_) {
      reason = std::string("cannot start the MP3 decoder (") + mpg123_plain_strerror(error) + ")";
      return false;
    }
    // Quiet: a damaged file is reported by the caller, once.
    mpg123_param(handle_, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.0);
    mpg123_format_none(handle_);
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i) mpg123_format(handle_, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_replace_reader_handle(handle_, &readBytes, &seekBytes, nullptr) != MPG123_OK ||
        mpg123_open_handle(handle_, &cursor_) != MPG123_OK ||
        mpg123_getformat(handle_, &rate, &channels, &encoding) != MPG123_OK) {
      reason = std::string("not an MP3 stream libmpg123 can read (") + mpg123_strerror(handle_) + ")";
      return false;
    }
    mpg123_frameinfo info{};
    mpg123_info(handle_, &info);
    format_.rate = static_cast<int>(rate);
    format_.channels = channels;
    format_.frames = mpg123_length(handle_);
    format_.lengthEstimated = info.vbr == MPG123_CBR;
    format_.seekable = true;
    format_.mpeg = true;
    return true;
  }

  bool reopen() {
    mpg123_close(handle_);
    cursor_.pos = 0;
    long rate = 0;
    int channels = 0, encoding = 0;
    return mpg123_open_handle(handle_, &cursor_) == MPG123_OK &&
           mpg123_getformat(handle_, &rate, &channels, &encoding) == MPG123_OK && rate == format_.rate &&
           channels == format_.channels;
  }

  const StreamFormat& format() const override { return format_; }

  int64_t read(float* out, int64_t frames) override {
    const size_t frameBytes = sizeof(float) * static_cast<size_t>(format_.channels);
    auto* dst = reinterpret_cast<unsigned char*>(out);
    const size_t want = static_cast<size_t>(frames) * frameBytes;
    size_t done = 0;
    while (done < want && !ended_) {
      size_t got = 0;
      const int r = mpg123_read(handle_, dst + done, want - done, &got);
      done += got;
      if (r == MPG123_NEW_FORMAT) {
        // A later frame in another shape ends the stream: its samples would
        // not fit the frames counted so far.
        long rate = 0;
        int channels = 0, encoding = 0;
        mpg123_getformat(handle_, &rate, &channels, &encoding);
        if (rate != format_.rate || channels != format_.channels) ended_ = true;
        continue;
      }
      if (r != MPG123_OK || got == 0) break;
    }
    return static_cast<int64_t>(done / frameBytes);
  }

  bool seek(int64_t frame) override {
    ended_ = false;
    if (frame < 0 || !reopen()) return false;
    int64_t at = 0;
    const int samplesPerFrame = mpg123_spf(handle_);
    if (samplesPerFrame > 0) {
      off_t first = static_cast<off_t>(frame / samplesPerFrame);
      first -= first % kRingFrames;
      if (first > 0) {
        if (mpg123_seek_frame(handle_, first, SEEK_SET) < 0) return false;
        at = mpg123_tell(handle_);
        if (at < 0 || at > frame) return false;
      }
    }
    std::vector<float> skipped(kSkipBlock * static_cast<size_t>(format_.channels));
    while (at < frame) {
      const int64_t n = std::min<int64_t>(frame - at, static_cast<int64_t>(kSkipBlock));
      if (read(skipped.data(), n) != n) return false;
      at += n;
    }
    return true;
  }

 private:
  static ssize_t readBytes(void* user, void* dst, size_t count) {
    return static_cast<ssize_t>(static_cast<StreamCursor*>(user)->read(dst, static_cast<int64_t>(count)));
  }
  static off_t seekBytes(void* user, off_t offset, int whence) {
    return static_cast<off_t>(static_cast<StreamCursor*>(user)->seek(offset, whence));
  }

  StreamCursor cursor_;
  mpg123_handle* handle_ = nullptr;
  StreamFormat format_;
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<StreamDecoder> openMpegDecoder(StreamBytes bytes, std::string& reason) {
  auto decoder = std::make_unique<MpegDecoder>(std::move(bytes));
  if (!decoder->open(reason)) return nullptr;
  return decoder;
}

}  // namespace audio
