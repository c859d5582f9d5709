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
#include <chrono>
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

// The shim with the decoder it finds first (the device-bound one), driven
// with the host loop: each unit sent, then every frame received and released
// as it comes. The stream goes round and round (each round starts at a key
// frame).
class ShimDecoding {
 public:
  ShimDecoding()
      : decoder_(quorix_shim_mfdec_create(nullptr, 0, nullptr, nullptr, kWidth, kHeight)) {}
  ~ShimDecoding() {
    if (!decoder_) return;
    quorix_shim_mfdec_drain(decoder_);
    take();
    quorix_shim_mfdec_destroy(decoder_);
  }
  ShimDecoding(const ShimDecoding &) = delete;
  ShimDecoding &operator=(const ShimDecoding &) = delete;

  bool ready() const { return decoder_ != nullptr; }
  int64_t frames() const { return frames_; }
  void feed(const std::vector<uint8_t> &unit) {
    quorix_shim_mfdec_send(decoder_, unit.data(), static_cast<int32_t>(unit.size()), sent_ * 33333,
                           sent_ % kFrames == 0);
    ++sent_;
    take();
  }

 private:
  void take() {
    DecodedVideoFrame frame;
    while (quorix_shim_mfdec_receive(decoder_, &frame) == 1) {
      quorix_shim_mfdec_release_frame(decoder_, frame.shared_handle, frame.texture);
      ++frames_;
    }
  }

  VideoDecoderShim *decoder_;
  int64_t sent_ = 0;
  int64_t frames_ = 0;
};

// The peer: libavcodec's H.264 decoder on the same units, with the thread
// count the platform's decoders use; every frame taken and let go.
class DirectDecoding {
 public:
  DirectDecoding() {
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    context_ = codec ? avcodec_alloc_context3(codec) : nullptr;
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    if (context_) {
      context_->thread_count = platform::codecs::kDecoderThreads;
      opened_ = avcodec_open2(context_, codec, nullptr) == 0;
    }
  }
  ~DirectDecoding() {
    if (opened_ && avcodec_send_packet(context_, nullptr) >= 0) take();
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&context_);
  }
  DirectDecoding(const DirectDecoding &) = delete;
  DirectDecoding &operator=(const DirectDecoding &) = delete;

  bool ready() const { return opened_ && packet_ && frame_; }
  int64_t frames() const { return frames_; }
  void feed(const std::vector<uint8_t> &unit) {
    av_new_packet(packet_, static_cast<int>(unit.size()));
    std::memcpy(packet_->data, unit.data(), unit.size());
    packet_->pts = sent_++;
    avcodec_send_packet(context_, packet_);
    av_packet_unref(packet_);
    take();
  }

 private:
  void take() {
    while (avcodec_receive_frame(context_, frame_) == 0) {
      ++frames_;
      av_frame_unref(frame_);
    }
  }

  AVCodecContext *context_ = nullptr;
  AVPacket *packet_ = nullptr;
  AVFrame *frame_ = nullptr;
  bool opened_ = false;
  int64_t sent_ = 0;
  int64_t frames_ = 0;
};

// Frames per second of one way of decoding, unit by unit.
template <typename Decoding>
void decode_benchmark(benchmark::State &state) {
  const auto &units = stream();
  Decoding decoding;
  if (units.size() != kFrames || !decoding.ready()) {
    state.SkipWithError("no stream or no decoder");
    return;
  }
  int64_t sent = 0;
  const double cpu_before = process_cpu_ms();
  for (auto _ : state) decoding.feed(units[sent++ % kFrames]);
  const int64_t frames = std::max<int64_t>(decoding.frames(), 1);
  state.SetItemsProcessed(decoding.frames());
  state.counters["cpu_ms_per_frame"] =
      (process_cpu_ms() - cpu_before) / static_cast<double>(frames);
}

void BM_ShimDecodeH264_1080p(benchmark::State &state) {
  decode_benchmark<ShimDecoding>(state);
}
BENCHMARK(BM_ShimDecodeH264_1080p)->Unit(benchmark::kMillisecond)->MinTime(4.0)->UseRealTime();

void BM_LibavcodecDecodeH264_1080p(benchmark::State &state) {
  decode_benchmark<DirectDecoding>(state);
}
BENCHMARK(BM_LibavcodecDecodeH264_1080p)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(4.0)
    ->UseRealTime();

// Both ways in turns of one round of the stream each, so that both meet the
// same machine: on a shared machine the speed drifts by tens of percent from
// one second to the next, and the ratio of two runs seconds apart drifts
// with it. Each iteration is one turn of each; the counters give both rates
// and their ratio over the whole run.
void BM_ShimAgainstLibavcodecInTurns_1080p(benchmark::State &state) {
  using Clock = std::chrono::steady_clock;
  const auto &units = stream();
  ShimDecoding shim;
  DirectDecoding direct;
  if (units.size() != kFrames || !shim.ready() || !direct.ready()) {
    state.SkipWithError("no stream or no decoder");
    return;
  }
  // One round each first, so that both are past their start-up.
  for (const auto &unit : units) shim.feed(unit), direct.feed(unit);
  const int64_t shim_start = shim.frames(), direct_start = direct.frames();
  Clock::duration shim_time{}, direct_time{};
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    for (const auto &unit : units) shim.feed(unit);
    shim_time += Clock::now() - start;
    start = Clock::now();
    for (const auto &unit : units) direct.feed(unit);
    direct_time += Clock::now() - start;
  }
  auto rate = [](int64_t frames, Clock::duration time) {
    return static_cast<double>(frames) /
           std::max(std::chrono::duration<double>(time).count(), 1e-9);
  };
  const double shim_fps = rate(shim.frames() - shim_start, shim_time);
  const double direct_fps = rate(direct.frames() - direct_start, direct_time);
  state.counters["shim_fps"] = shim_fps;
  state.counters["libavcodec_fps"] = direct_fps;
  state.counters["ratio"] = direct_fps > 0 ? shim_fps / direct_fps : 0;
}
BENCHMARK(BM_ShimAgainstLibavcodecInTurns_1080p)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(8.0)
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
      benchmark::DoNotOptimize(quorix_shim_mfdec_map_nv12(decoder, frame.texture, nv12.data(),
                                                          static_cast<int32_t>(nv12.size())));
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
