// The encoder: each X8R8G8B8 picture is turned into 4:2:0 BT.709 limited
// range by the caller (colour_convert.h: exact fixed point, AVX2, about a
// millisecond per 1080p picture; in bands on the drawing threads when the
// player records) into one of a few pooled frames, and everything after
// that runs on the encoder's own thread:
// libx264 at a constant quality (CRF 18: visually lossless for flat-shaded
// and textured frames; preset "ultrafast": the encoder takes about as much
// CPU as drawing the show, where "superfast" took half as much again, for
// files about 1.5 times larger, which suits a capture that may be re-encoded
// later), libswresample turning the int16 mix into the AAC encoder's planar
// floats (they wait in a FIFO until a whole AAC frame of 1024 samples is
// there), and the muxer, which interleaves the two. So the caller goes back to
// drawing while a picture is encoded.
//
// The thread takes pictures and sound in the order they were handed over from
// one queue; the caller waits only when all pooled pictures are queued or
// the queue is full, which bounds both memory and how far drawing runs ahead.
// Only that thread touches the codecs and the muxer until close() has joined
// it; close() then flushes and finishes the file on the caller's thread. The
// first failure on the thread is kept, later work is dropped, and the next
// addFrame, addAudio or close returns it.
//
// Video timestamps are the frame index in a time base of den / num seconds,
// so the rate is exact for fractional rates; audio timestamps are the sample
// index.
#include "platform/video/video.h"

#include <pthread.h>
#include <signal.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/video/colour_convert.h"

namespace video {

namespace {

struct FileType {
  const char* extension;
  const char* muxer;
};
constexpr FileType kFileTypes[] = {{".mp4", "mp4"}, {".mov", "mov"}, {".mkv", "matroska"}};

const FileType* fileTypeOf(const std::string& path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return nullptr;
  std::string ext = path.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const FileType& t : kFileTypes)
    if (ext == t.extension) return &t;
  return nullptr;
}

std::string avError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// Pictures converted and waiting for (or in) the H.264 encoder: two being
// filled (the caller may convert one while it queues the last), one being
// encoded and one spare to smooth out uneven frames.
constexpr size_t kPictures = 4;
// x264's threads. One: with the drawing threads busy on every core, a
// second slice thread cost 3 % more processor time and 6 % more wall time
// (paired recordings of 1080p60), frame threads 10 % more wall time and
// 12 MiB.
constexpr int kEncoderThreads = 1;
// Queued jobs at most (pictures and sound slices together).
constexpr size_t kMaxJobs = 16;
// Sound goes over in slices of at most this many samples per channel.
constexpr int kSoundSlice = 8192;

}  // namespace

// One piece of work for the encoder's thread. Outside the unnamed namespace:
// Encoder::Impl holds a queue of them.
struct EncoderJob {
  int picture = -1;              // index into the pool, or -1 for sound
  std::vector<int16_t> samples;  // interleaved, for sound
};

const char* knownFileTypes() { return ".mp4, .mov or .mkv"; }

namespace {

Yuv420Planes planesOf(const AVFrame* picture) {
  return {picture->data[0], picture->data[1], picture->data[2], picture->linesize[0], picture->linesize[1],
          picture->linesize[2]};
}

}  // namespace

struct Encoder::Impl {
  std::string path;
  AVFormatContext* format = nullptr;
  AVCodecContext* videoCodec = nullptr;
  AVCodecContext* audioCodec = nullptr;
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  SwrContext* resampler = nullptr;
  AVAudioFifo* fifo = nullptr;
  AVPacket* packet = nullptr;
  uint8_t** converted = nullptr;  // planar samples from the resampler
  int convertedCapacity = 0;      // samples per channel
  int audioFrameSize = 1024;      // samples per channel per AAC frame
  int channels = 2;
  uint32_t width = 0, height = 0;
  int64_t frames = 0;          // the caller's count, also the next picture's timestamp
  int64_t samplesIn = 0;       // the caller's count
  int64_t samplesEncoded = 0;  // the next audio timestamp (the thread's)
  bool headerWritten = false;

  // Shared with the thread, under `mutex`.
  std::mutex mutex;
  std::condition_variable workQueued;  // the thread waits for jobs or stopping
  std::condition_variable workDone;    // the caller waits for a picture or a place in the queue
  std::deque<EncoderJob> jobs;
  std::vector<AVFrame*> pictures;   // the pool, fixed while the thread runs
  std::vector<int> freePictures;    // pool indices the caller may fill
  std::string threadError;          // the thread's first failure
  bool stopping = false;
  std::thread thread;

