// Kernels of the AVX-512 tier beyond the shared vector rows: byte permutes
// (VBMI) and dot products (VNNI). Call only when that tier is active.
#pragma once

#include "pixel/row_functions.h"

namespace quorix::pixel::avx512 {

void rgba_to_i420_rows(const uint8_t *row0, const uint8_t *row1, uint8_t *y0, uint8_t *y1,
                       uint8_t *u, uint8_t *v, int count, const RgbaRowConstants &k);
void rgba_to_nv12_rows(const uint8_t *row0, const uint8_t *row1, uint8_t *y0, uint8_t *y1,
                       uint8_t *uv, int count, const RgbaRowConstants &k);
void i422_row(const uint8_t *y, const uint8_t *u, const uint8_t *v, uint8_t *rgba, int count,
              const YuvRowConstants &k);
void i444_row(const uint8_t *y, const uint8_t *u, const uint8_t *v, uint8_t *rgba, int count,
              const YuvRowConstants &k);
void i420_row_pair(const uint8_t *y0, const uint8_t *y1, const uint8_t *u, const uint8_t *v,
                   uint8_t *out0, uint8_t *out1, int count, const YuvRowConstants &k);
void nv12_row_pair(const uint8_t *y0, const uint8_t *y1, const uint8_t *uv, uint8_t *out0,
                   uint8_t *out1, int count, const YuvRowConstants &k);
void p010_row_pair(const uint8_t *y0, const uint8_t *y1, const uint8_t *uv, uint8_t *out0,
                   uint8_t *out1, int count, const YuvRowConstants &k);

}  // namespace quorix::pixel::avx512
