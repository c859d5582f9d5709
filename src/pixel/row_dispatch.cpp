// dav1d-style selection: start from the scalar rows and upgrade tier by tier,
// stopping at the first instruction set the active flags lack.
#include <array>
#include <atomic>

#include "pixel/cpu_features.h"
#include "pixel/row_functions.h"

namespace quorix::pixel {
namespace {

RowFunctions build_table(uint32_t flags) {
  RowFunctions table;
  if (!(flags & kCpuSse41)) return table;
  init_rows_sse41(table);
  if (!(flags & kCpuAvx2)) return table;
  init_rows_avx2(table);
  if (!(flags & kCpuAvx512)) return table;
  init_rows_avx512(table);
  return table;
}

// One table per combination of flags, built once; selection swaps a pointer.
const std::array<RowFunctions, kCpuAll + 1> &all_tables() {
  static const std::array<RowFunctions, kCpuAll + 1> tables = [] {
    std::array<RowFunctions, kCpuAll + 1> built;
    // The init functions are compiled for their instruction set (even their
    // stores of pointers may use it), so only detected tiers may run them.
    for (uint32_t flags = 0; flags <= kCpuAll; ++flags)
      built[flags] = build_table(flags & detected_cpu_flags());
    return built;
  }();
  return tables;
}

std::atomic<uint32_t> g_mask{kCpuAll};

}  // namespace

const RowFunctions &current_row_functions() {
  return all_tables()[detected_cpu_flags() & g_mask.load(std::memory_order_relaxed) & kCpuAll];
}

uint32_t current_cpu_mask() {
  return g_mask.load(std::memory_order_relaxed);
}

void select_row_functions(uint32_t mask) {
  g_mask.store(mask, std::memory_order_relaxed);
}

YuvRowConstants make_yuv_row_constants(int32_t matrix, int32_t full_range) {
  const YuvToRgbCoefficients &c = yuv_to_rgb_coefficients(matrix, full_range);
  auto pair = [](int32_t low, int32_t high) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(low)) |
                                (static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16));
  };
  YuvRowConstants k{};
  k.c = c;
  k.set = coefficient_set(matrix, full_range);
  k.r_on_yv = pair(c.y_gain, c.v_to_r);
  k.g_on_yv = pair(c.y_gain, -c.v_to_g);
  k.g_on_yu = pair(0, -c.u_to_g);
  k.b_on_yu = pair(c.y_gain, c.u_to_b);
  // (Y - off)*gY + 128 + (V - 128)*g = Y*gY + V*g + (128 - off*gY - 128*g)
  const int32_t luma_bias = 128 - c.offset * c.y_gain;
  k.bias_r = luma_bias - 128 * c.v_to_r;
  k.bias_g = luma_bias + 128 * c.v_to_g + 128 * c.u_to_g;
  k.bias_b = luma_bias - 128 * c.u_to_b;
  return k;
}

RgbaRowConstants make_rgba_row_constants(int32_t matrix, int32_t full_range, int32_t bgra) {
  const RgbToYuvCoefficients &c = rgb_to_yuv_coefficients(matrix, full_range);
  auto pair = [](int32_t low, int32_t high) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(low)) |
                                (static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16));
  };
  const bool swap = bgra != 0;
  RgbaRowConstants k{};
  k.c = c;
  k.red_byte = swap ? 2 : 0;
  k.y_on_b0b2 = swap ? pair(c.y_b, c.y_r) : pair(c.y_r, c.y_b);
  k.y_on_b1b3 = pair(c.y_g, 0);
  const int32_t gains[3] = {swap ? c.y_b : c.y_r, c.y_g, swap ? c.y_r : c.y_b};
  for (int i = 0; i < 3; ++i) {
    const int32_t low = gains[i] < 127 ? gains[i] : 127;  // every luma gain is 0..254
    k.y_dot_low |= low << (8 * i);
    k.y_dot_high |= (gains[i] - low) << (8 * i);
  }
  k.u_on_b0b1 = pair(swap ? c.u_b : c.u_r, c.u_g);
  k.u_on_b2b3 = pair(swap ? c.u_r : c.u_b, 0);
  k.v_on_b0b1 = pair(swap ? c.v_b : c.v_r, c.v_g);
  k.v_on_b2b3 = pair(swap ? c.v_r : c.v_b, 0);
  // ((x + 128) >> 8) + n == (x + 128 + 256 n) >> 8 for any integer n.
  k.y_bias = 128 + 256 * c.offset;
  k.uv_bias = 128 + 256 * 128;
  return k;
}

}  // namespace quorix::pixel