  ~Impl() { release(); }

  // A reason from the insides ("" for none) as what the caller sees.
  sp::LoadResult result(std::string reason) const {
    if (reason.empty()) return sp::LoadResult::success();
    return sp::LoadResult::failure(path, std::move(reason));
  }

  void release() {
    if (format) {
      if (format->pb) avio_closep(&format->pb);
      avformat_free_context(format);
      format = nullptr;
    }
    avcodec_free_context(&videoCodec);
    avcodec_free_context(&audioCodec);
    swr_free(&resampler);
    if (fifo) av_audio_fifo_free(fifo);
    fifo = nullptr;
    for (AVFrame*& f : pictures) av_frame_free(&f);
    pictures.clear();
    freePictures.clear();
    jobs.clear();
    threadError.clear();
    stopping = false;
    av_packet_free(&packet);
    if (converted) av_freep(&converted[0]);
    av_freep(&converted);
    convertedCapacity = 0;
    videoStream = audioStream = nullptr;
    headerWritten = false;
  }

  // Writes every packet the encoder has ready.
  std::string drain(AVCodecContext* codec, AVStream* stream) {
    for (;;) {
      int r = avcodec_receive_packet(codec, packet);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return "";
      if (r < 0) return "encoding failed: " + avError(r);
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      r = av_interleaved_write_frame(format, packet);
      if (r < 0) return "cannot write: " + avError(r);
    }
  }

  std::string send(AVCodecContext* codec, AVStream* stream, const AVFrame* frame) {
    const int r = avcodec_send_frame(codec, frame);
    if (r < 0 && r != AVERROR_EOF) return "encoding failed: " + avError(r);
    return drain(codec, stream);
  }

  // Encodes `count` samples per channel from the FIFO as one AAC frame.
  std::string encodeAudio(int count) {
    AVFrame* frame = av_frame_alloc();
    if (!frame) return "out of memory";
    frame->nb_samples = count;
    frame->format = audioCodec->sample_fmt;
    frame->sample_rate = audioCodec->sample_rate;
    std::string error;
    if (av_channel_layout_copy(&frame->ch_layout, &audioCodec->ch_layout) < 0 || av_frame_get_buffer(frame, 0) < 0) {
      error = "out of memory";
    } else if (av_audio_fifo_read(fifo, reinterpret_cast<void**>(frame->data), count) != count) {
      error = "audio queue failed";
    } else {
      frame->pts = samplesEncoded;
      samplesEncoded += count;
      error = send(audioCodec, audioStream, frame);
    }
    av_frame_free(&frame);
    return error;
  }

