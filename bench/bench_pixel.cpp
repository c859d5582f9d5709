// Pixel conversion against libyuv's closest functions and against a plain
// memcpy of the output size, at 1080p and 2160p, in one run. Our converters
// run on the best detected tier unless a benchmark names one.
#include <benchmark/benchmark.h>
#include <libyuv.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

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
};

Frame &frame(int index) {
  static Frame hd(1920, 1080), uhd(3840, 2160);
  return index == 0 ? hd : uhd;
}

void set_label(benchmark::State &state, const Frame &f) {
  state.SetLabel(f.w == 1920 ? "1080p" : "2160p");
  state.SetItemsProcessed(state.iterations() * int64_t{f.w} * f.h);
}

// Tier argument: 3 best (all detected), 0 scalar, 1 SSE4.1, 2 AVX2.
struct TierScope {
  explicit TierScope(int64_t tier) {
    const uint32_t masks[] = {0, quorix::pixel::kCpuSse41,
                              quorix::pixel::kCpuSse41 | quorix::pixel::kCpuAvx2,
                              quorix::pixel::kCpuAll};
    quorix::pixel::set_cpu_flag_mask(masks[tier]);
  }
  ~TierScope() { quorix::pixel::set_cpu_flag_mask(quorix::pixel::kCpuAll); }
};

void BM_ours_i420_to_rgba(benchmark::State &state) {
  Frame &f = frame(static_cast<int>(state.range(0)));
  TierScope tier(state.range(1));
  for (auto _ : state) {
    quorix_i420_to_rgba(f.y.data(), f.u.data(), f.v.data(), 0, 0, 0, f.w, f.h, f.out.data(), 0, 0);
    benchmark::ClobberMemory();
  }
  set_label(state, f);
}

void BM_libyuv_I420ToABGR(benchmark::State &state) {
  Frame &f = frame(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    libyuv::I420ToABGR(f.y.data(), f.w, f.u.data(), f.w / 2, f.v.data(), f.w / 2, f.out.data(),
                       4 * f.w, f.w, f.h);
    benchmark::ClobberMemory();
  }
  set_label(state, f);
}

void BM_ours_nv12_to_rgba(benchmark::State &state) {
  Frame &f = frame(static_cast<int>(state.range(0)));
  TierScope tier(state.range(1));
  for (auto _ : state) {
    quorix_nv12_to_rgba(f.y.data(), f.uv.data(), 0, 0, f.w, f.h, f.out.data(), 0, 0);
    benchmark::ClobberMemory();
  }
  set_label(state, f);
}

void BM_libyuv_NV12ToABGR(benchmark::State &state) {
  Frame &f = frame(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    libyuv::NV12ToABGR(f.y.data(), f.w, f.uv.data(), f.w, f.out.data(), 4 * f.w, f.w, f.h);
    benchmark::ClobberMemory();
  }
  set_label(state, f);
}

void BM_ours_p010_to_rgba(benchmark::State &state) {
  Frame &f = frame(static_cast<int>(state.range(0)));
  TierScope tier(state.range(1));
  for (auto _ : state) {
    quorix_p010_to_rgba(f.y16.data(), f.uv16.data(), 0, 0, f.w, f.h, f.out.data(), 0, 0);
    benchmark::ClobberMemory();
  }
  set_label(state, f);
}

void BM_libyuv_P010ToARGBMatrix(benchmark::State &state) {
  Frame &f = frame(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    libyuv::P010ToARGBMatrix(reinterpret_cast<const uint16_t *>(f.y16.data()), 2 * f.w,
                             reinterpret_cast<const uint16_t *>(f.uv16.data()), 2 * f.w,
                             f.out.data(), 4 * f.w, &libyuv::kYuvI601Constants, f.w, f.h);
    benchmark::ClobberMemory();
  }
  set_label(state, f);
}

void BM_ours_i444_to_rgba(benchmark::State &state) {
  Frame &f = frame(static_cast<int>(state.range(0)));
  TierScope tier(state.range(1));
  for (auto _ : state) {
    quorix_i444_to_rgba(f.y.data(), f.u444.data(), f.v444.data(), 0, 0, 0, f.w, f.h, f.out.data(),
                        0, 0);
    benchmark::ClobberMemory();
  }
  set_label(state, f);
}

void BM_libyuv_I444ToABGR(benchmark::State &state) {
  Frame &f = frame(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    libyuv::I444ToABGR(f.y.data(), f.w, f.u444.data(), f.w, f.v444.data(), f.w, f.out.data(),
                       4 * f.w, f.w, f.h);
    benchmark::ClobberMemory();
  }
  set_label(state, f);
}

