// AAC throughput in seconds of audio per second: encoding and decoding
// through the AAC shims (the platform's libavcodec transforms behind them)
// against libavcodec's AAC encoder and decoder driven directly, on the same
// 10 s of 48 kHz stereo in the same run. Each iteration is a whole stream:
// create, every frame or unit, drain, destroy; both sides hand out what a
// host wants (interleaved float PCM, raw access units).
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
}

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "quorix_codecs.h"

namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr int kSeconds = 10;
constexpr int kFrame = 1024;
constexpr int64_t kBitrate = 128000;

// Music-like: chords of decaying partials, a new one every half second.
const std::vector<float> &input() {
  static const std::vector<float> pcm = [] {
    std::vector<float> samples(static_cast<size_t>(kRate) * kSeconds * kChannels);
    const double notes[] = {130.8, 164.8, 196.0, 261.6, 329.6};
    for (size_t i = 0; i < samples.size() / kChannels; ++i) {
      const double t = static_cast<double>(i) / kRate;
      const double since = std::fmod(t, 0.5);
      double value = 0;
      for (int n = 0; n < 5; ++n)
        for (int h = 1; h <= 4; ++h)
          value += std::sin(2 * M_PI * notes[n] * h * (1 + 0.01 * std::floor(t * 2)) * t) /
                   (h * 8.0) * std::exp(-since * (3 + h));
      samples[i * kChannels] = static_cast<float>(0.6 * value);
      samples[i * kChannels + 1] = static_cast<float>(0.6 * value * (0.8 + 0.2 * std::sin(t)));
    }
    return samples;
  }();
  return pcm;
}

struct CodecContext {
  AVCodecContext *context = nullptr;
  ~CodecContext() { avcodec_free_context(&context); }
};
struct Frame {
  AVFrame *frame = av_frame_alloc();
  ~Frame() { av_frame_free(&frame); }
};
struct Packet {
  AVPacket *packet = av_packet_alloc();
  ~Packet() { av_packet_free(&packet); }
};

// libavcodec's AAC encoder directly: interleaved float in, raw units out.
std::vector<std::vector<uint8_t>> encode_direct(std::vector<uint8_t> *config = nullptr) {
  const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
  CodecContext c{avcodec_alloc_context3(codec)};
  c.context->sample_fmt = AV_SAMPLE_FMT_FLTP;
  c.context->sample_rate = kRate;
  av_channel_layout_default(&c.context->ch_layout, kChannels);
  c.context->bit_rate = kBitrate;
  c.context->time_base = AVRational{1, kRate};
  c.context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(c.context, codec, nullptr) < 0) return {};
  if (config)
    config->assign(c.context->extradata, c.context->extradata + c.context->extradata_size);
  std::vector<std::vector<uint8_t>> units;
  Frame f;
  Packet p;
  const auto collect = [&] {
    while (avcodec_receive_packet(c.context, p.packet) == 0) {
      units.emplace_back(p.packet->data, p.packet->data + p.packet->size);
      av_packet_unref(p.packet);
    }
  };
  const std::vector<float> &pcm = input();
  const int64_t frames = static_cast<int64_t>(pcm.size()) / kChannels;
  for (int64_t at = 0; at < frames; at += kFrame) {
    const int take = static_cast<int>(std::min<int64_t>(kFrame, frames - at));
    av_frame_unref(f.frame);
    f.frame->format = AV_SAMPLE_FMT_FLTP;
    f.frame->nb_samples = take;
    f.frame->sample_rate = kRate;
    av_channel_layout_copy(&f.frame->ch_layout, &c.context->ch_layout);
    av_frame_get_buffer(f.frame, 0);
    for (int ch = 0; ch < kChannels; ++ch) {
      auto *plane = reinterpret_cast<float *>(f.frame->extended_data[ch]);
      for (int i = 0; i < take; ++i) plane[i] = pcm[(at + i) * kChannels + ch];
    }
    f.frame->pts = at;
    avcodec_send_frame(c.context, f.frame);
    collect();
  }
  avcodec_send_frame(c.context, nullptr);
  collect();
  return units;
}

struct Encoded {
  std::vector<uint8_t> config;
  std::vector<std::vector<uint8_t>> units;
};
const Encoded &encoded() {
  static const Encoded stream = [] {
    Encoded e;
    e.units = encode_direct(&e.config);
    return e;
  }();
  return stream;
}

