// The video decoder shim's cost: 1080p H.264 decoded through the shim (send,
// receive, map nothing, release) in frames per second, next to libavcodec
// decoding the same stream directly with the same thread count; and the NV12
// mapping of a 1080p frame next to a memcpy of as many bytes.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/codecs/av_video_decoder.h"
#include "quorix_codecs.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFrames = 48;

// A 1080p H.264 stream made once with libx264 (a key frame every 24
// frames, B-frames as x264 chooses them), as access units.
const std::vector<std::vector<uint8_t>> &stream() {
  static const std::vector<std::vector<uint8_t>> units = [] {
    std::vector<std::vector<uint8_t>> made;
    const AVCodec *codec = avcodec_find_encoder_by_name("libx264");
    AVCodecContext *c = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!c) return made;
    c->width = kWidth;
    c->height = kHeight;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{1, 30};
    c->bit_rate = 6000000;
    c->gop_size = 24;
    c->thread_count = 2;
    av_opt_set(c->priv_data, "preset", "veryfast", 0);
    AVFrame *picture = av_frame_alloc();
    AVPacket *packet = av_packet_alloc();
    if (avcodec_open2(c, nullptr, nullptr) == 0 && picture && packet) {
      picture->format = AV_PIX_FMT_YUV420P;
      picture->width = kWidth;
      picture->height = kHeight;
      av_frame_get_buffer(picture, 0);
      auto take = [&] {
        while (avcodec_receive_packet(c, packet) == 0) {
          made.emplace_back(packet->data, packet->data + packet->size);
          av_packet_unref(packet);
        }
      };
      for (int f = 0; f < kFrames; ++f) {
        av_frame_make_writable(picture);
        for (int y = 0; y < kHeight; ++y)
          for (int x = 0; x < kWidth; ++x)
            picture->data[0][y * picture->linesize[0] + x] = static_cast<uint8_t>(
                120 + 70 * std::sin((x + 6.0 * f) / 41.0) * std::cos((y + 3.0 * f) / 33.0));
        for (int p = 1; p < 3; ++p)
          for (int y = 0; y < kHeight / 2; ++y)
            std::memset(picture->data[p] + y * picture->linesize[p],
                        static_cast<int>(128 + (y + f * p) % 32), kWidth / 2);
        picture->pts = f;
        avcodec_send_frame(c, picture);
        take();
      }
      avcodec_send_frame(c, nullptr);
      take();
    }
    av_packet_free(&packet);
    av_frame_free(&picture);
    avcodec_free_context(&c);
    return made;
  }();
  return units;
}

