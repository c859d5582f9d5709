// Soak run (`make soak`): many create/use/destroy cycles of every handle type
// (the encoder from memory and from textures), then the encoder worker fed by
// eight host threads for a minute. Resident
// memory, heap in use and open descriptors are measured after a warm-up and
// again at the end of each phase; growth past the bounds fails the run. A
// control phase that leaks 100 bytes a cycle comes first and must be caught
// by the same bounds, or the run fails as well (the bounds would be too loose
// to mean anything).
//
//   quorix_soak [--cycles N] [--worker-seconds S] [--threads T]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "process_usage.h"
#include "quorix_codecs.h"

namespace quorix::soak {
namespace {

constexpr int64_t kResidentBound = 512 * 1024;
constexpr int64_t kHeapBound = 512 * 1024;
constexpr int64_t kDescriptorBound = 0;
constexpr int kWarmUpCycles = 100;
// libx265 3.5 (Debian 12) loses a parameter block and its strings at every
// x265_encoder_open that no call can release (LeakSanitizer: x265_malloc and
// strdup under x265_encoder_open; tests/sanitizers/lsan.supp), and an HEVC
// encoder is opened twice while the shim sets it up: about 4.7 KiB of heap and
// 6.3 KiB resident a cycle. HEVC cycles are allowed 10 KiB each on top of the
// bounds, so the line still fails on a loss beyond the library's own; the shim
// code they run is that of the H.264 line, which has no allowance.
constexpr int64_t kHevcAllowancePerCycle = 10 * 1024;

struct Settings {
  int cycles = 10000;
  int worker_seconds = 60;
  int threads = 8;
};

std::vector<uint8_t> fixture(const char *name) {
  std::ifstream in(std::string(QUORIX_SOURCE_DIR) + "/tests/data/audio/" + name, std::ios::binary);
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (bytes.empty()) {
    std::fprintf(stderr, "soak: cannot read fixture %s\n", name);
    std::exit(2);
  }
  return bytes;
}

// One Opus packet (20 ms of a tone), made once, for the decoder cycles.
std::vector<uint8_t> opus_packet() {
  OpusEncoderHandle *encoder = quorix_opus_enc_create(48000, 2, 64000, 2049);
  std::vector<float> pcm(960 * 2);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = 0.3f * std::sin(0.05f * static_cast<float>(i));
  std::vector<uint8_t> packet(1500);
  const int32_t length = quorix_opus_enc_encode(encoder, pcm.data(), 960, packet.data(), 1500);
  quorix_opus_enc_destroy(encoder);
  packet.resize(length > 0 ? static_cast<size_t>(length) : 0);
  return packet;
}

using StreamOpen = AudioStreamHandle *(*)(const uint8_t *, int32_t, int32_t *, int32_t *,
                                          uint64_t *);

// Opens a stream with every out-parameter, reads, seeks back, reads, closes.
template <typename Read, typename Seek, typename Close>
bool stream_cycle(StreamOpen open, Read read, Seek seek, Close close,
                  const std::vector<uint8_t> &file) {
  int32_t channels = 0, rate = 0;
  uint64_t total = 0;
  AudioStreamHandle *stream =
      open(file.data(), static_cast<int32_t>(file.size()), &channels, &rate, &total);
  if (!stream) return false;
  std::vector<float> pcm(static_cast<size_t>(256) * channels);
  const bool ok = read(stream, pcm.data(), 256) > 0 && seek(stream, 0) == 1 &&
                  read(stream, pcm.data(), 256) > 0;
  close(stream);
  return ok;
}

bool one_shot_cycle(int32_t (*decode)(const uint8_t *, int32_t, float **, int32_t *, int32_t *),
                    const std::vector<uint8_t> &file) {
  float *pcm = nullptr;
  const int32_t frames =
      decode(file.data(), static_cast<int32_t>(file.size()), &pcm, nullptr, nullptr);
  quorix_sw_free(pcm);
  return frames > 0;
}

// One encoder handle through a cycle's calls, each counted; ok() is false
// once any call reported an error.
class EncoderCalls {
 public:
  EncoderCalls(VideoEncoderShim *encoder, int64_t *calls) : encoder_(encoder), calls_(calls) {}

