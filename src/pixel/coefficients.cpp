#include "pixel/coefficients.h"

namespace quorix::pixel {
namespace {

// Indexed as kYuvToRgbSets.
constexpr RgbToYuvCoefficients kRgbToYuv[6] = {
    {66, 129, 25, -38, -74, 112, 112, -94, -18, 16},   // BT.601 limited
    {77, 150, 29, -43, -85, 128, 128, -107, -21, 0},   // BT.601 full
    {47, 157, 16, -26, -86, 112, 112, -102, -10, 16},  // BT.709 limited
    {54, 183, 19, -29, -99, 128, 128, -116, -12, 0},   // BT.709 full
    {58, 149, 13, -31, -81, 112, 112, -103, -9, 16},   // BT.2020 limited
    {67, 174, 15, -36, -92, 128, 128, -118, -10, 0},   // BT.2020 full
};

}  // namespace

const YuvToRgbCoefficients &yuv_to_rgb_coefficients(int32_t matrix, int32_t full_range) {
  return kYuvToRgbSets[coefficient_set(matrix, full_range)];
}

const RgbToYuvCoefficients &rgb_to_yuv_coefficients(int32_t matrix, int32_t full_range) {
  return kRgbToYuv[coefficient_set(matrix, full_range)];
}

}  // namespace quorix::pixel