  // Converts a slice of the mix into the FIFO and encodes every whole AAC frame.
  std::string encodeSound(const std::vector<int16_t>& samples) {
    const int count = static_cast<int>(samples.size() / static_cast<size_t>(channels));
    if (count > convertedCapacity) {
      if (converted) av_freep(&converted[0]);
      av_freep(&converted);
      if (av_samples_alloc_array_and_samples(&converted, nullptr, channels, kSoundSlice, audioCodec->sample_fmt, 0) <
          0)
        return "out of memory";
      convertedCapacity = kSoundSlice;
    }
    const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(samples.data())};
    const int got = swr_convert(resampler, converted, convertedCapacity, in, count);
    if (got < 0) return "sound conversion failed";
    if (av_audio_fifo_write(fifo, reinterpret_cast<void**>(converted), got) != got) return "out of memory";
    while (av_audio_fifo_size(fifo) >= audioFrameSize) {
      if (std::string e = encodeAudio(audioFrameSize); !e.empty()) return e;
    }
    return "";
  }

  // The encoder's thread: jobs in order until stopping and none are left.
  void run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      workQueued.wait(lock, [&] { return stopping || !jobs.empty(); });
      if (jobs.empty()) return;
      EncoderJob job = std::move(jobs.front());
      jobs.pop_front();
      const bool failedBefore = !threadError.empty();
      lock.unlock();
      std::string error;
      if (!failedBefore)
        error = job.picture >= 0 ? send(videoCodec, videoStream, pictures[static_cast<size_t>(job.picture)])
                                 : encodeSound(job.samples);
      lock.lock();
      if (!error.empty() && threadError.empty()) threadError = std::move(error);
      if (job.picture >= 0) freePictures.push_back(job.picture);
      workDone.notify_one();
    }
  }

  // Starts the thread with the stop signals blocked in it, so they reach the
  // caller's threads.
  std::string startThread() {
    sigset_t block, old;
    sigemptyset(&block);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&block, s);
    pthread_sigmask(SIG_BLOCK, &block, &old);
    std::string error;
    try {
      thread = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      error = "cannot start the encoding thread";
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return error;
  }

  // Lets the thread finish the queue and joins it; returns its first failure.
  std::string stopThread() {
    if (thread.joinable()) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
      }
      workQueued.notify_one();
      thread.join();
    }
    return threadError;
  }

  // Queues a job once there is room (and, for a picture, it was taken from
  // the pool by the caller). Returns the thread's failure instead, if any.
  std::string queue(EncoderJob job) {
    std::unique_lock<std::mutex> lock(mutex);
    workDone.wait(lock, [&] { return jobs.size() < kMaxJobs || !threadError.empty(); });
    if (!threadError.empty()) {
      if (job.picture >= 0) freePictures.push_back(job.picture);
      return threadError;
    }
    jobs.push_back(std::move(job));
    lock.unlock();
    workQueued.notify_one();
    return "";
  }

  // A free picture from the pool, waiting for the thread if none is, or -1
  // with the thread's failure in `error`.
  int takePicture(std::string& error) {
    std::unique_lock<std::mutex> lock(mutex);
    workDone.wait(lock, [&] { return !freePictures.empty() || !threadError.empty(); });
    if (!threadError.empty()) {
      error = threadError;
      return -1;
    }
    const int k = freePictures.back();
    freePictures.pop_back();
    return k;
  }

  std::string openVideo(Rational fps) {
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!codec) return "no H.264 encoder in this FFmpeg";
    videoStream = avformat_new_stream(format, nullptr);
    videoCodec = avcodec_alloc_context3(codec);
    if (!videoStream || !videoCodec) return "out of memory";
    videoCodec->width = static_cast<int>(width);
    videoCodec->height = static_cast<int>(height);
    videoCodec->time_base = AVRational{static_cast<int>(fps.den), static_cast<int>(fps.num)};
    videoCodec->framerate = AVRational{static_cast<int>(fps.num), static_cast<int>(fps.den)};
    videoCodec->pix_fmt = AV_PIX_FMT_YUV420P;
    videoCodec->colorspace = AVCOL_SPC_BT709;
    videoCodec->color_primaries = AVCOL_PRI_BT709;
    videoCodec->color_trc = AVCOL_TRC_BT709;
    videoCodec->color_range = AVCOL_RANGE_MPEG;
    if (format->oformat->flags & AVFMT_GLOBALHEADER) videoCodec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", "ultrafast", 0);
    av_dict_set(&options, "crf", "18", 0);
    // Not x264's default of a frame per thread (three on two cores, each
    // holding its own pictures): a picture out as soon as it is in, and less
    // memory.
    videoCodec->thread_type = FF_THREAD_SLICE;
    videoCodec->thread_count = kEncoderThreads;
    const int r = avcodec_open2(videoCodec, codec, &options);
    av_dict_free(&options);
    if (r < 0) return "cannot start the H.264 encoder: " + avError(r);
    if (avcodec_parameters_from_context(videoStream->codecpar, videoCodec) < 0) return "out of memory";
    videoStream->time_base = videoCodec->time_base;
    videoStream->avg_frame_rate = videoCodec->framerate;
    videoStream->r_frame_rate = videoCodec->framerate;

    for (size_t k = 0; k < kPictures; ++k) {
      AVFrame* picture = av_frame_alloc();
      if (!picture) return "out of memory";
      pictures.push_back(picture);
      freePictures.push_back(static_cast<int>(k));
      picture->format = AV_PIX_FMT_YUV420P;
      picture->width = videoCodec->width;
      picture->height = videoCodec->height;
      if (av_frame_get_buffer(picture, 0) < 0) return "out of memory";
    }
    return "";
  }

  std::string openAudio(int sampleRate) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) return "no AAC encoder in this FFmpeg";
    audioStream = avformat_new_stream(format, nullptr);
    audioCodec = avcodec_alloc_context3(codec);
    if (!audioStream || !audioCodec) return "out of memory";
    audioCodec->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    audioCodec->sample_rate = sampleRate;
    av_channel_layout_default(&audioCodec->ch_layout, channels);
    audioCodec->bit_rate = 192000;
    audioCodec->time_base = AVRational{1, sampleRate};
    if (format->oformat->flags & AVFMT_GLOBALHEADER) audioCodec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int r = avcodec_open2(audioCodec, codec, nullptr);
    if (r < 0) return "cannot start the AAC encoder: " + avError(r);
    if (avcodec_parameters_from_context(audioStream->codecpar, audioCodec) < 0) return "out of memory";
    audioStream->time_base = audioCodec->time_base;
    if (audioCodec->frame_size > 0) audioFrameSize = audioCodec->frame_size;

    AVChannelLayout inLayout;
    av_channel_layout_default(&inLayout, channels);
    r = swr_alloc_set_opts2(&resampler, &audioCodec->ch_layout, audioCodec->sample_fmt, sampleRate, &inLayout,
                            AV_SAMPLE_FMT_S16, sampleRate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    if (r < 0 || swr_init(resampler) < 0) return "cannot set up the sound conversion";
    fifo = av_audio_fifo_alloc(audioCodec->sample_fmt, channels, audioFrameSize * 4);
    if (!fifo) return "out of memory";
    return "";
  }
};