  // Sends a frame with `send` until it is taken (back-pressure: again),
  // taking packets after each try.
  template <typename Send>
  void send(Send send_frame) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      const int32_t sent = send_frame();
      ++*calls_;
      take_packets();
      if (sent < 0) ok_ = false;
      if (sent != 1) return;
    }
  }
  // Drains and takes every packet.
  void drain() {
    ok_ = quorix_shim_mfenc_drain(encoder_) == 0 && ok_;
    ++*calls_;
    for (int polls = 0; polls < 1000; ++polls) {
      take_packets();
      ++*calls_;
      if (quorix_shim_mfenc_drain_state(encoder_) == 1) break;
    }
    take_packets();
  }
  void expect(bool fine) { ok_ = fine && ok_; }
  bool ok() const { return ok_; }

 private:
  void take_packets() {
    for (int i = 0; i < 100; ++i) {
      EncoderPacket packet;
      const int32_t result = quorix_shim_mfenc_receive(encoder_, &packet);
      ++*calls_;
      quorix_shim_mfenc_free(packet.data);
      if (result < 0) ok_ = false;
      if (result <= 0) return;
    }
  }

  VideoEncoderShim *encoder_;
  int64_t *calls_;
  bool ok_ = true;
};

constexpr int32_t kCycleWidth = 64, kCycleHeight = 48;

// An encoder's whole life: create, two frames, drain, every packet taken,
// destroy. Returns false when a call reports an error.
bool encoder_cycle(int32_t codec, int64_t *calls) {
  VideoEncoderShim *encoder =
      quorix_shim_mfenc_create(codec, kCycleWidth, kCycleHeight, 200000, 30, 1, 0, nullptr);
  ++*calls;
  if (!encoder) return false;
  std::vector<uint8_t> frame(kCycleWidth * kCycleHeight * 3 / 2, 0x60);
  EncoderCalls cycle(encoder, calls);
  for (int64_t timestamp = 0; timestamp < 2; ++timestamp) {
    cycle.send([&] {
      return quorix_shim_mfenc_send_nv12(encoder, frame.data(), static_cast<int32_t>(frame.size()),
                                         timestamp * 33333, 1);
    });
  }
  cycle.drain();
  quorix_shim_mfenc_destroy(encoder);
  ++*calls;
  return cycle.ok();
}

// The texture path's whole life: create, a test texture of a device of its
// own, three frames (a conversion, a resend of the converted frame, another
// conversion), drain, every packet taken, the imports dropped, destroy.
bool texture_encoder_cycle(int64_t *calls) {
  VideoEncoderShim *encoder =
      quorix_shim_mfenc_create(0, kCycleWidth, kCycleHeight, 200000, 30, 1, 0, nullptr);
  void *texture = quorix_shim_mfenc_test_shared_fmt(kCycleWidth, kCycleHeight, 1, 1, 0);
  *calls += 2;
  EncoderCalls cycle(encoder, calls);
  cycle.expect(encoder && texture);
  if (cycle.ok()) {
    for (int64_t frame = 0; frame < 3; ++frame) {
      cycle.send([&] {
        return frame == 1
                   ? quorix_shim_mfenc_repeat_last(encoder, frame * 33333, 0)
                   : quorix_shim_mfenc_send_d3d11_texture(encoder, texture, frame * 33333, 1);
      });
    }
    cycle.drain();
    cycle.expect(quorix_shim_mfenc_invalidate_imports(encoder) == 1);
  }
  quorix_shim_mfenc_destroy(encoder);
  quorix_shim_mfenc_test_texture_release(texture);
  *calls += 3;
  return cycle.ok();
}

