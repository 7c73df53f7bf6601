/*
 * Decodes a media file into picture times, selected pictures and the first channel of its sound.
 * Packets go in file order to the decoder of their stream, and one shared lambda drains that
 * decoder after each accepted packet. When the file ends, both decoders are flushed; then the
 * pictures, gathered in decoder output order, are sorted by time, which yields the display indices
 * the caller's list refers to. After a successful open, failures run through the same cleanup as
 * success. psnr works apart from this, on two finished pictures.
 */
#include "probe.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace videotest {

namespace {

struct Decoder {
  AVCodecContext* codec = nullptr;
  int index = -1;
  // Accepts a null codec, so a Decoder whose open found no stream or decoder can still be
  // destroyed.
  ~Decoder() { avcodec_free_context(&codec); }
  bool open(AVFormatContext* format, AVMediaType type) {
    index = av_find_best_stream(format, type, -1, -1, nullptr, 0);
    if (index < 0) return false;
    const AVCodecParameters* par = format->streams[index]->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
    codec = decoder ? avcodec_alloc_context3(decoder) : nullptr;
    if (!codec || avcodec_parameters_to_context(codec, par) < 0) return false;
    // Lets the decoder correct timestamps when it drops leading audio samples.
    codec->pkt_timebase = format->streams[index]->time_base;
    return avcodec_open2(codec, decoder, nullptr) == 0;
  }
};

std::vector<uint32_t> toRgb(const AVFrame* f) {
  SwsContext* sws = sws_getContext(f->width, f->height, static_cast<AVPixelFormat>(f->format), f->width, f->height,
                                   AV_PIX_FMT_BGR0, SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
  std::vector<uint32_t> out(static_cast<size_t>(f->width) * f->height);
  if (!sws) return {};
  // FFmpeg's colour space numbers double as swscale's, 1 being BT.709 in both; untagged frames get
  // the BT.601 default.
  const int space = f->colorspace == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : f->colorspace;
  const int* coefficients = sws_getCoefficients(space);
  // Limited-range luma, 16 to 235, is stretched to 0 to 255; 1 << 16 is a contrast and saturation
  // of 1.0.
  sws_setColorspaceDetails(sws, coefficients, f->color_range == AVCOL_RANGE_JPEG, coefficients, 1, 0, 1 << 16,
                           1 << 16);
  uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(out.data()), nullptr, nullptr, nullptr};
  const int dstStride[4] = {f->width * 4, 0, 0, 0};
  sws_scale(sws, f->data, f->linesize, 0, f->height, dst, dstStride);
  sws_freeContext(sws);
  // The fourth byte is padding; with it cleared, equal colours give equal words.
  for (uint32_t& p : out) p &= 0xFFFFFF;
  return out;
}

}  // namespace

Probe probe(const std::string& path, const std::vector<int>& keep) {
  Probe r;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
    r.error = "cannot open";
    return r;
  }
  Decoder video, sound;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  std::vector<std::pair<double, int>> order;  // presentation time, decode index
  std::map<int, std::vector<uint32_t>> decoded;
  int decodedCount = 0;

  auto receive = [&](Decoder& d) {
    while (avcodec_receive_frame(d.codec, frame) == 0) {
      const AVStream* s = format->streams[d.index];
      if (&d == &video) {
        const int64_t ts = frame->best_effort_timestamp;
        // A picture without a timestamp gets -1, which sorts before times from 0 up.
        order.emplace_back(ts == AV_NOPTS_VALUE ? -1.0 : ts * av_q2d(s->time_base), decodedCount);
        // Reordering moves a picture only a few places, so only pictures
        // decoded near a wanted index are converted.
        const bool nearWanted =
            std::any_of(keep.begin(), keep.end(), [&](int k) { return std::abs(k - decodedCount) <= 32; });
        if (nearWanted) decoded[decodedCount] = toRgb(frame);
        ++decodedCount;
      } else {
        const float* samples = reinterpret_cast<const float*>(frame->extended_data[0]);
        if (frame->format == AV_SAMPLE_FMT_FLTP || frame->format == AV_SAMPLE_FMT_FLT) {
          // Planar sound has a plane per channel; packed stereo interleaves, so the first channel
          // is samples 0, 2, 4.
          const int step = frame->format == AV_SAMPLE_FMT_FLT ? frame->ch_layout.nb_channels : 1;
          for (int i = 0; i < frame->nb_samples; ++i) r.left.push_back(samples[i * step]);
        } else {
          // Other sample formats are stored as silence, which keeps the sample count.
          r.left.insert(r.left.end(), static_cast<size_t>(frame->nb_samples), 0.0f);
        }
      }
      av_frame_unref(frame);
    }
  };

  if (avformat_find_stream_info(format, nullptr) < 0 || !video.open(format, AVMEDIA_TYPE_VIDEO)) {
    r.error = "no video stream";
  } else {
    const AVStream* vs = format->streams[video.index];
    r.width = vs->codecpar->width;
    r.height = vs->codecpar->height;
    r.rateNum = vs->avg_frame_rate.num;
    r.rateDen = vs->avg_frame_rate.den;
    if (format->duration != AV_NOPTS_VALUE) r.durationSeconds = format->duration / double(AV_TIME_BASE);
    if (sound.open(format, AVMEDIA_TYPE_AUDIO)) {
      r.sampleRate = sound.codec->sample_rate;
      r.channels = sound.codec->ch_layout.nb_channels;
    }
    while (av_read_frame(format, packet) >= 0) {
      // sound.index can be set while its codec is null, when no decoder exists for that stream.
      Decoder* d = packet->stream_index == video.index ? &video
                   : packet->stream_index == sound.index && sound.codec ? &sound
                                                                       : nullptr;
      if (d && avcodec_send_packet(d->codec, packet) == 0) receive(*d);
      av_packet_unref(packet);
    }
    for (Decoder* d : {&video, &sound}) {
      if (!d->codec) continue;
      // A null packet starts the flush that releases pictures held back for reordering; without it
      // the last ones would be missing.
      avcodec_send_packet(d->codec, nullptr);
      receive(*d);
    }
    // Pairs compare by time, then decode index, so equal times stay in decode order.
    std::stable_sort(order.begin(), order.end());
    for (size_t i = 0; i < order.size(); ++i) {
      r.frameTimes.push_back(order[i].first);
      if (std::find(keep.begin(), keep.end(), static_cast<int>(i)) != keep.end())
        r.pictures[static_cast<int>(i)] = std::move(decoded[order[i].second]);
    }
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avformat_close_input(&format);
  return r;
}

double psnr(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    for (int shift : {0, 8, 16}) {
      const double d = static_cast<double>((a[i] >> shift) & 0xFF) - static_cast<double>((b[i] >> shift) & 0xFF);
      sum += d * d;
    }
  }
  const double mse = sum / (3.0 * static_cast<double>(a.size()));
  // An error of 1 in each channel of each pixel gives an mse of 1 and 48.1 dB; an mse of 0 would
  // divide by zero.
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace videotest