Encoder::Encoder() : impl_(std::make_unique<Impl>()) {}

Encoder::~Encoder() { close(); }

bool Encoder::isOpen() const { return impl_->format != nullptr; }
int64_t Encoder::framesWritten() const { return impl_->frames; }
int64_t Encoder::samplesWritten() const { return impl_->samplesIn; }

sp::LoadResult Encoder::open(const std::string& path, uint32_t width, uint32_t height, Rational fps, int sampleRate,
                             int channels) {
  close();
  Impl& m = *impl_;
  m.path = path;
  const FileType* type = fileTypeOf(path);
  if (!type) return m.result("unknown video file type (use " + std::string(knownFileTypes()) + ")");
  if (width < 2 || height < 2 || width % 2 || height % 2 || width > 16384 || height > 16384)
    return m.result("the picture size must be even, got " + std::to_string(width) + " x " + std::to_string(height));
  if (fps.num < 1 || fps.den < 1 || fps.num > 1000000 || fps.den > 1000000 || fps.num > fps.den * 1000 ||
      fps.den > fps.num * 1000)
    return m.result("the frame rate must be between 1/1000 and 1000");
  if (sampleRate < 8000 || sampleRate > 192000 || channels < 1 || channels > 2)
    return m.result("unsupported sound format");

  av_log_set_level(AV_LOG_ERROR);
  m.width = width;
  m.height = height;
  m.channels = channels;
  m.frames = m.samplesIn = m.samplesEncoded = 0;

  auto fail = [&](std::string reason, bool created) {
    m.release();
    if (created) {
      std::error_code ignored;
      std::filesystem::remove(path, ignored);
    }
    return m.result(std::move(reason));
  };
  if (avformat_alloc_output_context2(&m.format, nullptr, type->muxer, path.c_str()) < 0 || !m.format)
    return fail("cannot set up the " + std::string(type->muxer) + " container", false);
  m.packet = av_packet_alloc();
  if (!m.packet) return fail("out of memory", false);
  if (std::string e = m.openVideo(fps); !e.empty()) return fail(e, false);
  if (std::string e = m.openAudio(sampleRate); !e.empty()) return fail(e, false);

  int r = avio_open(&m.format->pb, path.c_str(), AVIO_FLAG_WRITE);
  if (r < 0) return fail("cannot write: " + avError(r), false);
  AVDictionary* options = nullptr;
  // MP4 and MOV put their index in front when closing, so players can start before the end has arrived.
  if (std::string(type->muxer) != "matroska") av_dict_set(&options, "movflags", "+faststart", 0);
  r = avformat_write_header(m.format, &options);
  av_dict_free(&options);
  if (r < 0) return fail("cannot write: " + avError(r), true);
  if (std::string e = m.startThread(); !e.empty()) return fail(e, true);
  m.headerWritten = true;
  return sp::LoadResult::success();
}

sp::LoadResult Encoder::addFrame(const uint8_t* pixels, int32_t pitch) {
  Impl& m = *impl_;
  if (!m.headerWritten) return m.result("the video file is not open");
  if (!pixels || pitch < static_cast<int32_t>(m.width * 4)) return m.result("bad picture");
  sp::LoadResult failure;
  const int k = beginFrame(failure);
  if (k < 0) return failure;
  fillRows(k, pixels, pitch, 0, m.height);
  return endFrame(k);
}

