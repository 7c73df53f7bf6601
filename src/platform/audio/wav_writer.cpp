#include "platform/audio/wav_writer.h"

#include <sndfile.h>

#include "platform/audio/audio.h"

namespace audio {

struct WavWriter::Impl {
  SNDFILE* sf = nullptr;
};

WavWriter::WavWriter() : impl_(std::make_unique<Impl>()) {}

WavWriter::~WavWriter() { close(); }

bool WavWriter::open(const std::string& path) {
  close();
  error_.clear();
  frames_ = 0;
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = kChannels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  impl_->sf = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!impl_->sf) {
    error_ = std::string("cannot write ") + path + ": " + sf_strerror(nullptr);
    return false;
  }
  return true;
}

bool WavWriter::write(std::span<const int16_t> samples) {
  if (!impl_->sf || samples.size() % kChannels != 0) return false;
  const sf_count_t frames = static_cast<sf_count_t>(samples.size() / kChannels);
  const sf_count_t put = sf_writef_short(impl_->sf, samples.data(), frames);
  frames_ += put;
  if (put != frames) {
    error_ = std::string("write failed: ") + sf_strerror(impl_->sf);
    return false;
  }
  return true;
}

bool WavWriter::close() {
  if (!impl_->sf) return true;
  const int rc = sf_close(impl_->sf);
  impl_->sf = nullptr;
  if (rc != 0) {
    error_ = "cannot finish the file";
    return false;
  }
  return true;
}

}  // namespace audio