// CPU time of the whole process (every thread) in milliseconds: on a shared
// machine the frame rate also measures how soon each woken thread runs, this
// the work itself.
double process_cpu_ms() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto ms = [](const timeval &t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The shim with the decoder it finds first (the device-bound one): the host
// loop, each frame released as it comes. The stream goes round and round
// (each round starts at a key frame).
void BM_ShimDecodeH264_1080p(benchmark::State &state) {
  const auto &units = stream();
  VideoDecoderShim *decoder =
      quorix_shim_mfdec_create(nullptr, 0, nullptr, nullptr, kWidth, kHeight);
  if (units.size() != kFrames || !decoder) {
    state.SkipWithError("no stream or no decoder");
    quorix_shim_mfdec_destroy(decoder);
    return;
  }
  int64_t sent = 0, frames = 0;
  const double cpu_before = process_cpu_ms();
  auto take = [&] {
    DecodedVideoFrame frame;
    while (quorix_shim_mfdec_receive(decoder, &frame) == 1) {
      quorix_shim_mfdec_release_frame(decoder, frame.shared_handle, frame.texture);
      ++frames;
    }
  };
  for (auto _ : state) {
    const auto &unit = units[sent % kFrames];
    quorix_shim_mfdec_send(decoder, unit.data(), static_cast<int32_t>(unit.size()), sent * 33333,
                           sent % kFrames == 0);
    ++sent;
    take();
  }
  quorix_shim_mfdec_drain(decoder);
  take();
  quorix_shim_mfdec_destroy(decoder);
  state.SetItemsProcessed(frames);
  state.counters["cpu_ms_per_frame"] =
      (process_cpu_ms() - cpu_before) / static_cast<double>(std::max<int64_t>(frames, 1));
}
BENCHMARK(BM_ShimDecodeH264_1080p)->Unit(benchmark::kMillisecond)->MinTime(4.0)->UseRealTime();

// The peer: libavcodec's H.264 decoder on the same units, with the thread
// count the platform's decoders use; every frame taken and let go.
void BM_LibavcodecDecodeH264_1080p(benchmark::State &state) {
  const auto &units = stream();
  const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVCodecContext *c = codec ? avcodec_alloc_context3(codec) : nullptr;
  AVPacket *packet = av_packet_alloc();
  AVFrame *frame = av_frame_alloc();
  if (!c || units.size() != kFrames || !packet || !frame) {
    state.SkipWithError("no decoder");
  } else {
    c->thread_count = platform::codecs::kDecoderThreads;
    avcodec_open2(c, codec, nullptr);
    int64_t sent = 0, frames = 0;
    const double cpu_before = process_cpu_ms();
    for (auto _ : state) {
      const auto &unit = units[sent % kFrames];
      av_new_packet(packet, static_cast<int>(unit.size()));
      std::memcpy(packet->data, unit.data(), unit.size());
      packet->pts = sent++;
      avcodec_send_packet(c, packet);
      av_packet_unref(packet);
      while (avcodec_receive_frame(c, frame) == 0) {
        ++frames;
        av_frame_unref(frame);
      }
    }
    avcodec_send_packet(c, nullptr);
    while (avcodec_receive_frame(c, frame) == 0) ++frames;
    state.SetItemsProcessed(frames);
    state.counters["cpu_ms_per_frame"] =
        (process_cpu_ms() - cpu_before) / static_cast<double>(std::max<int64_t>(frames, 1));
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&c);
}
BENCHMARK(BM_LibavcodecDecodeH264_1080p)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(4.0)
    ->UseRealTime();

// One decoded 1080p frame (a 1920x1088 texture) read back whole.
void BM_MapNv12_1080p(benchmark::State &state) {
  const auto &units = stream();
  VideoDecoderShim *decoder =
      quorix_shim_mfdec_create(nullptr, 0, nullptr, nullptr, kWidth, kHeight);
  DecodedVideoFrame frame{};
  if (decoder && !units.empty()) {
    quorix_shim_mfdec_send(decoder, units[0].data(), static_cast<int32_t>(units[0].size()), 0, 1);
    quorix_shim_mfdec_drain(decoder);
    quorix_shim_mfdec_receive(decoder, &frame);
  }
  if (!frame.texture) {
    state.SkipWithError("no frame");
  } else {
    std::vector<uint8_t> nv12(static_cast<size_t>(kWidth) * 1088 * 3 / 2);
    for (auto _ : state)
      benchmark::DoNotOptimize(quorix_shim_mfdec_map_nv12(
          decoder, frame.texture, nv12.data(), static_cast<int32_t>(nv12.size())));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(nv12.size()));
  }
  quorix_shim_mfdec_release_frame(decoder, frame.shared_handle, frame.texture);
  quorix_shim_mfdec_destroy(decoder);
}
BENCHMARK(BM_MapNv12_1080p)->Unit(benchmark::kMicrosecond);

// The peer: a memcpy of as many bytes.
void BM_MemcpyPeer_1080p(benchmark::State &state) {
  const size_t bytes = static_cast<size_t>(kWidth) * 1088 * 3 / 2;
  std::vector<uint8_t> from(bytes, 0x5A), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_MemcpyPeer_1080p)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