// The first access unit of an ADTS file (a header without CRC before it).
std::vector<uint8_t> first_adts_unit(const std::vector<uint8_t> &file) {
  const size_t length = (size_t{file[3]} & 3) << 11 | size_t{file[4]} << 3 | file[5] >> 5;
  return std::vector<uint8_t>(file.begin() + 7, file.begin() + static_cast<ptrdiff_t>(length));
}

// An AAC decoder's life: create, one unit in, its block out, drain, destroy.
bool aac_decoder_cycle(const std::vector<uint8_t> &unit) {
  const uint8_t asc[2] = {0x11, 0x90};  // AAC-LC, 48 kHz, stereo
  AacDecoderShim *decoder = quorix_shim_mfaac_dec_create(asc, 2, 48000, 2);
  if (!decoder) return false;
  AacDecoderOutput out{};
  bool ok =
      quorix_shim_mfaac_dec_send(decoder, unit.data(), static_cast<int32_t>(unit.size()), 0) == 0 &&
      quorix_shim_mfaac_dec_receive(decoder, &out) == 1 && out.frames == 1024;
  quorix_shim_mfaac_free(out.data);
  ok = quorix_shim_mfaac_dec_drain(decoder) == 0 && ok;
  quorix_shim_mfaac_dec_destroy(decoder);
  return ok;
}

// An AAC encoder's life: create, its configuration, two frames in, drain,
// every unit out, destroy.
bool aac_encoder_cycle(const std::vector<float> &pcm) {
  AacEncoderShim *encoder = quorix_shim_mfaac_enc_create(48000, 2, 128000);
  if (!encoder) return false;
  uint8_t asc[64];
  bool ok = quorix_shim_mfaac_enc_get_asc(encoder, asc, sizeof asc) > 0 &&
            quorix_shim_mfaac_enc_send(encoder, pcm.data(), 2048, 0) == 0;
  ok = quorix_shim_mfaac_enc_drain(encoder) == 0 && ok;
  int units = 0;
  for (int i = 0; i < 16; ++i) {
    AacEncoderOutput out{};
    const int32_t result = quorix_shim_mfaac_enc_receive(encoder, &out);
    quorix_shim_mfaac_free(out.data);
    if (result != 1) break;
    ++units;
  }
  quorix_shim_mfaac_enc_destroy(encoder);
  return ok && units == 3;
}

// A few Annex B access units of a small moving picture, made once by the
// library's own H.264 encoder, for the decoder cycles.
std::vector<std::vector<uint8_t>> video_units() {
  constexpr int32_t kWidth = 96, kHeight = 64, kFrames = 4;
  std::vector<std::vector<uint8_t>> units;
  VideoEncoderShim *encoder =
      quorix_shim_mfenc_create(0, kWidth, kHeight, 300000, 30, 1, 0, nullptr);
  std::vector<uint8_t> frame(kWidth * kHeight * 3 / 2);
  auto take = [&] {
    EncoderPacket packet;
    while (quorix_shim_mfenc_receive(encoder, &packet) == 1) {
      units.emplace_back(packet.data, packet.data + packet.size);
      quorix_shim_mfenc_free(packet.data);
    }
  };
  for (int f = 0; f < kFrames; ++f) {
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7 + f * 13);
    while (quorix_shim_mfenc_send_nv12(encoder, frame.data(), static_cast<int32_t>(frame.size()),
                                       f * 33333, f == 0) == 1)
      take();
    take();
  }
  quorix_shim_mfenc_drain(encoder);
  for (int polls = 0; polls < 1000 && quorix_shim_mfenc_drain_state(encoder) != 1; ++polls) take();
  take();
  quorix_shim_mfenc_destroy(encoder);
  if (units.size() != kFrames) {
    std::fprintf(stderr, "soak: the encoder made %zu units, not %d\n", units.size(), kFrames);
    std::exit(2);
  }
  return units;
}

