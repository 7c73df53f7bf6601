/*
 * Keeps one libsndfile handle behind a private struct, so the header needs no libsndfile types,
 * and takes it through open, write and close. Opening first closes the file in hand and restarts
 * the frame count, and writing adds the frames the library accepted. A null handle means that
 * nothing is open.
 */
#include "platform/audio/wav_writer.h"

#include <sndfile.h>

#include "platform/audio/audio.h"

namespace audio {

struct WavWriter::Impl {
  SNDFILE* sf = nullptr;
};

WavWriter::WavWriter() : impl_(std::make_unique<Impl>()) {}

WavWriter::~WavWriter() { close(); }

sp::LoadResult WavWriter::open(const std::string& path) {
  close();
  path_ = path;
  frames_ = 0;
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = kChannels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  impl_->sf = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!impl_->sf) return sp::LoadResult::failure(path_, std::string("cannot write: ") + sf_strerror(nullptr));
  return sp::LoadResult::success();
}

sp::LoadResult WavWriter::write(std::span<const int16_t> samples) {
  if (!impl_->sf) return sp::LoadResult::failure(path_, "the file is not open");
  if (samples.size() % kChannels != 0) return sp::LoadResult::failure(path_, "a partial sound frame");
  const sf_count_t frames = static_cast<sf_count_t>(samples.size() / kChannels);
  const sf_count_t put = sf_writef_short(impl_->sf, samples.data(), frames);
  frames_ += put;
  if (put != frames) return sp::LoadResult::failure(path_, std::string("write failed: ") + sf_strerror(impl_->sf));
  return sp::LoadResult::success();
}

sp::LoadResult WavWriter::close() {
  if (!impl_->sf) return sp::LoadResult::success();
  const int rc = sf_close(impl_->sf);
  // Cleared even when closing failed, so the destructor or another close does not hand the old
  // handle back to the library.
  impl_->sf = nullptr;
  if (rc != 0) return sp::LoadResult::failure(path_, "cannot finish the file");
  return sp::LoadResult::success();
}

}  // namespace audio
