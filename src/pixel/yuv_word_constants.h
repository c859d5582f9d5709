// The YUV -> RGB kernel in 16-bit lanes, exact for 8-bit samples, and its
// constants per coefficient set (worked out at compile time).
//
// With S = (Y - offset) * y_gain + 128 + chroma terms, a channel is
// clamp(floor(S / 256)). The luma gain is even, so S / 2 splits exactly:
// floor(S / 2) = Yv + floor(D / 2), Yv = Y * y_gain / 2 (below 2^16) and D
// the chroma term plus the constants. One shift per set keeps both
// Ys = Yv + shift and floor(D / 2) - shift inside signed 16 bits, so
//   channel = packus(sra(adds(Ys, floor(D / 2) - shift), 7))
// with saturation only where the channel clamps anyway. The shift is a
// multiple of 256 reachable as (Y + 256 * luma_high) * y_gain / 2 modulo
// 2^16: widening Y with luma_high as its high byte gives Ys by one multiply.
//
// floor(D / 2) with a gain g = 2h + p (p in {0, 1}) on Xc = X - 128 is
// h * Xc + floor((p * Xc + bias) / 2): unsigned byte gains times the signed
// bytes (Uc, Vc), each sum within 16 bits. G's gains are negative, so its h
// gains are those of the negated term, subtracted.
//
// With one odd gain and an even bias, floor((Xc + bias) / 2) is
// floor(Xc / 2) + bias / 2, and floor(Xc / 2) is an arithmetic shift of the
// (Uc, Vc) word shared by the channels that need it. Where a channel's only
// gain g is odd (red and often blue), its whole term is one unsigned
// multiply-high instead: floor(g * X / 2) = (256 * X * 128 * g) >> 16, and
// floor((g * Xc + bias) / 2) = floor(g * X / 2) + (bias - 128 * g) / 2.
//
// Blue gains above 512 (limited range) make floor(D / 2) span more than 16
// bits. Where the gain and the bias are multiples of 4, blue goes at quarter
// scale: floor(S / 4) = floor(Yv / 2) + D / 4 fits 16 bits, and blue is
// sra(adds(sra(Ys, 1), D / 4 - shift / 2), 6). Otherwise blue is
// 2 * Uc + floor((Yv + floor((D - 512 * Uc) / 2) + K) / 128) - K / 128,
// K = 37 * 128, the inner sum unsigned and below 2^16.
#pragma once

#include <algorithm>
#include <cstdint>

#include "pixel/coefficients.h"