// A decoder's whole life: create, every unit sent with the host's loop
// (receive until 0, each frame mapped and released), drain, destroy.
bool decoder_cycle(const std::vector<std::vector<uint8_t>> &units) {
  VideoDecoderShim *decoder = quorix_shim_mfdec_create(nullptr, 0, nullptr, nullptr, 96, 64);
  if (!decoder) return false;
  int frames = 0;
  std::vector<uint8_t> nv12(96 * 64 * 3 / 2);
  auto take = [&] {
    DecodedVideoFrame frame;
    while (quorix_shim_mfdec_receive(decoder, &frame) == 1) {
      if (quorix_shim_mfdec_map_nv12_region(decoder, frame.texture, frame.crop_x, frame.crop_y,
                                            frame.width, frame.height, nv12.data(),
                                            static_cast<int32_t>(nv12.size())) > 0)
        ++frames;
      quorix_shim_mfdec_release_frame(decoder, frame.shared_handle, frame.texture);
    }
  };
  bool ok = true;
  for (size_t i = 0; i < units.size(); ++i) {
    ok = quorix_shim_mfdec_send(decoder, units[i].data(), static_cast<int32_t>(units[i].size()),
                                static_cast<int64_t>(i) * 33333, i == 0) == 0 &&
         ok;
    take();
  }
  ok = quorix_shim_mfdec_drain(decoder) == 0 && ok;
  take();
  quorix_shim_mfdec_destroy(decoder);
  return ok && frames == static_cast<int>(units.size());
}

struct Growth {
  ProcessUsage before, after;
  int64_t resident() const { return after.resident_bytes - before.resident_bytes; }
  int64_t heap() const { return after.heap_bytes - before.heap_bytes; }
  int64_t descriptors() const { return after.descriptors - before.descriptors; }
  // `allowance`: bytes of known loss outside our code, added to both bounds.
  bool within_bounds(int64_t allowance) const {
    return resident() <= kResidentBound + allowance && heap() <= kHeapBound + allowance &&
           descriptors() <= kDescriptorBound;
  }
};

double kib(int64_t bytes) {
  return static_cast<double>(bytes) / 1024.0;
}

void print_header() {
  std::printf("%-26s %7s %8s %12s %12s %9s %10s %8s  %s\n", "phase", "cycles", "seconds",
              "RSS before", "RSS after", "RSS +", "heap +", "fds", "result");
}