void set_rate(benchmark::State &state) {
  state.counters["audio_s_per_s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kSeconds, benchmark::Counter::kIsRate);
}

void BM_AacEncodeShim(benchmark::State &state) {
  const std::vector<float> &pcm = input();
  const int64_t frames = static_cast<int64_t>(pcm.size()) / kChannels;
  for (auto _ : state) {
    AacEncoderShim *encoder = quorix_shim_mfaac_enc_create(kRate, kChannels, kBitrate);
    int64_t bytes = 0;
    const auto take = [&] {
      AacEncoderOutput out{};
      while (quorix_shim_mfaac_enc_receive(encoder, &out) == 1) {
        bytes += out.size;
        quorix_shim_mfaac_free(out.data);
      }
    };
    for (int64_t at = 0; at < frames; at += kFrame) {
      const int32_t n = static_cast<int32_t>(std::min<int64_t>(kFrame, frames - at));
      while (quorix_shim_mfaac_enc_send(encoder, pcm.data() + at * kChannels, n,
                                        at * 1000000 / kRate) == 1)
        take();
      take();
    }
    quorix_shim_mfaac_enc_drain(encoder);
    take();
    quorix_shim_mfaac_enc_destroy(encoder);
    benchmark::DoNotOptimize(bytes);
  }
  set_rate(state);
}

void BM_AacEncodeLibavcodecPeer(benchmark::State &state) {
  for (auto _ : state) benchmark::DoNotOptimize(encode_direct().size());
  set_rate(state);
}

void BM_AacDecodeShim(benchmark::State &state) {
  const Encoded &stream = encoded();
  for (auto _ : state) {
    AacDecoderShim *decoder = quorix_shim_mfaac_dec_create(
        stream.config.data(), static_cast<int32_t>(stream.config.size()), kRate, kChannels);
    int64_t frames = 0;
    const auto take = [&] {
      AacDecoderOutput out{};
      while (quorix_shim_mfaac_dec_receive(decoder, &out) == 1) {
        frames += out.frames;
        quorix_shim_mfaac_free(out.data);
      }
    };
    int64_t index = 0;
    for (const std::vector<uint8_t> &unit : stream.units) {
      while (quorix_shim_mfaac_dec_send(decoder, unit.data(), static_cast<int32_t>(unit.size()),
                                        index * kFrame * 1000000 / kRate) == 1)
        take();
      take();
      ++index;
    }
    quorix_shim_mfaac_dec_drain(decoder);
    take();
    quorix_shim_mfaac_dec_destroy(decoder);
    benchmark::DoNotOptimize(frames);
  }
  set_rate(state);
}

void BM_AacDecodeLibavcodecPeer(benchmark::State &state) {
  const Encoded &stream = encoded();
  for (auto _ : state) {
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
    CodecContext c{avcodec_alloc_context3(codec)};
    c.context->extradata =
        static_cast<uint8_t *>(av_mallocz(stream.config.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(c.context->extradata, stream.config.data(), stream.config.size());
    c.context->extradata_size = static_cast<int>(stream.config.size());
    avcodec_open2(c.context, codec, nullptr);
    Frame f;
    Packet p;
    std::vector<float> interleaved;
    int64_t frames = 0;
    const auto collect = [&] {
      while (avcodec_receive_frame(c.context, f.frame) == 0) {
        // What a host wants: interleaved float, as the shim hands out.
        const int channels = f.frame->ch_layout.nb_channels;
        interleaved.resize(static_cast<size_t>(f.frame->nb_samples) * channels);
        for (int ch = 0; ch < channels; ++ch) {
          const auto *plane = reinterpret_cast<const float *>(f.frame->extended_data[ch]);
          for (int i = 0; i < f.frame->nb_samples; ++i) interleaved[i * channels + ch] = plane[i];
        }
        frames += f.frame->nb_samples;
        av_frame_unref(f.frame);
      }
    };
    for (const std::vector<uint8_t> &unit : stream.units) {
      av_new_packet(p.packet, static_cast<int>(unit.size()));
      std::memcpy(p.packet->data, unit.data(), unit.size());
      avcodec_send_packet(c.context, p.packet);
      av_packet_unref(p.packet);
      collect();
    }
    avcodec_send_packet(c.context, nullptr);
    collect();
    benchmark::DoNotOptimize(frames);
  }
  set_rate(state);
}

BENCHMARK(BM_AacEncodeShim)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AacEncodeLibavcodecPeer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AacDecodeShim)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AacDecodeLibavcodecPeer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
