// Sample streams (stream_decoder.h reads them), converted to the output's
// 44.1 kHz stereo.
//
// Positions: a seek to t ticks puts the decoder on source frame
// floor(t * rate / 20), exactly. The decoders read gaplessly from the
// start, but a jump in an MP3 or Vorbis stream lands on the right frame
// count with a few decoder frames of wrong output (silence, then samples
// that differ from a straight read). So every seek goes kPreroll frames
// early and decodes forward: by the target the decoder state has settled
// and the output equals a straight read from the start. Streams at another
// rate go through libsamplerate, reset on every seek, so the first output
// frame after a seek is the sought frame. Channels: mono is doubled, more
// than two keep the first two.
#include <samplerate.h>

#include <algorithm>
#include <cstdint>

#include "platform/audio/audio_local.h"
#include "platform/audio/stream_decoder.h"

namespace audio {

namespace {

constexpr int kMinRate = 1000;     // Hz; libsamplerate takes ratios up to 256
constexpr int kMaxRate = 768000;   // Hz
constexpr size_t kBlock = 4096;    // source frames decoded at a time
// Source frames decoded and dropped before a seek target: MP3 needed about
// 5100 frames to settle after a jump in measurements, Vorbis fewer.
constexpr int64_t kPreroll = 32768;

class StreamSource final : public Source {
 public:
  explicit StreamSource(std::unique_ptr<StreamDecoder> decoder)
      : decoder_(std::move(decoder)), info_(decoder_->format()) {}
  ~StreamSource() override {
    if (resampler_) src_delete(resampler_);
  }
  StreamSource(const StreamSource&) = delete;
  StreamSource& operator=(const StreamSource&) = delete;

  // Second half of construction; false with `reason` set.
  bool init(std::string& reason) {
    raw_.resize(kBlock * static_cast<size_t>(info_.channels));
    if (info_.rate != kRate) {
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
    if (!info_.lengthEstimated && (!seekFrame(info_.frames - 1) || decodeInto(first, 1) != 1)) {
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
      d.src_ratio = static_cast<double>(kRate) / info_.rate;
      d.end_of_input = eof_ ? 1 : 0;
      if (src_process(resampler_, &d) != 0) break;
      inPos_ += static_cast<size_t>(d.input_frames_used);
      done += static_cast<size_t>(d.output_frames_gen);
      if (d.output_frames_gen == 0 && d.input_frames_used == 0 && eof_) break;
    }
    return done;
  }

  bool seekTicks(int64_t ticks) override {
    const int64_t rate = info_.rate;
    if (ticks < 0 || ticks > INT64_MAX / rate) return false;
    const int64_t frame = ticks * rate / kTicksPerSecond;
    if (frame >= info_.frames) return false;
    return seekFrame(frame);
  }

 private:
  bool seekFrame(int64_t frame) {
    const int64_t from = std::max<int64_t>(0, frame - kPreroll);
    if (!decoder_->seek(from)) return false;
    for (int64_t left = frame - from; left > 0;) {
      const int64_t n = std::min<int64_t>(left, static_cast<int64_t>(kBlock));
      if (decoder_->read(raw_.data(), n) != n) return false;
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
      const int64_t got = decoder_->read(raw_.data(), static_cast<int64_t>(want));
      if (got <= 0) break;
      for (int64_t i = 0; i < got; ++i) {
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

  std::unique_ptr<StreamDecoder> decoder_;
  const StreamFormat info_;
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
  const auto shared = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
  std::unique_ptr<StreamDecoder> decoder = openSndfileDecoder(shared, reason);
  if (decoder && decoder->format().mpeg) decoder = openMpegDecoder(shared, reason);
  if (!decoder) return nullptr;
  const StreamFormat& info = decoder->format();
  if (info.channels < 1) reason = "no channels";
  else if (info.rate < kMinRate || info.rate > kMaxRate)
    reason = "unsupported sample rate " + std::to_string(info.rate) + " Hz";
  else if (info.frames <= 0) reason = "no audio data";
  else if (!info.seekable) reason = "stream cannot be positioned";
  if (!reason.empty()) return nullptr;
  auto source = std::make_unique<StreamSource>(std::move(decoder));
  if (!source->init(reason)) return nullptr;
  return source;
}

}  // namespace audio