void print_row(const char *name, int64_t cycles, double seconds, const Growth &g,
               const char *result) {
  std::printf("%-26s %7lld %8.1f %9.0f KiB %9.0f KiB %5.0f KiB %6.0f KiB %3lld->%-3lld  %s\n", name,
              static_cast<long long>(cycles), seconds, kib(g.before.resident_bytes),
              kib(g.after.resident_bytes), kib(g.resident()), kib(g.heap()),
              static_cast<long long>(g.before.descriptors),
              static_cast<long long>(g.after.descriptors), result);
  std::fflush(stdout);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

const char *verdict(bool calls_failed, bool within_bounds, int64_t allowance) {
  if (calls_failed) return "FAILED CALLS";
  if (!within_bounds) return "GROWTH";
  return allowance > 0 ? "ok (with the libx265 allowance)" : "ok";
}

// Warm-up, measure, `cycles` cycles, measure. False when a cycle failed or
// memory or descriptors grew past the bounds (plus `allowance_per_cycle`).
bool soak_handle(const char *name, int cycles, const std::function<bool()> &cycle,
                 int64_t allowance_per_cycle = 0) {
  for (int i = 0; i < kWarmUpCycles; ++i) cycle();
  Growth growth;
  growth.before = measure_process();
  const auto start = std::chrono::steady_clock::now();
  int failures = 0;
  for (int i = 0; i < cycles; ++i)
    if (!cycle()) ++failures;
  const double seconds = seconds_since(start);
  growth.after = measure_process();
  const int64_t allowance = allowance_per_cycle * cycles;
  const bool within = growth.within_bounds(allowance);
  print_row(name, cycles, seconds, growth, verdict(failures > 0, within, allowance));
  return failures == 0 && within;
}

// `threads` host threads run H.264 encoder cycles on the one worker for
// `seconds`, every other one from textures (H.264 only: the HEVC encoder's
// own loss, above, would hide the worker's); a short run of the same first
// brings every thread-related cache (stacks, allocator arenas) up to size.
bool soak_worker(int threads, int seconds) {
  struct Counts {
    int64_t cycles = 0, calls = 0, errors = 0;
  };
  auto run = [threads](double duration) {
    std::atomic<bool> stop{false};
    std::atomic<int64_t> cycles{0}, calls{0}, errors{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < threads; ++t) {
      callers.emplace_back([&, t] {
        int64_t local_calls = 0;
        // Every other thread sends textures.
        const bool textures = t % 2 == 1;
        while (!stop.load()) {
          if (!(textures ? texture_encoder_cycle(&local_calls) : encoder_cycle(0, &local_calls)))
            ++errors;
          ++cycles;
        }
        calls += local_calls;
      });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(duration));
    stop = true;
    for (std::thread &caller : callers) caller.join();
    return Counts{cycles, calls, errors};
  };
  run(3.0);
  Growth growth;
  growth.before = measure_process();
  const auto start = std::chrono::steady_clock::now();
  const Counts counts = run(seconds);
  const double elapsed = seconds_since(start);
  growth.after = measure_process();
  const bool within = growth.within_bounds(0);
  char name[64];
  std::snprintf(name, sizeof name, "encoder worker, %d threads", threads);
  print_row(name, counts.cycles, elapsed, growth, verdict(counts.errors > 0, within, 0));
  std::printf("%-26s %lld worker calls, %lld failed cycles\n", "",
              static_cast<long long>(counts.calls), static_cast<long long>(counts.errors));
  return counts.errors == 0 && within;
}

// The control, run first on a fresh heap: 100 bytes leaked a cycle over
// 10 000 cycles (whatever --cycles says) must break the bounds.
bool control_is_caught() {
  constexpr int kControlCycles = 10000;
  std::vector<void *> leaked;
  leaked.reserve(kControlCycles + kWarmUpCycles);
  const bool passed = soak_handle("control: leaks 100 B", kControlCycles, [&] {
    void *block = std::malloc(100);
    std::memset(block, 1, 100);
    leaked.push_back(block);
    return true;
  });
  for (void *block : leaked) std::free(block);
  std::printf("%-26s %s\n", "",
              passed ? "NOT CAUGHT: the bounds are too loose" : "caught, as it must be");
  return !passed;
}

Settings parse(int argc, char **argv) {
  Settings settings;
  for (int i = 1; i + 1 < argc; i += 2) {
    const int value = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--cycles") == 0)
      settings.cycles = value;
    else if (std::strcmp(argv[i], "--worker-seconds") == 0)
      settings.worker_seconds = value;
    else if (std::strcmp(argv[i], "--threads") == 0)
      settings.threads = value;
  }
  return settings;
}

}  // namespace
}  // namespace quorix::soak