int Encoder::beginFrame(sp::LoadResult& failure) {
  Impl& m = *impl_;
  if (!m.headerWritten) {
    failure = m.result("the video file is not open");
    return -1;
  }
  std::string error;
  const int k = m.takePicture(error);
  if (k < 0) {
    failure = m.result(std::move(error));
    return -1;
  }
  AVFrame* picture = m.pictures[static_cast<size_t>(k)];
  // The H.264 encoder copies what it is sent, so a pooled picture is normally
  // free again; should a reference remain, the picture gets new memory.
  if (!av_frame_is_writable(picture)) {
    av_frame_unref(picture);
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = static_cast<int>(m.width);
    picture->height = static_cast<int>(m.height);
    if (av_frame_get_buffer(picture, 0) < 0) {
      std::lock_guard<std::mutex> lock(m.mutex);
      m.freePictures.push_back(k);
      failure = m.result("out of memory");
      return -1;
    }
  }
  return k;
}

void Encoder::fillRows(int k, const uint8_t* pixels, int32_t pitch, uint32_t y0, uint32_t y1) const {
  const Impl& m = *impl_;
  const AVFrame* picture = m.pictures[static_cast<size_t>(k)];
  convertToYuv420(BgrxPicture{pixels, pitch, m.width, m.height}, planesOf(picture), y0, y1);
}

bool Encoder::insetFits(uint32_t x, uint32_t y, uint32_t width, uint32_t height) const {
  return blockAligned(Inset{x, y, width, height}, impl_->width, impl_->height);
}

void Encoder::fillOutside(int k, uint32_t x, uint32_t y, uint32_t width, uint32_t height) const {
  const Impl& m = *impl_;
  const Inset box{x, y, width, height};
  if (!blockAligned(box, m.width, m.height)) return;
  video::fillOutside(planesOf(m.pictures[static_cast<size_t>(k)]), m.width, m.height, box);
}

void Encoder::fillRows(int k, uint32_t x, uint32_t y, uint32_t width, uint32_t height, const uint8_t* pixels,
                       int32_t pitch, uint32_t y0, uint32_t y1) const {
  const Impl& m = *impl_;
  const Inset box{x, y, width, height};
  if (!blockAligned(box, m.width, m.height)) return;
  convertToYuv420(BgrxPicture{pixels, pitch, width, height},
                  insetPlanes(planesOf(m.pictures[static_cast<size_t>(k)]), box), y0, y1);
}

sp::LoadResult Encoder::endFrame(int k) {
  Impl& m = *impl_;
  m.pictures[static_cast<size_t>(k)]->pts = m.frames;
  ++m.frames;
  return m.result(m.queue(EncoderJob{k, {}}));
}

sp::LoadResult Encoder::addAudio(std::span<const int16_t> samples) {
  Impl& m = *impl_;
  if (!m.headerWritten) return m.result("the video file is not open");
  if (samples.size() % static_cast<size_t>(m.channels) != 0) return m.result("a partial sound frame");
  while (!samples.empty()) {
    const size_t count = std::min<size_t>(samples.size() / static_cast<size_t>(m.channels), kSoundSlice);
    const size_t values = count * static_cast<size_t>(m.channels);
    if (std::string e = m.queue(EncoderJob{-1, std::vector<int16_t>(samples.begin(), samples.begin() + values)});
        !e.empty())
      return m.result(std::move(e));
    m.samplesIn += static_cast<int64_t>(count);
    samples = samples.subspan(values);
  }
  return sp::LoadResult::success();
}

sp::LoadResult Encoder::close() {
  Impl& m = *impl_;
  if (!m.format) return sp::LoadResult::success();
  std::string error = m.stopThread();
  if (m.headerWritten) {
    // The last, shorter AAC frame, then both encoders' delayed packets.
    if (m.fifo && av_audio_fifo_size(m.fifo) > 0) {
      if (std::string e = m.encodeAudio(av_audio_fifo_size(m.fifo)); error.empty()) error = e;
    }
    if (std::string e = m.send(m.videoCodec, m.videoStream, nullptr); error.empty()) error = e;
    if (std::string e = m.send(m.audioCodec, m.audioStream, nullptr); error.empty()) error = e;
    const int r = av_write_trailer(m.format);
    if (r < 0 && error.empty()) error = "cannot finish: " + avError(r);
    const int c = avio_closep(&m.format->pb);
    if (c < 0 && error.empty()) error = "cannot finish: " + avError(c);
  }
  sp::LoadResult closed = m.result(std::move(error));
  m.release();
  return closed;
}

}  // namespace video
