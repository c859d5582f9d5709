// Row kernels of the converters and the table that holds the best of them
// for the active instruction sets. Frame functions read the table once per
// call and run the chosen row on whole blocks of pixels; the rest of a row
// goes through the scalar rows, which use the same integer arithmetic.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pixel/coefficients.h"

namespace quorix::pixel {

// Word pairs (low, high) packed into one 32-bit value for multiply-add of
// 16-bit lanes; biases fold the 128 centring of chroma and the rounding in.
struct YuvRowConstants {
  YuvToRgbCoefficients c;
  int set;          // index into kYuvToRgbSets
  int32_t r_on_yv;  // (y_gain, v_to_r) applied to (Y, V)
  int32_t g_on_yv;  // (y_gain, -v_to_g) applied to (Y, V)
  int32_t g_on_yu;  // (0, -u_to_g) applied to (Y, U)
  int32_t b_on_yu;  // (y_gain, u_to_b) applied to (Y, U)
  int32_t bias_r, bias_g, bias_b;
};

struct RgbaRowConstants {
  RgbToYuvCoefficients c;
  int red_byte;                   // 0 for RGBA order, 2 for BGRA
  int32_t y_on_b0b2;              // luma gains of bytes 0 and 2
  int32_t y_on_b1b3;              // (luma gain of byte 1, 0)
  int32_t y_dot_low, y_dot_high;  // luma gains of bytes 0-2, each split in two bytes below 128
  int32_t u_on_b0b1, u_on_b2b3, v_on_b0b1, v_on_b2b3;
  int32_t y_bias;   // 128 + 256 * offset
  int32_t uv_bias;  // 128 + 256 * 128
};

YuvRowConstants make_yuv_row_constants(int32_t matrix, int32_t full_range);
RgbaRowConstants make_rgba_row_constants(int32_t matrix, int32_t full_range, int32_t bgra);

// Planar: chroma sample of pixel x at x >> 1 ("half") or x ("full"); 16-bit
// variants read little-endian words shifted right by 2.
using PlanarRow = void (*)(const uint8_t *y, const uint8_t *u, const uint8_t *v, uint8_t *rgba,
                           int count, const YuvRowConstants &k);
// Semi-planar: (U, V) pair x >> 1; P010 takes the high byte of each word.
using SemiPlanarRow = void (*)(const uint8_t *y, const uint8_t *uv, uint8_t *rgba, int count,
                               const YuvRowConstants &k);
// Two luma rows that share one chroma row (4:2:0), for kernels that compute
// the chroma terms once for both. An odd last row passes the same row twice.
using PlanarRowPair = void (*)(const uint8_t *y0, const uint8_t *y1, const uint8_t *u,
                               const uint8_t *v, uint8_t *rgba0, uint8_t *rgba1, int count,
                               const YuvRowConstants &k);
using SemiPlanarRowPair = void (*)(const uint8_t *y0, const uint8_t *y1, const uint8_t *uv,
                                   uint8_t *rgba0, uint8_t *rgba1, int count,
                                   const YuvRowConstants &k);
// A pair of RGBA rows to two luma rows and one chroma row; count is in
// chroma samples (2 pixels of each row). Odd heights pass the last row twice.
using RgbaToI420Rows = void (*)(const uint8_t *row0, const uint8_t *row1, uint8_t *y0, uint8_t *y1,
                                uint8_t *u, uint8_t *v, int count, const RgbaRowConstants &k);
// The same with the chroma row written as (U, V) byte pairs (NV12).
using RgbaToNv12Rows = void (*)(const uint8_t *row0, const uint8_t *row1, uint8_t *y0, uint8_t *y1,
                                uint8_t *uv, int count, const RgbaRowConstants &k);

// Rows index with ptrdiff_t: at 4 bytes a pixel, offsets in a row wider than
// 2^29 pixels pass what an int holds.
// A vector row handles count as a multiple of block pixels (chroma samples
// for RgbaToI420Rows); fn is null where only the scalar rows exist.
template <typename Fn>
struct RowEntry {
  Fn fn = nullptr;
  int block = 0;
};

struct RowFunctions {
  RowEntry<PlanarRow> half8, half16, full8, full16;
  RowEntry<SemiPlanarRow> nv12, p010;
  RowEntry<PlanarRowPair> half8_pair;  // I420 only; empty where no tier has one
  RowEntry<SemiPlanarRowPair> nv12_pair, p010_pair;
  RowEntry<RgbaToI420Rows> rgba_to_i420;
  RowEntry<RgbaToNv12Rows> rgba_to_nv12;
};

// Scalar rows: any count. The semi-planar ones convert pixels [begin, end)
// of a row and read at most `pairs` (U, V) pairs of it; pixels beyond take
// the last of them, or neutral chroma when there is none. rgba_to_uv_row_c and
// rgba_to_uv_pairs_row_c take a pixel count and repeat the last pixel of an odd count.
void half8_row_c(const uint8_t *y, const uint8_t *u, const uint8_t *v, uint8_t *rgba, int count,
                 const YuvRowConstants &k);
void half16_row_c(const uint8_t *y, const uint8_t *u, const uint8_t *v, uint8_t *rgba, int count,
                  const YuvRowConstants &k);
void full8_row_c(const uint8_t *y, const uint8_t *u, const uint8_t *v, uint8_t *rgba, int count,
                 const YuvRowConstants &k);
void full16_row_c(const uint8_t *y, const uint8_t *u, const uint8_t *v, uint8_t *rgba, int count,
                  const YuvRowConstants &k);
void nv12_row_c(const uint8_t *y, const uint8_t *uv, uint8_t *rgba, int begin, int end, int pairs,
                const YuvRowConstants &k);
void p010_row_c(const uint8_t *y, const uint8_t *uv, uint8_t *rgba, int begin, int end, int pairs,
                const YuvRowConstants &k);
void rgba_to_y_row_c(const uint8_t *rgba, uint8_t *y, int count, const RgbaRowConstants &k);
void rgba_to_uv_row_c(const uint8_t *row0, const uint8_t *row1, uint8_t *u, uint8_t *v,
                      int pixel_count, const RgbaRowConstants &k);
void rgba_to_uv_pairs_row_c(const uint8_t *row0, const uint8_t *row1, uint8_t *uv, int pixel_count,
                            const RgbaRowConstants &k);

// Upgrades of the table, one per instruction set, applied in ascending order.
void init_rows_sse41(RowFunctions &table);
void init_rows_avx2(RowFunctions &table);
void init_rows_avx512(RowFunctions &table);

// The table for the active instruction sets, read once per frame.
const RowFunctions &current_row_functions();
uint32_t current_cpu_mask();
void select_row_functions(uint32_t mask);

}  // namespace quorix::pixel