int main(int argc, char **argv) {
  using namespace quorix::soak;
  const Settings settings = parse(argc, argv);
  steady_allocator();
  const std::vector<uint8_t> mp3 = fixture("tone_44k_stereo_cbr.mp3");
  const std::vector<uint8_t> flac = fixture("square_8k_stereo.flac");
  const std::vector<uint8_t> ogg_flac = fixture("square_8k_stereo.oga");
  const std::vector<uint8_t> vorbis = fixture("tone_44k_stereo.ogg");
  const std::vector<uint8_t> packet = opus_packet();
  const std::vector<uint8_t> aac_unit = first_adts_unit(fixture("tone_48k_stereo.aac"));
  std::vector<float> aac_pcm(2048 * 2);
  for (size_t i = 0; i < aac_pcm.size(); ++i)
    aac_pcm[i] = 0.3f * std::sin(0.02f * static_cast<float>(i / 2));
  std::vector<float> pcm(960 * 2, 0.25f);
  std::vector<uint8_t> encoded(1500);
  std::vector<float> decoded(5760 * 2);
  int64_t encoder_calls = 0;

  const struct {
    const char *name;
    std::function<bool()> cycle;
  } handles[] = {
      {"opus decoder",
       [&] {
         OpusDecoderHandle *decoder = quorix_opus_create(48000, 2);
         const bool ok = decoder && quorix_opus_decode(decoder, packet.data(),
                                                       static_cast<int32_t>(packet.size()),
                                                       decoded.data(), 5760) == 960;
         quorix_opus_destroy(decoder);
         return ok;
       }},
      {"opus encoder",
       [&] {
         OpusEncoderHandle *encoder = quorix_opus_enc_create(48000, 2, 64000, 2049);
         const bool ok = encoder && quorix_opus_enc_lookahead(encoder) > 0 &&
                         quorix_opus_enc_encode(encoder, pcm.data(), 960, encoded.data(), 1500) > 0;
         quorix_opus_enc_destroy(encoder);
         return ok;
       }},
      {"mp3 stream",
       [&] {
         return stream_cycle(quorix_mp3_stream_open, quorix_mp3_stream_read, quorix_mp3_stream_seek,
                             quorix_mp3_stream_close, mp3);
       }},
      {"flac stream",
       [&] {
         return stream_cycle(quorix_flac_stream_open, quorix_flac_stream_read,
                             quorix_flac_stream_seek, quorix_flac_stream_close, flac);
       }},
      {"ogg flac stream",
       [&] {
         return stream_cycle(quorix_flac_stream_open, quorix_flac_stream_read,
                             quorix_flac_stream_seek, quorix_flac_stream_close, ogg_flac);
       }},
      {"vorbis stream",
       [&] {
         return stream_cycle(quorix_vorbis_stream_open, quorix_vorbis_stream_read,
                             quorix_vorbis_stream_seek, quorix_vorbis_stream_close, vorbis);
       }},
      {"mp3 one-shot", [&] { return one_shot_cycle(quorix_mp3_decode, mp3); }},
      {"flac one-shot", [&] { return one_shot_cycle(quorix_flac_decode, flac); }},
      {"vorbis one-shot", [&] { return one_shot_cycle(quorix_vorbis_decode, vorbis); }},
      {"aac decoder", [&] { return aac_decoder_cycle(aac_unit); }},
      {"aac encoder", [&] { return aac_encoder_cycle(aac_pcm); }},
      {"video encoder h264", [&] { return encoder_cycle(0, &encoder_calls); }},
      {"video encoder textures", [&] { return texture_encoder_cycle(&encoder_calls); }},
  };
  const auto hevc_cycle = [&] { return encoder_cycle(1, &encoder_calls); };

  std::printf(
      "soak: %d cycles a handle type after %d warm-up cycles; bounds: RSS +%lld KiB, "
      "heap +%lld KiB, descriptors +%lld\n",
      settings.cycles, kWarmUpCycles, static_cast<long long>(kResidentBound / 1024),
      static_cast<long long>(kHeapBound / 1024), static_cast<long long>(kDescriptorBound));
  print_header();
  bool ok = control_is_caught();
  for (const auto &handle : handles)
    ok = soak_handle(handle.name, settings.cycles, handle.cycle) && ok;
  ok = soak_handle("video encoder hevc", settings.cycles, hevc_cycle, kHevcAllowancePerCycle) && ok;
  // Each decoder cycle starts and joins threads of its own: a fifth as many.
  const std::vector<std::vector<uint8_t>> units = video_units();
  ok = soak_handle("video decoder h264", std::max(1, settings.cycles / 5),
                   [&] { return decoder_cycle(units); }) &&
       ok;
  ok = soak_worker(settings.threads, settings.worker_seconds) && ok;

  std::printf("soak: %s\n", ok ? "ok" : "FAILED");
  return ok ? 0 : 1;
}
