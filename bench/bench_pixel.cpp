// Pixel conversion against libyuv's closest functions at 1080p and 2160p, in
// one run, tier by tier: our CPU-flag mask and libyuv's are set to the same
// instruction sets (AVX-512; AVX2 without AVX-512; SSE4.1 and SSSE3 without
// AVX), and a table of ratios (ours / libyuv) closes the run. A plain memcpy
// of the output size and our scalar rows give the floor and the ceiling.
//
// Five repetitions of at least 0.2 s each, the repetitions of all
// benchmarks interleaved in random order, unless --benchmark_repetitions,
// --benchmark_min_time or --benchmark_enable_random_interleaving say
// otherwise; the ratios are of the medians (and of the fastest repetitions)
// of CPU time, which other processes on a shared machine disturb least.
#include <benchmark/benchmark.h>
#include <libyuv.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "pixel/cpu_features.h"
#include "pixel/rgba_to_nv12.h"
#include "quorix_codecs.h"

namespace {

struct Frame {
  int w, h;
  std::vector<uint8_t> y, u, v, uv, y16, uv16, u444, v444, rgba, out;
  Frame(int width, int height) : w(width), h(height) {
    std::mt19937 rng(42);
    auto random = [&](size_t size) {
      std::vector<uint8_t> bytes(size);
      for (auto &b : bytes) b = static_cast<uint8_t>(rng());
      return bytes;
    };
    const size_t cw = (w + 1) / 2, ch = (h + 1) / 2;
    y = random(size_t{1} * w * h);
    u = random(cw * ch);
    v = random(cw * ch);
    uv = random(2 * cw * ch);
    y16 = random(size_t{2} * w * h);
    uv16 = random(4 * cw * ch);
    u444 = random(size_t{1} * w * h);
    v444 = random(size_t{1} * w * h);
    rgba = random(size_t{4} * w * h);
    out.assign(size_t{4} * w * h, 0);
  }
  uint8_t *out_y() { return out.data(); }
  uint8_t *out_u() { return out.data() + size_t{1} * w * h; }
  uint8_t *out_v() { return out_u() + size_t{1} * w * h / 4; }
};

Frame &frame(int64_t index) {
  static Frame hd(1920, 1080), uhd(3840, 2160);
  return index == 0 ? hd : uhd;
}

const char *size_name(int64_t index) {
  return index == 0 ? "1080p" : "2160p";
}

// Tier argument: 0 scalar (ours only), 1 SSE4.1, 2 AVX2, 3 AVX-512.
constexpr int kTiers = 4;
const char *const kTierNames[kTiers] = {"scalar", "sse4.1", "avx2", "avx512"};

struct OurTier {
  explicit OurTier(int64_t tier) {
    using namespace quorix::pixel;
    const uint32_t masks[kTiers] = {0, kCpuSse41, kCpuSse41 | kCpuAvx2, kCpuAll};
    set_cpu_flag_mask(masks[tier]);
  }
  ~OurTier() { quorix::pixel::set_cpu_flag_mask(quorix::pixel::kCpuAll); }
};

// libyuv with the same instruction sets: the AVX2 tier loses every AVX-512
// extension and GFNI, the SSE4.1 tier also AVX, AVX2, FMA and F16C (libyuv's
// SSSE3 and SSE4.1 rows remain).
struct PeerTier {
  explicit PeerTier(int64_t tier) {
    const int avx512 = libyuv::kCpuHasAVX512BW | libyuv::kCpuHasAVX512VL |
                       libyuv::kCpuHasAVX512VNNI | libyuv::kCpuHasAVX512VBMI |
                       libyuv::kCpuHasAVX512VBMI2 | libyuv::kCpuHasAVX512VBITALG |
                       libyuv::kCpuHasAVX512VPOPCNTDQ | libyuv::kCpuHasGFNI;
    const int avx =
        libyuv::kCpuHasAVX | libyuv::kCpuHasAVX2 | libyuv::kCpuHasFMA3 | libyuv::kCpuHasF16C;
    const int masks[kTiers] = {1, ~(avx512 | avx), ~avx512, -1};
    libyuv::MaskCpuFlags(masks[tier]);
  }
  ~PeerTier() { libyuv::MaskCpuFlags(-1); }
};

using Convert = void (*)(Frame &);

struct Conversion {
  const char *name;
  Convert ours, peer;
};

const Conversion kConversions[] = {
    {"I420ToRGBA",
     [](Frame &f) {
       quorix_i420_to_rgba(f.y.data(), f.u.data(), f.v.data(), 0, 0, 0, f.w, f.h, f.out.data(), 0,
                           0);
     },
     [](Frame &f) {
       libyuv::I420ToABGR(f.y.data(), f.w, f.u.data(), f.w / 2, f.v.data(), f.w / 2, f.out.data(),
                          4 * f.w, f.w, f.h);
     }},
    {"NV12ToRGBA",
     [](Frame &f) {
       quorix_nv12_to_rgba(f.y.data(), f.uv.data(), 0, 0, f.w, f.h, f.out.data(), 0, 0);
     },
     [](Frame &f) {
       libyuv::NV12ToABGR(f.y.data(), f.w, f.uv.data(), f.w, f.out.data(), 4 * f.w, f.w, f.h);
     }},
    {"P010ToRGBA",
     [](Frame &f) {
       quorix_p010_to_rgba(f.y16.data(), f.uv16.data(), 0, 0, f.w, f.h, f.out.data(), 0, 0);
     },
     [](Frame &f) {
       libyuv::P010ToARGBMatrix(reinterpret_cast<const uint16_t *>(f.y16.data()), 2 * f.w,
                                reinterpret_cast<const uint16_t *>(f.uv16.data()), 2 * f.w,
                                f.out.data(), 4 * f.w, &libyuv::kYuvI601Constants, f.w, f.h);
     }},
    {"I444ToRGBA",
     [](Frame &f) {
       quorix_i444_to_rgba(f.y.data(), f.u444.data(), f.v444.data(), 0, 0, 0, f.w, f.h,
                           f.out.data(), 0, 0);
     },
     [](Frame &f) {
       libyuv::I444ToABGR(f.y.data(), f.w, f.u444.data(), f.w, f.v444.data(), f.w, f.out.data(),
                          4 * f.w, f.w, f.h);
     }},
    {"RGBAToI420",
     [](Frame &f) {
       quorix_rgba_to_i420(f.rgba.data(), 0, f.w, f.h, f.out_y(), f.out_u(), f.out_v(), 0, 0, 0);
     },
     [](Frame &f) {
       libyuv::ABGRToI420(f.rgba.data(), 4 * f.w, f.out_y(), f.w, f.out_u(), f.w / 2, f.out_v(),
                          f.w / 2, f.w, f.h);
     }},
    // The video processor's path (BT.709 limited range) against libyuv's
    // (BT.601 limited range: the same work per pixel).
    {"RGBAToNV12",
     [](Frame &f) {
       quorix::pixel::rgba_to_nv12(f.rgba.data(), 4 * f.w, f.w, f.h, f.out_y(), f.w, f.out_u(), f.w,
                                   0, 1, 0);
     },
     [](Frame &f) {
       libyuv::ABGRToNV12(f.rgba.data(), 4 * f.w, f.out_y(), f.w, f.out_u(), f.w, f.w, f.h);
     }},
};

template <typename Scope>
void run(benchmark::State &state, Convert convert) {
  Frame &f = frame(state.range(0));
  Scope tier(state.range(1));
  for (auto _ : state) {
    convert(f);
    benchmark::ClobberMemory();
  }
  state.SetLabel(size_name(state.range(0)));
  state.SetItemsProcessed(state.iterations() * int64_t{f.w} * f.h);
}

// The floor: copying as many bytes as a conversion writes (RGBA, or I420).
void BM_memcpy(benchmark::State &state, size_t bytes_per_4_pixels) {
  Frame &f = frame(state.range(0));
  const size_t bytes = size_t{1} * f.w * f.h * bytes_per_4_pixels / 4;
  for (auto _ : state) {
    std::memcpy(f.out.data(), f.rgba.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetLabel(size_name(state.range(0)));
}

void common(benchmark::internal::Benchmark *b) {
  b->Unit(benchmark::kMillisecond)->ComputeStatistics("min", [](const std::vector<double> &v) {
    return *std::min_element(v.begin(), v.end());
  });
}

void register_all() {
  for (const Conversion &c : kConversions) {
    auto *ours =
        benchmark::RegisterBenchmark((std::string(c.name) + "/ours").c_str(), run<OurTier>, c.ours);
    auto *peer = benchmark::RegisterBenchmark((std::string(c.name) + "/libyuv").c_str(),
                                              run<PeerTier>, c.peer);
    for (auto *b : {ours, peer}) {
      common(b);
      b->ArgNames({"size", "tier"});
      for (int tier = kTiers - 1; tier >= 1; --tier)
        for (int size = 0; size < 2; ++size) b->Args({size, tier});
    }
    ours->Args({0, 0});  // the scalar rows, 1080p
  }
  for (auto [name, bytes] : {std::pair{"memcpy/rgba_size", size_t{16}}, {"memcpy/i420_size", 6}}) {
    auto *b = benchmark::RegisterBenchmark(name, BM_memcpy, bytes);
    common(b);
    b->ArgNames({"size"})->Arg(0)->Arg(1);
  }
}

// Collects CPU times per benchmark instance, then prints ours / libyuv.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Color : OO_None) {}

  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &run : runs) {
      if (run.error_occurred) continue;
      Times &times = times_[run.run_name.function_name + "/" + run.run_name.args];
      if (run.run_type == Run::RT_Iteration)
        times.each.push_back(run.GetAdjustedCPUTime());
      else if (run.aggregate_name == "median")
        times.median = run.GetAdjustedCPUTime();
      else if (run.aggregate_name == "min")
        times.min = run.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void print_ratios() {
    std::printf(
        "\nours / libyuv, same instruction sets, CPU time (median of repetitions; fastest)\n");
    std::printf("%-12s %-7s %-6s %10s %10s %8s %8s\n", "conversion", "tier", "size", "ours ms",
                "libyuv ms", "median", "fastest");
    for (const Conversion &c : kConversions)
      for (int tier = kTiers - 1; tier >= 1; --tier)
        for (int size = 0; size < 2; ++size) {
          const std::string args = "size:" + std::to_string(size) + "/tier:" + std::to_string(tier);
          const auto ours = times_.find(std::string(c.name) + "/ours/" + args);
          const auto peer = times_.find(std::string(c.name) + "/libyuv/" + args);
          if (ours == times_.end() || peer == times_.end()) continue;
          const Summary a = ours->second.summary(), b = peer->second.summary();
          std::printf("%-12s %-7s %-6s %10.3f %10.3f %8.2f %8.2f\n", c.name, kTierNames[tier],
                      size_name(size), a.median, b.median, a.median / b.median, a.min / b.min);
        }
  }

 private:
  struct Summary {
    double median, min;
  };
  struct Times {
    std::vector<double> each;
    double median = -1, min = -1;
    Summary summary() {
      std::sort(each.begin(), each.end());
      const size_t n = each.size();
      const double middle = n == 0 ? 0 : n % 2 ? each[n / 2] : (each[n / 2 - 1] + each[n / 2]) / 2;
      return {median >= 0 ? median : middle, min >= 0 ? min : (n ? each[0] : 0)};
    }
  };
  std::map<std::string, Times> times_;
};

}  // namespace

int main(int argc, char **argv) {
  std::vector<char *> args(argv, argv + argc);
  auto given = [&](const char *flag) {
    return std::any_of(args.begin(), args.end(), [&](const char *arg) {
      return std::strncmp(arg, flag, std::strlen(flag)) == 0;
    });
  };
  char repetitions[] = "--benchmark_repetitions=5", min_time[] = "--benchmark_min_time=0.2",
       interleave[] = "--benchmark_enable_random_interleaving=true";
  if (!given("--benchmark_repetitions")) args.push_back(repetitions);
  if (!given("--benchmark_min_time")) args.push_back(min_time);
  if (!given("--benchmark_enable_random_interleaving")) args.push_back(interleave);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  register_all();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  benchmark::Shutdown();
  return 0;
}