void BM_ours_rgba_to_i420(benchmark::State &state) {
  Frame &f = frame(static_cast<int>(state.range(0)));
  TierScope tier(state.range(1));
  uint8_t *y = f.out.data(), *u = y + size_t{1} * f.w * f.h, *v = u + size_t{1} * f.w * f.h / 4;
  for (auto _ : state) {
    quorix_rgba_to_i420(f.rgba.data(), 0, f.w, f.h, y, u, v, 0, 0, 0);
    benchmark::ClobberMemory();
  }
  set_label(state, f);
}

void BM_libyuv_ABGRToI420(benchmark::State &state) {
  Frame &f = frame(static_cast<int>(state.range(0)));
  uint8_t *y = f.out.data(), *u = y + size_t{1} * f.w * f.h, *v = u + size_t{1} * f.w * f.h / 4;
  for (auto _ : state) {
    libyuv::ABGRToI420(f.rgba.data(), 4 * f.w, y, f.w, u, f.w / 2, v, f.w / 2, f.w, f.h);
    benchmark::ClobberMemory();
  }
  set_label(state, f);
}

// The video processor's RGB -> NV12 path (BT.709 limited range) against
// libyuv's (BT.601 limited range: the same work per pixel).
void BM_ours_rgba_to_nv12(benchmark::State &state) {
  Frame &f = frame(static_cast<int>(state.range(0)));
  TierScope tier(state.range(1));
  uint8_t *y = f.out.data(), *uv = y + size_t{1} * f.w * f.h;
  for (auto _ : state) {
    quorix::pixel::rgba_to_nv12(f.rgba.data(), 4 * f.w, f.w, f.h, y, f.w, uv, f.w, 0, 1, 0);
    benchmark::ClobberMemory();
  }
  set_label(state, f);
}

void BM_libyuv_ABGRToNV12(benchmark::State &state) {
  Frame &f = frame(static_cast<int>(state.range(0)));
  uint8_t *y = f.out.data(), *uv = y + size_t{1} * f.w * f.h;
  for (auto _ : state) {
    libyuv::ABGRToNV12(f.rgba.data(), 4 * f.w, y, f.w, uv, f.w, f.w, f.h);
    benchmark::ClobberMemory();
  }
  set_label(state, f);
}

// The floor: copying as many bytes as the conversion writes (RGBA, or I420).
void BM_memcpy_rgba_size(benchmark::State &state) {
  Frame &f = frame(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::memcpy(f.out.data(), f.rgba.data(), f.out.size());
    benchmark::ClobberMemory();
  }
  set_label(state, f);
}

void BM_memcpy_i420_size(benchmark::State &state) {
  Frame &f = frame(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::memcpy(f.out.data(), f.rgba.data(), size_t{3} * f.w * f.h / 2);
    benchmark::ClobberMemory();
  }
  set_label(state, f);
}

// On a shared machine the fastest repetition is the fairest comparison; run
// with --benchmark_repetitions=N to get it next to the mean and median.
void common(benchmark::internal::Benchmark *b) {
  b->Unit(benchmark::kMillisecond)->ComputeStatistics("min", [](const std::vector<double> &v) {
    return *std::min_element(v.begin(), v.end());
  });
}
void sizes(benchmark::internal::Benchmark *b) {
  common(b);
  b->ArgNames({"size"})->Arg(0)->Arg(1);
}
void sizes_and_tiers(benchmark::internal::Benchmark *b) {
  common(b);
  b->ArgNames({"size", "tier"})->Args({0, 3})->Args({1, 3})->Args({0, 2});
}
// The tiers below the best one, at 1080p, for the two most used directions.
void lower_tiers(benchmark::internal::Benchmark *b) {
  common(b);
  b->ArgNames({"size", "tier"})
      ->Args({0, 3})
      ->Args({1, 3})
      ->Args({0, 2})
      ->Args({0, 1})
      ->Args({0, 0});
}

BENCHMARK(BM_ours_i420_to_rgba)->Apply(lower_tiers);
BENCHMARK(BM_libyuv_I420ToABGR)->Apply(sizes);
BENCHMARK(BM_ours_nv12_to_rgba)->Apply(sizes_and_tiers);
BENCHMARK(BM_libyuv_NV12ToABGR)->Apply(sizes);
BENCHMARK(BM_ours_p010_to_rgba)->Apply(sizes_and_tiers);
BENCHMARK(BM_libyuv_P010ToARGBMatrix)->Apply(sizes);
BENCHMARK(BM_ours_i444_to_rgba)->Apply(sizes_and_tiers);
BENCHMARK(BM_libyuv_I444ToABGR)->Apply(sizes);
BENCHMARK(BM_memcpy_rgba_size)->Apply(sizes);
BENCHMARK(BM_ours_rgba_to_i420)->Apply(lower_tiers);
BENCHMARK(BM_libyuv_ABGRToI420)->Apply(sizes);
BENCHMARK(BM_ours_rgba_to_nv12)->Apply(lower_tiers);
BENCHMARK(BM_libyuv_ABGRToNV12)->Apply(sizes);
BENCHMARK(BM_memcpy_i420_size)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
