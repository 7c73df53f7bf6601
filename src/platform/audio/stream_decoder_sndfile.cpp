// libsndfile under the stream source, reading from memory so that the show
// file is opened only by the path helper.
#include <sndfile.h>

#include <algorithm>
#include <cstdio>

#include "platform/audio/stream_decoder.h"

namespace audio {

namespace {

// libsndfile calls these five with the user pointer given to sf_open_virtual, which is the
// decoder's StreamCursor. The length is that of the whole buffer, wherever the cursor stands.
sf_count_t fileLength(void* user) { return static_cast<sf_count_t>(static_cast<StreamCursor*>(user)->bytes->size()); }
sf_count_t fileSeek(sf_count_t offset, int whence, void* user) {
  return static_cast<StreamCursor*>(user)->seek(offset, whence);
}
sf_count_t fileRead(void* dst, sf_count_t count, void* user) { return static_cast<StreamCursor*>(user)->read(dst, count); }
// The stream is opened for reading, so this reports that nothing was written.
sf_count_t fileWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t fileTell(void* user) { return static_cast<StreamCursor*>(user)->pos; }

class SndfileDecoder final : public StreamDecoder {
 public:
  explicit SndfileDecoder(StreamBytes bytes) { cursor_.bytes = std::move(bytes); }
  ~SndfileDecoder() override {
    // sf_ is null when open failed. Closing in the destructor's body comes before cursor_ is
    // destroyed, which the library still points to.
    if (sf_) sf_close(sf_);
  }
  SndfileDecoder(const SndfileDecoder&) = delete;
  SndfileDecoder& operator=(const SndfileDecoder&) = delete;

  bool open(std::string& reason) {
    SF_VIRTUAL_IO io{};
    io.get_filelen = &fileLength;
    io.seek = &fileSeek;
    io.read = &fileRead;
    io.write = &fileWrite;
    io.tell = &fileTell;
    SF_INFO info{};
    sf_ = sf_open_virtual(&io, SFM_READ, &info, &cursor_);
    if (!sf_) {
      // No handle exists after a failed open, so the text comes from the library's global error,
      // which a null handle selects.
      reason = std::string("not a sound file libsndfile can read (") + sf_strerror(nullptr) + ")";
      return false;
    }
    format_.rate = info.samplerate;
    format_.channels = info.channels;
    format_.frames = info.frames;
    format_.seekable = info.seekable != 0;
    format_.mpeg = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG;
    // The mode is asked for only with MPEG data; constant bitrate marks the frame count as a
    // guess.
    format_.lengthEstimated =
        format_.mpeg && sf_command(sf_, SFC_GET_BITRATE_MODE, nullptr, 0) == SF_BITRATE_MODE_CONSTANT;
    return true;
  }

  const StreamFormat& format() const override { return format_; }
  // Counts are in frames, so `out` needs frames times channels floats. A negative result becomes
  // 0.
  int64_t read(float* out, int64_t frames) override { return std::max<sf_count_t>(0, sf_readf_float(sf_, out, frames)); }
  bool seek(int64_t frame) override { return sf_seek(sf_, frame, SEEK_SET) == frame; }

 private:
  StreamCursor cursor_;
  SNDFILE* sf_ = nullptr;
  StreamFormat format_;
};

}  // namespace

std::unique_ptr<StreamDecoder> openSndfileDecoder(StreamBytes bytes, std::string& reason) {
  auto decoder = std::make_unique<SndfileDecoder>(std::move(bytes));
  if (!decoder->open(reason)) return nullptr;
  return decoder;
}

}  // namespace audio
