// Sample streams through libsndfile, read from memory and converted to the
// output's 44.1 kHz stereo.
//
// Positions: a seek to t ticks puts the decoder on source frame
// floor(t * rate / 20), exactly. libsndfile's decoders read gaplessly from
// the start, but a jump with sf_seek in an MP3 or Vorbis stream lands on
// the right frame count with a few decoder frames of wrong output (silence,
// then samples that differ from a straight read). So every seek goes
// kPreroll frames early and decodes forward: by the target the decoder
// state has settled and the output equals a straight read from the start.
// Streams at another rate go through libsamplerate, reset on every seek, so
// the first output frame after a seek is the sought frame. Channels: mono
// is doubled, more than two keep the first two.
#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/audio/audio_local.h"

namespace audio {

namespace {

// The stream's bytes, read through libsndfile's virtual I/O so that the show
// file is opened only by the path helper.
struct MemoryFile {
  std::vector<uint8_t> bytes;
  sf_count_t pos = 0;

  static sf_count_t length(void* user) {
    return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size());
  }
  static sf_count_t seek(sf_count_t offset, int whence, void* user) {
    auto* f = static_cast<MemoryFile*>(user);
    const sf_count_t size = static_cast<sf_count_t>(f->bytes.size());
    sf_count_t base = 0;
    if (whence == SEEK_CUR) base = f->pos;
    else if (whence == SEEK_END) base = size;
    else if (whence != SEEK_SET) return -1;
    // Like lseek, a position past the end is allowed; reads there give 0.
    if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0) return -1;
    f->pos = base + offset;
    return f->pos;
  }
  static sf_count_t read(void* dst, sf_count_t count, void* user) {
    auto* f = static_cast<MemoryFile*>(user);
    const sf_count_t size = static_cast<sf_count_t>(f->bytes.size());
    if (count <= 0 || f->pos >= size) return 0;
    const sf_count_t n = std::min(count, size - f->pos);
    std::memcpy(dst, f->bytes.data() + f->pos, static_cast<size_t>(n));
    f->pos += n;
    return n;
  }
  static sf_count_t write(const void*, sf_count_t, void*) { return 0; }
  static sf_count_t tell(void* user) { return static_cast<MemoryFile*>(user)->pos; }
};

SF_VIRTUAL_IO memoryIo() {
  SF_VIRTUAL_IO io{};
  io.get_filelen = &MemoryFile::length;
  io.seek = &MemoryFile::seek;
  io.read = &MemoryFile::read;
  io.write = &MemoryFile::write;
  io.tell = &MemoryFile::tell;
  return io;
}

constexpr int kMinRate = 1000;     // Hz; libsamplerate takes ratios up to 256
constexpr int kMaxRate = 768000;   // Hz
constexpr size_t kBlock = 4096;    // source frames decoded at a time
// Source frames decoded and dropped before a seek target: MP3 needed about
// 5100 frames to settle after a jump in measurements, Vorbis fewer.
constexpr sf_count_t kPreroll = 32768;

class StreamSource final : public Source {
 public:
  StreamSource(std::unique_ptr<MemoryFile> file, SNDFILE* sf, const SF_INFO& info)
      : file_(std::move(file)), sf_(sf), info_(info) {}
  ~StreamSource() override {
    if (resampler_) src_delete(resampler_);
    sf_close(sf_);
  }
  StreamSource(const StreamSource&) = delete;
  StreamSource& operator=(const StreamSource&) = delete;

