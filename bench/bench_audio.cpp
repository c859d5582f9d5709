// Decode throughput in seconds of audio per second: MP3, FLAC, Ogg FLAC and
// Vorbis through our exports (one-shot and stream) against libavformat +
// libavcodec decoding the same bytes from memory in the same process.
//
// The files are 20 s of music-like material made at start-up by the real
// encoders (sox, lame, flac, oggenc); without them the short committed test
// fixtures are used.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "quorix_codecs.h"

namespace {

enum class Kind { kMp3, kFlac, kOggFlac, kVorbis };

struct BenchFile {
  const char *label;
  Kind kind;
  std::vector<uint8_t> bytes;
  double seconds = 0;  // of audio
  int64_t frames = 0;
};

std::vector<uint8_t> slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Makes the bench files once; falls back to the committed fixtures.
std::vector<BenchFile> &bench_files() {
  static std::vector<BenchFile> files = [] {
    av_log_set_level(AV_LOG_ERROR);
    const std::string dir =
        (std::filesystem::temp_directory_path() / "quorix-bench-audio").string();
    std::filesystem::create_directories(dir);
    const std::string wav = dir + "/music.wav";
    const std::string make =
        "sox -D -r 44100 -n -c 2 -b 16 -e signed '" + wav +
        "' synth 20 pluck C3 pluck E4 pluck G4 pluck C5 remix 1,2v0.5 3,4v0.5 tremolo 3 40 "
        "gain -4 2>/dev/null && lame --quiet -b 160 '" +
        wav + "' '" + dir + "/music.mp3' && flac --silent --force -o '" + dir + "/music.flac' '" +
        wav + "' && flac --silent --force --ogg -o '" + dir + "/music.oga' '" + wav +
        "' && oggenc --quiet -q 4 -o '" + dir + "/music.ogg' '" + wav + "'";
    const bool made = std::system(make.c_str()) == 0;
    const std::string fixtures = std::string(QUORIX_SOURCE_DIR) + "/tests/data/audio/";
    std::vector<BenchFile> list;
    auto add = [&](const char *label, Kind kind, const std::string &generated,
                   const std::string &fixture) {
      BenchFile file{label, kind, slurp(made ? dir + "/" + generated : fixtures + fixture)};
      list.push_back(std::move(file));
    };
    add("mp3", Kind::kMp3, "music.mp3", "tone_44k_stereo_cbr.mp3");
    add("flac", Kind::kFlac, "music.flac", "square_8k_stereo.flac");
    add("ogg_flac", Kind::kOggFlac, "music.oga", "square_8k_stereo.oga");
    add("vorbis", Kind::kVorbis, "music.ogg", "tone_44k_stereo.ogg");
    std::filesystem::remove_all(dir);
    return list;
  }();
  return files;
}

int32_t decode_ours(const BenchFile &file, float **pcm, int32_t *channels, int32_t *rate) {
  const auto size = static_cast<int32_t>(file.bytes.size());
  switch (file.kind) {
    case Kind::kMp3:
      return quorix_mp3_decode(file.bytes.data(), size, pcm, channels, rate);
    case Kind::kVorbis:
      return quorix_vorbis_decode(file.bytes.data(), size, pcm, channels, rate);
    default:
      return quorix_flac_decode(file.bytes.data(), size, pcm, channels, rate);
  }
}

void set_rate(benchmark::State &state, const BenchFile &file) {
  state.counters["audio_s_per_s"] = benchmark::Counter(
      file.seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<int64_t>(file.bytes.size()) * state.iterations());
}

// Fills in the length of each file by decoding it once with our one-shot.
void measure(BenchFile &file) {
  if (file.frames > 0) return;
  float *pcm = nullptr;
  int32_t channels = 0, rate = 0;
  file.frames = decode_ours(file, &pcm, &channels, &rate);
  quorix_sw_free(pcm);
  file.seconds = rate > 0 ? static_cast<double>(file.frames) / rate : 0;
}

void BM_Ours_OneShot(benchmark::State &state) {
  BenchFile &file = bench_files()[state.range(0)];
  measure(file);
  for (auto _ : state) {
    float *pcm = nullptr;
    int32_t channels = 0, rate = 0;
    benchmark::DoNotOptimize(decode_ours(file, &pcm, &channels, &rate));
    quorix_sw_free(pcm);
  }
  state.SetLabel(file.label);
  set_rate(state, file);
}

void BM_Ours_Stream(benchmark::State &state) {
  BenchFile &file = bench_files()[state.range(0)];
  measure(file);
  const auto size = static_cast<int32_t>(file.bytes.size());
  std::vector<float> chunk(4096 * 8);
  for (auto _ : state) {
    int32_t channels = 0;
    int64_t frames = 0;
    if (file.kind == Kind::kMp3) {
      AudioStreamHandle *s =
          quorix_mp3_stream_open(file.bytes.data(), size, &channels, nullptr, nullptr);
      while (const uint64_t got = quorix_mp3_stream_read(s, chunk.data(), 4096)) frames += got;
      quorix_mp3_stream_close(s);
    } else if (file.kind == Kind::kVorbis) {
      AudioStreamHandle *s =
          quorix_vorbis_stream_open(file.bytes.data(), size, &channels, nullptr, nullptr);
      while (const int32_t got = quorix_vorbis_stream_read(s, chunk.data(), 4096)) frames += got;
      quorix_vorbis_stream_close(s);
    } else {
      AudioStreamHandle *s =
          quorix_flac_stream_open(file.bytes.data(), size, &channels, nullptr, nullptr);
      while (const uint64_t got = quorix_flac_stream_read(s, chunk.data(), 4096)) frames += got;
      quorix_flac_stream_close(s);
    }
    benchmark::DoNotOptimize(frames);
  }
  state.SetLabel(file.label);
  set_rate(state, file);
}

// libavformat reading from memory through a custom AVIOContext.
struct MemoryInput {
  const std::vector<uint8_t> *bytes;
  size_t position = 0;
  static int read(void *opaque, uint8_t *out, int size) {
    auto *in = static_cast<MemoryInput *>(opaque);
    const size_t left = in->bytes->size() - in->position;
    const size_t n = std::min(left, static_cast<size_t>(size));
    if (n == 0) return AVERROR_EOF;
    std::memcpy(out, in->bytes->data() + in->position, n);
    in->position += n;
    return static_cast<int>(n);
  }
  static int64_t seek(void *opaque, int64_t offset, int whence) {
    auto *in = static_cast<MemoryInput *>(opaque);
    if (whence == AVSEEK_SIZE) return static_cast<int64_t>(in->bytes->size());
    int64_t base = whence == SEEK_CUR   ? static_cast<int64_t>(in->position)
                   : whence == SEEK_END ? static_cast<int64_t>(in->bytes->size())
                                        : 0;
    const int64_t target = base + offset;
    if (target < 0 || target > static_cast<int64_t>(in->bytes->size())) return -1;
    in->position = static_cast<size_t>(target);
    return target;
  }
};

int64_t decode_libav(const std::vector<uint8_t> &bytes) {
  MemoryInput input{&bytes};
  constexpr int kBufferSize = 1 << 15;
  auto *buffer = static_cast<uint8_t *>(av_malloc(kBufferSize));
  AVIOContext *io = avio_alloc_context(buffer, kBufferSize, 0, &input, MemoryInput::read, nullptr,
                                       MemoryInput::seek);
  AVFormatContext *format = avformat_alloc_context();
  format->pb = io;
  int64_t frames = 0;
  if (avformat_open_input(&format, nullptr, nullptr, nullptr) == 0 &&
      avformat_find_stream_info(format, nullptr) >= 0) {
    const AVCodec *codec = nullptr;
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    AVCodecContext *context = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(context, format->streams[index]->codecpar);
    avcodec_open2(context, codec, nullptr);
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    auto drain = [&] {
      while (avcodec_receive_frame(context, frame) == 0) frames += frame->nb_samples;
    };
    while (av_read_frame(format, packet) >= 0) {
      if (packet->stream_index == index && avcodec_send_packet(context, packet) == 0) drain();
      av_packet_unref(packet);
    }
    avcodec_send_packet(context, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_close_input(&format);
  } else {
    avformat_close_input(&format);
  }
  av_freep(&io->buffer);
  avio_context_free(&io);
  return frames;
}

void BM_Libav(benchmark::State &state) {
  BenchFile &file = bench_files()[state.range(0)];
  measure(file);
  for (auto _ : state) benchmark::DoNotOptimize(decode_libav(file.bytes));
  state.SetLabel(file.label);
  set_rate(state, file);
}

// 0 mp3, 1 flac, 2 ogg flac, 3 vorbis
BENCHMARK(BM_Ours_OneShot)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_Stream)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libav)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
