#include "pixel/coefficients.h"

namespace quorix::pixel {
namespace {

// Index: standard (0 BT.601, 1 BT.709, 2 BT.2020) * 2 + full range.
constexpr YuvToRgbCoefficients kYuvToRgb[6] = {
    {16, 298, 409, 100, 208, 516}, {0, 256, 359, 88, 183, 454},  // BT.601
    {16, 298, 459, 55, 136, 541},  {0, 256, 403, 48, 120, 475},  // BT.709
    {16, 298, 430, 48, 167, 548},  {0, 256, 378, 42, 146, 482},  // BT.2020
};

constexpr RgbToYuvCoefficients kRgbToYuv[6] = {
    {66, 129, 25, -38, -74, 112, 112, -94, -18, 16},   // BT.601 limited
    {77, 150, 29, -43, -85, 128, 128, -107, -21, 0},   // BT.601 full
    {47, 157, 16, -26, -86, 112, 112, -102, -10, 16},  // BT.709 limited
    {54, 183, 19, -29, -99, 128, 128, -116, -12, 0},   // BT.709 full
    {58, 149, 13, -31, -81, 112, 112, -103, -9, 16},   // BT.2020 limited
    {67, 174, 15, -36, -92, 128, 128, -118, -10, 0},   // BT.2020 full
};

int table_index(int32_t matrix, int32_t full_range) {
  const int standard = matrix == 1 ? 1 : (matrix == 2 ? 2 : 0);
  return standard * 2 + (full_range != 0 ? 1 : 0);
}

}  // namespace

const YuvToRgbCoefficients &yuv_to_rgb_coefficients(int32_t matrix, int32_t full_range) {
  return kYuvToRgb[table_index(matrix, full_range)];
}

const RgbToYuvCoefficients &rgb_to_yuv_coefficients(int32_t matrix, int32_t full_range) {
  return kRgbToYuv[table_index(matrix, full_range)];
}

}  // namespace quorix::pixel