namespace quorix::pixel {

struct YuvWordConstants {
  int16_t luma_gain;  // y_gain / 2
  uint8_t luma_high;  // high byte given to Y when it is widened
  int16_t luma_shift;
  // R, G, B: byte gains of (Uc, Vc) for h and p, as words (U gain low byte),
  // and the bias of the p term with the shift folded in.
  uint16_t half_gains[3], parity_gains[3];
  int16_t parity_bias[3];
  // Which of (Uc, Vc) has an odd gain: 0 none (the p term is bias / 2), 1 U,
  // 2 V, 3 both (or an odd bias: the byte products).
  int parity_kind[3];
  // A single odd gain g (the other one zero): 128 * g and the bias after it.
  bool single_odd[3];
  uint16_t single_gain[3];
  int16_t single_bias[3];
  enum Blue { kNarrow, kQuarter, kWide } blue;
  int16_t blue_outer_bias;  // wide blue: -K / 128 after 2 * Uc
  bool exact;               // a shift was found (checked for every set below)
};

inline constexpr int32_t kWideBlueK = 37 * 128;

constexpr YuvWordConstants make_word_constants(const YuvToRgbCoefficients &c) {
  YuvWordConstants w{};
  const int32_t bias = 128 - c.offset * c.y_gain;
  const int32_t gains[3][2] = {{0, c.v_to_r}, {-c.u_to_g, -c.v_to_g}, {c.u_to_b, 0}};
  const int32_t half = c.y_gain / 2;
  const bool wide = c.u_to_b > 512;
  w.blue = !wide ? YuvWordConstants::kNarrow
                 : (c.u_to_b % 4 == 0 && bias % 4 == 0 ? YuvWordConstants::kQuarter
                                                       : YuvWordConstants::kWide);
  // Shifts that keep Yv + shift and each floor(D / 2) - shift in 16 bits.
  int32_t low = -32768, high = 32767 - 255 * half;
  for (int ch = 0; ch < (wide ? 2 : 3); ++ch) {
    int32_t term_low = 1 << 30, term_high = -(1 << 30);
    for (int32_t uc : {-128, 127})
      for (int32_t vc : {-128, 127}) {
        const int32_t term = (gains[ch][0] * uc + gains[ch][1] * vc + bias) >> 1;
        term_low = std::min(term_low, term);
        term_high = std::max(term_high, term);
      }
    low = std::max(low, term_high - 32767);
    high = std::min(high, term_low + 32768);
  }
  // Of the shifts the widening can give, the one nearest the middle.
  int32_t best = 1 << 30;
  for (int32_t h = 0; h < 256; ++h) {
    const int32_t shift = static_cast<int16_t>(static_cast<uint16_t>(256 * h * half));
    const int32_t distance =
        shift > (low + high) / 2 ? shift - (low + high) / 2 : (low + high) / 2 - shift;
    if (shift >= low && shift <= high && distance < best) {
      best = distance;
      w.exact = true;
      w.luma_high = static_cast<uint8_t>(h);
      w.luma_shift = static_cast<int16_t>(shift);
    }
  }
  w.luma_gain = static_cast<int16_t>(half);
  for (int ch = 0; ch < 3; ++ch) {
    int32_t gu = gains[ch][0], gv = gains[ch][1], channel_bias = bias - 2 * w.luma_shift;
    if (ch == 2 && w.blue == YuvWordConstants::kQuarter) {
      // D / 4 - shift / 2 as (gain / 4) * Uc + "bias" / 2, no odd part
      gu /= 2;
      channel_bias = bias / 2 - w.luma_shift;
    } else if (ch == 2 && w.blue == YuvWordConstants::kWide) {
      gu -= 512;  // 2 * Uc comes after the shift by 7
      channel_bias = bias + 2 * kWideBlueK - 2 * w.luma_shift;
    }
    const int32_t sign = ch == 1 ? -1 : 1;
    w.half_gains[ch] = static_cast<uint16_t>((sign * (gu >> 1)) | ((sign * (gv >> 1)) << 8));
    w.parity_gains[ch] = static_cast<uint16_t>((gu & 1) | ((gv & 1) << 8));
    w.parity_bias[ch] = static_cast<int16_t>(channel_bias);
    const int odd = (gu & 1) | ((gv & 1) << 1);
    w.parity_kind[ch] = odd == 3 || (odd != 0 && channel_bias % 2 != 0) ? 3 : odd;
    const int32_t single = gv == 0 ? gu : (gu == 0 ? gv : 0);
    w.single_odd[ch] =
        ch != 1 && single % 2 != 0 && single > 0 && single < 512 && channel_bias % 2 == 0;
    w.single_gain[ch] = static_cast<uint16_t>(128 * single);
    w.single_bias[ch] = static_cast<int16_t>((channel_bias - 128 * single) / 2);
  }
  w.blue_outer_bias = static_cast<int16_t>(-kWideBlueK / 128);
  return w;
}

template <int kSet>
inline constexpr YuvWordConstants kWordConstants = make_word_constants(kYuvToRgbSets[kSet]);

static_assert(kWordConstants<0>.exact && kWordConstants<1>.exact && kWordConstants<2>.exact &&
              kWordConstants<3>.exact && kWordConstants<4>.exact && kWordConstants<5>.exact);

}  // namespace quorix::pixel