  // Second half of construction; false with `reason` set.
  bool init(std::string& reason) {
    raw_.resize(kBlock * static_cast<size_t>(info_.channels));
    if (info_.samplerate != kRate) {
      int err = 0;
      resampler_ = src_new(SRC_SINC_MEDIUM_QUALITY, kChannels, &err);
      if (!resampler_) {
        reason = std::string("cannot convert sample rate: ") + src_strerror(err);
        return false;
      }
      in_.resize(kBlock * kChannels);
    }
    // Decode the first block and come back: a file that opens but yields
    // nothing, or cannot be positioned, is not a usable stream.
    float first[kChannels];
    if (decodeInto(first, 1) == 0) {
      reason = "no audio data could be decoded";
      return false;
    }
    // The length the file states must be there: a file cut short (an MP3
    // whose Xing/LAME tag counts more frames than it holds) fails here.
    // Readers that size the stream from the data itself (WAV) just play what
    // is left; so does an MP3 without a tag (reported as constant bitrate),
    // whose length is only an estimate from the file size.
    const bool mpeg = (info_.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG;
    const bool estimated = mpeg && sf_command(sf_, SFC_GET_BITRATE_MODE, nullptr, 0) == SF_BITRATE_MODE_CONSTANT;
    if (!estimated && (!seekFrame(info_.frames - 1) || decodeInto(first, 1) != 1)) {
      reason = "file is cut short: its last frames cannot be decoded";
      return false;
    }
    if (!seekFrame(0)) {
      reason = "stream cannot be positioned";
      return false;
    }
    return true;
  }

  size_t read(float* out, size_t frames) override {
    if (!resampler_) return decodeInto(out, frames);
    size_t done = 0;
    while (done < frames) {
      if (inPos_ == inCount_ && !eof_) {
        inCount_ = decode(in_, kBlock);
        inPos_ = 0;
        if (inCount_ == 0) eof_ = true;
      }
      SRC_DATA d{};
      d.data_in = in_.data() + inPos_ * kChannels;
      d.input_frames = static_cast<long>(inCount_ - inPos_);
      d.data_out = out + done * kChannels;
      d.output_frames = static_cast<long>(frames - done);
      d.src_ratio = static_cast<double>(kRate) / info_.samplerate;
      d.end_of_input = eof_ ? 1 : 0;
      if (src_process(resampler_, &d) != 0) break;
      inPos_ += static_cast<size_t>(d.input_frames_used);
      done += static_cast<size_t>(d.output_frames_gen);
      if (d.output_frames_gen == 0 && d.input_frames_used == 0 && eof_) break;
    }
    return done;
  }

  bool seekTicks(int64_t ticks) override {
    const int64_t rate = info_.samplerate;
    if (ticks < 0 || ticks > INT64_MAX / rate) return false;
    const int64_t frame = ticks * rate / kTicksPerSecond;
    if (frame >= info_.frames) return false;
    return seekFrame(frame);
  }

 private:
  bool seekFrame(sf_count_t frame) {
    const sf_count_t from = std::max<sf_count_t>(0, frame - kPreroll);
    if (sf_seek(sf_, from, SEEK_SET) != from) return false;
    for (sf_count_t left = frame - from; left > 0;) {
      const sf_count_t n = std::min<sf_count_t>(left, static_cast<sf_count_t>(kBlock));
      if (sf_readf_float(sf_, raw_.data(), n) != n) return false;
      left -= n;
    }
    if (resampler_) src_reset(resampler_);
    inPos_ = inCount_ = 0;
    eof_ = false;
    return true;
  }

  // Decodes up to `frames` source frames as stereo into `dst` (resized as
  // needed); returns the frames decoded, 0 at the end or on a decode error.
  size_t decode(std::vector<float>& dst, size_t frames) {
    if (dst.size() < frames * kChannels) dst.resize(frames * kChannels);
    return decodeInto(dst.data(), frames);
  }

  size_t decodeInto(float* out, size_t frames) {
    const size_t ch = static_cast<size_t>(info_.channels);
    size_t done = 0;
    while (done < frames) {
      const size_t want = std::min(frames - done, kBlock);
      const sf_count_t got = sf_readf_float(sf_, raw_.data(), static_cast<sf_count_t>(want));
      if (got <= 0) break;
      for (sf_count_t i = 0; i < got; ++i) {
        const float* s = raw_.data() + static_cast<size_t>(i) * ch;
        float* o = out + (done + static_cast<size_t>(i)) * kChannels;
        o[0] = s[0];
        o[1] = ch > 1 ? s[1] : s[0];
      }
      done += static_cast<size_t>(got);
      if (static_cast<size_t>(got) < want) break;
    }
    return done;
  }

  std::unique_ptr<MemoryFile> file_;
  SNDFILE* sf_;
  SF_INFO info_;
  SRC_STATE* resampler_ = nullptr;
  std::vector<float> raw_;    // one block as the file has it, all channels
  std::vector<float> in_;     // decoded stereo awaiting the resampler
  size_t inPos_ = 0, inCount_ = 0;  // frames used / held in in_
  bool eof_ = false;
};

}  // namespace

std::unique_ptr<Source> openStream(std::vector<uint8_t> bytes, std::string& reason) {
  if (bytes.empty()) {
    reason = "empty file";
    return nullptr;
  }
  auto file = std::make_unique<MemoryFile>();
  file->bytes = std::move(bytes);
  SF_VIRTUAL_IO io = memoryIo();
  SF_INFO info{};
  SNDFILE* sf = sf_open_virtual(&io, SFM_READ, &info, file.get());
  if (!sf) {
    reason = std::string("not a sound file libsndfile can read (") + sf_strerror(nullptr) + ")";
    return nullptr;
  }
  if (info.channels < 1) reason = "no channels";
  else if (info.samplerate < kMinRate || info.samplerate > kMaxRate)
    reason = "unsupported sample rate " + std::to_string(info.samplerate) + " Hz";
  else if (info.frames <= 0) reason = "no audio data";
  else if (!info.seekable) reason = "stream cannot be positioned";
  if (!reason.empty()) {
    sf_close(sf);
    return nullptr;
  }
  auto source = std::make_unique<StreamSource>(std::move(file), sf, info);
  if (!source->init(reason)) return nullptr;
  return source;
}

}  // namespace audio
