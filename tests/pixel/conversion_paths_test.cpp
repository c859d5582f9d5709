// Every instruction-set path of every converter against the per-pixel
// reference, in the manner of a check-asm harness: a table of layouts, sizes
// 1..40 in both directions plus a few large odd ones, every pitch form,
// coefficient set and channel order, seeded random and extreme content.
// Input planes end at a guard page (over-reads fault); outputs carry a
// sentinel margin that must survive.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pixel/cpu_features.h"
#include "pixel/testing/reference.h"
#include "pixel/testing/yuv_exports.h"
#include "pixel/rgba_to_nv12.h"
#include "quorix_codecs.h"
#include "guarded_buffer.h"

namespace quorix::test {
namespace {

using pixel::reference::YuvLayout;

struct Tier {
  const char *name;
  uint32_t mask;
};
constexpr Tier kTiers[] = {{"scalar", 0},
                           {"sse4.1", pixel::kCpuSse41},
                           {"avx2", pixel::kCpuSse41 | pixel::kCpuAvx2},
                           {"avx512", pixel::kCpuAll}};

bool tier_available(const Tier &tier) {
  return (pixel::detected_cpu_flags() & tier.mask) == tier.mask;
}

struct RestoreMask {
  ~RestoreMask() { pixel::set_cpu_flag_mask(pixel::kCpuAll); }
};

using YuvCase = pixel::reference::YuvExport;
constexpr auto &kYuvCases = pixel::reference::kYuvExports;

enum class PitchForm { kZero, kNegative, kExact, kPadded };
constexpr PitchForm kPitchForms[] = {PitchForm::kZero, PitchForm::kNegative, PitchForm::kExact,
                                     PitchForm::kPadded};
const char *pitch_name(PitchForm form) {
  switch (form) {
    case PitchForm::kZero:
      return "zero";
    case PitchForm::kNegative:
      return "negative";
    case PitchForm::kExact:
      return "exact";
    case PitchForm::kPadded:
      return "padded";
  }
  return "?";
}

enum class Content { kRandom, kExtreme, kTenBit };
constexpr Content kContents[] = {Content::kRandom, Content::kExtreme, Content::kTenBit};

// Coefficient choices: the matrix selectors 0, 1, 2 plus two that mean BT.601.
struct Colour {
  int32_t matrix, full_range;
};
constexpr Colour kColours[] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {3, 0}, {-1, 7}};

void fill(uint8_t *data, size_t size, Content content, int bytes_per_sample, std::mt19937 &rng) {
  for (size_t i = 0; i < size; ++i) {
    const uint32_t r = rng();
    switch (content) {
      case Content::kRandom:
        data[i] = static_cast<uint8_t>(r);
        break;
      case Content::kExtreme:
        data[i] = (r & 1) ? 0xFF : 0x00;
        break;
      case Content::kTenBit:  // valid 10-bit words (or plain bytes for 8-bit planes)
        data[i] = static_cast<uint8_t>(bytes_per_sample == 2 && (i & 1) ? (r & 3) : r);
        break;
    }
  }
}

// One plane: its pitch argument, the stride actually used and its size in bytes.
struct Plane {
  int32_t pitch_argument;
  size_t stride, size;
};

Plane plan_plane(PitchForm form, size_t default_pitch, size_t row_bytes, size_t rows,
                 std::mt19937 &rng) {
  Plane plane{};
  switch (form) {
    case PitchForm::kZero:
      plane.pitch_argument = 0;
      plane.stride = default_pitch;
      break;
    case PitchForm::kNegative:
      plane.pitch_argument = -5;
      plane.stride = default_pitch;
      break;
    case PitchForm::kExact:
      plane.pitch_argument = static_cast<int32_t>(row_bytes);
      plane.stride = row_bytes;
      break;
    case PitchForm::kPadded:
      plane.stride = row_bytes + 1 + rng() % 37;
      plane.pitch_argument = static_cast<int32_t>(plane.stride);
      break;
  }
  // The last row is read only as far as it has samples.
  const size_t last = form == PitchForm::kZero || form == PitchForm::kNegative
                          ? std::min(default_pitch, row_bytes)
                          : row_bytes;
  plane.size = (rows - 1) * plane.stride + last;
  return plane;
}

constexpr size_t kMargin = 64;
constexpr uint8_t kSentinel = 0xA5;

class ConversionPaths : public ::testing::Test {
 protected:
  static constexpr size_t kArenaBytes = 2 * 1921 * 2 * 5 + 4096;
  GuardedArena y_arena_{kArenaBytes}, u_arena_{kArenaBytes}, v_arena_{kArenaBytes};
  RestoreMask restore_;
  int failures_ = 0;

  void check_yuv(const YuvCase &c, int w, int h, PitchForm form, Colour colour, Content content,
                 uint32_t seed) {
    std::mt19937 rng(seed);
    const size_t bps = c.bytes_per_sample;
    const size_t cw = c.half_width ? (w + 1) / 2 : w;
    const size_t ch = c.half_height ? (h + 1) / 2 : h;
    const bool semi = c.semi_planar != nullptr;
    const Plane yp = plan_plane(form, bps * w, bps * w, h, rng);
    // Semi-planar rows hold whole (U, V) pairs; their default pitch is the luma one.
    const Plane up = semi ? plan_plane(form, bps * w, 2 * bps * cw, ch, rng)
                          : plan_plane(form, bps * cw, bps * cw, ch, rng);
    const Plane vp = semi ? Plane{0, 0, 1} : plan_plane(form, bps * cw, bps * cw, ch, rng);
    uint8_t *y = y_arena_.tail(yp.size), *u = u_arena_.tail(up.size), *v = v_arena_.tail(vp.size);
    fill(y, yp.size, content, bps, rng);
    fill(u, up.size, content, bps, rng);
    fill(v, vp.size, content, bps, rng);

    const size_t out_size = size_t{4} * w * h;
    std::vector<uint8_t> expected(out_size + 2 * kMargin, kSentinel);
    pixel::reference::yuv_to_rgba(c.layout, y, u, v, yp.pitch_argument, up.pitch_argument,
                                  vp.pitch_argument, w, h, expected.data() + kMargin,
                                  colour.full_range, colour.matrix);
    for (const Tier &tier : kTiers) {
      if (!tier_available(tier)) continue;
      pixel::set_cpu_flag_mask(tier.mask);
      std::vector<uint8_t> actual(out_size + 2 * kMargin, kSentinel);
      if (semi)
        c.semi_planar(y, u, yp.pitch_argument, up.pitch_argument, w, h, actual.data() + kMargin,
                      colour.full_range, colour.matrix);
      else
        c.planar(y, u, v, yp.pitch_argument, up.pitch_argument, vp.pitch_argument, w, h,
                 actual.data() + kMargin, colour.full_range, colour.matrix);
      if (actual != expected && ++failures_ <= 20) {
        size_t at = 0;
        while (actual[at] == expected[at]) ++at;
        ADD_FAILURE() << c.name << " " << tier.name << " " << w << "x" << h << " pitch "
                      << pitch_name(form) << " matrix " << colour.matrix << " full "
                      << colour.full_range << " content " << static_cast<int>(content) << " seed "
                      << seed << ": first difference at byte "
                      << static_cast<long>(at) - static_cast<long>(kMargin) << " got "
                      << int{actual[at]} << " want " << int{expected[at]};
      }
    }
  }

  void check_rgba(int w, int h, PitchForm form, Colour colour, int32_t bgra, Content content,
                  uint32_t seed) {
    std::mt19937 rng(seed);
    const Plane in = plan_plane(form, size_t{4} * w, size_t{4} * w, h, rng);
    uint8_t *rgba = y_arena_.tail(in.size);
    fill(rgba, in.size, content, 1, rng);
    const size_t cw = (w + 1) / 2, ch = (h + 1) / 2;
    auto run = [&](std::vector<uint8_t> &yb, std::vector<uint8_t> &ub, std::vector<uint8_t> &vb,
                   bool reference) {
      yb.assign(size_t{1} * w * h + 2 * kMargin, kSentinel);
      ub.assign(cw * ch + 2 * kMargin, kSentinel);
      vb.assign(cw * ch + 2 * kMargin, kSentinel);
      (reference ? pixel::reference::rgba_to_i420 : quorix_rgba_to_i420)(
          rgba, in.pitch_argument, w, h, yb.data() + kMargin, ub.data() + kMargin,
          vb.data() + kMargin, colour.full_range, colour.matrix, bgra);
    };
    std::vector<uint8_t> ey, eu, ev, ay, au, av;
    run(ey, eu, ev, true);
    for (const Tier &tier : kTiers) {
      if (!tier_available(tier)) continue;
      pixel::set_cpu_flag_mask(tier.mask);
      run(ay, au, av, false);
      if ((ay != ey || au != eu || av != ev) && ++failures_ <= 20)
        ADD_FAILURE() << "rgba_to_i420 " << tier.name << " " << w << "x" << h << " pitch "
                      << pitch_name(form) << " matrix " << colour.matrix << " full "
                      << colour.full_range << " bgra " << bgra << " seed " << seed
                      << (ay != ey ? " Y" : "") << (au != eu ? " U" : "") << (av != ev ? " V" : "");
    }
  }

  // NV12 out of the internal RGBA path: on every tier its luma plane is the Y
  // plane quorix_rgba_to_i420 makes on that tier and its chroma rows are that
  // call's U and V interleaved, and every tier writes what the scalar one
  // writes. Output pitches of the padded form are odd; the bytes between rows
  // and around the planes must keep their sentinel.
  void check_nv12(int w, int h, PitchForm form, Colour colour, int32_t bgra, Content content,
                  uint32_t seed) {
    std::mt19937 rng(seed);
    const Plane in = plan_plane(form, size_t{4} * w, size_t{4} * w, h, rng);
    uint8_t *rgba = y_arena_.tail(in.size);
    fill(rgba, in.size, content, 1, rng);
    const size_t cw = (w + 1) / 2, ch = (h + 1) / 2;
    auto out_plane = [&](size_t row_bytes, size_t rows) {
      Plane plane = plan_plane(form, row_bytes, row_bytes, rows, rng);
      if (form == PitchForm::kPadded) {
        plane.stride |= 1;
        plane.pitch_argument = static_cast<int32_t>(plane.stride);
        plane.size = (rows - 1) * plane.stride + row_bytes;
      }
      return plane;
    };
    const Plane yp = out_plane(w, h), uvp = out_plane(2 * cw, ch);
    std::vector<uint8_t> i420_y(size_t{1} * w * h), i420_u(cw * ch), i420_v(cw * ch);
    std::vector<uint8_t> scalar_y, scalar_uv;
    for (const Tier &tier : kTiers) {
      if (!tier_available(tier)) continue;
      pixel::set_cpu_flag_mask(tier.mask);
      quorix_rgba_to_i420(rgba, in.pitch_argument, w, h, i420_y.data(), i420_u.data(),
                          i420_v.data(), colour.full_range, colour.matrix, bgra);
      std::vector<uint8_t> want_y(yp.size + 2 * kMargin, kSentinel),
          want_uv(uvp.size + 2 * kMargin, kSentinel);
      for (int row = 0; row < h; ++row)
        std::memcpy(&want_y[kMargin + row * yp.stride], &i420_y[size_t{1} * row * w], w);
      for (size_t row = 0; row < ch; ++row)
        for (size_t i = 0; i < cw; ++i) {
          want_uv[kMargin + row * uvp.stride + 2 * i] = i420_u[row * cw + i];
          want_uv[kMargin + row * uvp.stride + 2 * i + 1] = i420_v[row * cw + i];
        }
      std::vector<uint8_t> got_y(want_y.size(), kSentinel), got_uv(want_uv.size(), kSentinel);
      pixel::rgba_to_nv12(rgba, in.pitch_argument, w, h, got_y.data() + kMargin, yp.pitch_argument,
                          got_uv.data() + kMargin, uvp.pitch_argument, colour.full_range,
                          colour.matrix, bgra);
      if (tier.mask == 0) scalar_y = got_y, scalar_uv = got_uv;
      const bool like_i420 = got_y == want_y && got_uv == want_uv;
      const bool like_scalar = got_y == scalar_y && got_uv == scalar_uv;
      if ((!like_i420 || !like_scalar) && ++failures_ <= 20)
        ADD_FAILURE() << "rgba_to_nv12 " << tier.name << " " << w << "x" << h << " pitch "
                      << pitch_name(form) << " matrix " << colour.matrix << " full "
                      << colour.full_range << " bgra " << bgra << " seed " << seed
                      << (got_y != want_y ? " Y" : "") << (got_uv != want_uv ? " UV" : "")
                      << (like_scalar ? "" : " differs from scalar");
    }
  }
};

// Sizes 1..40 in both directions: each size gets one pitch form, colour and
// content, rotated so every combination meets many sizes.
TEST_F(ConversionPaths, YuvToRgbaMatchesReferenceForEverySmallSize) {
  for (const YuvCase &c : kYuvCases)
    for (int w = 1; w <= 40; ++w)
      for (int h = 1; h <= 40; ++h) {
        const unsigned i = static_cast<unsigned>(w * 41 + h);
        check_yuv(c, w, h, kPitchForms[i % 4], kColours[(i / 4) % 8], kContents[(i / 3) % 3],
                  1000u * w + h);
      }
}

// Every (Y, U, V) of 8-bit samples through the 4:4:4 path (each pixel its
// own chroma) on every tier and coefficient set: the vector kernels' exact
// arithmetic at all of its saturation edges.
TEST(ConversionPathsExhaustive, EverySampleTripleMatchesReference) {
  RestoreMask restore;
  constexpr int kSide = 256;  // Y = column, U = row, one frame per V
  std::vector<uint8_t> y(kSide * kSide), u(kSide * kSide), v(kSide * kSide);
  for (int row = 0; row < kSide; ++row)
    for (int col = 0; col < kSide; ++col) {
      y[row * kSide + col] = static_cast<uint8_t>(col);
      u[row * kSide + col] = static_cast<uint8_t>(row);
    }
  std::vector<uint8_t> expected(4 * kSide * kSide), actual(expected.size());
  int failures = 0;
  for (int set = 0; set < 6; ++set) {
    const int32_t matrix = set / 2, full = set % 2;
    for (int value = 0; value < 256; ++value) {
      std::fill(v.begin(), v.end(), static_cast<uint8_t>(value));
      pixel::reference::yuv_to_rgba(YuvLayout::kI444, y.data(), u.data(), v.data(), 0, 0, 0, kSide,
                                    kSide, expected.data(), full, matrix);
      for (const Tier &tier : kTiers) {
        if (tier.mask == 0 || !tier_available(tier)) continue;
        pixel::set_cpu_flag_mask(tier.mask);
        quorix_i444_to_rgba(y.data(), u.data(), v.data(), 0, 0, 0, kSide, kSide, actual.data(),
                            full, matrix);
        if (actual != expected && ++failures <= 10) {
          size_t at = 0;
          while (actual[at] == expected[at]) ++at;
          ADD_FAILURE() << tier.name << " matrix " << matrix << " full " << full << " Y "
                        << at / 4 % kSide << " U " << at / 4 / kSide << " V " << value
                        << " channel " << at % 4 << " got " << int{actual[at]} << " want "
                        << int{expected[at]};
        }
      }
    }
  }
}

// Large odd sizes with every pitch form, colour and content.
TEST_F(ConversionPaths, YuvToRgbaMatchesReferenceForLargeOddSizes) {
  const int sizes[][2] = {{1921, 3}, {257, 5}, {1023, 2}, {65, 7}};
  uint32_t seed = 7;
  for (const YuvCase &c : kYuvCases)
    for (const auto &size : sizes)
      for (PitchForm form : kPitchForms)
        for (Colour colour : kColours)
          for (Content content : kContents)
            check_yuv(c, size[0], size[1], form, colour, content, seed++);
}

// Odd widths with the default UV pitch: the plane is ceil(h/2) rows of w
// (2w for P010) bytes and ends at the guard page; the last column reuses the
// last whole pair (neutral chroma when one pixel wide), on every tier.
TEST_F(ConversionPaths, SemiPlanarOddWidthStaysInsideDefaultPitchPlane) {
  for (const YuvCase &c : kYuvCases) {
    if (!c.semi_planar) continue;
    for (int w : {1, 3, 31, 33, 63, 65, 1921})
      for (int h : {1, 2, 3, 4})
        for (PitchForm form : {PitchForm::kZero, PitchForm::kNegative})
          check_yuv(c, w, h, form, kColours[(w + h) % 8], Content::kRandom, 77u * w + h);
  }
}

TEST_F(ConversionPaths, RgbaToI420MatchesReferenceForEverySmallSize) {
  const int32_t orders[] = {0, 1, -3};
  for (int w = 1; w <= 40; ++w)
    for (int h = 1; h <= 40; ++h) {
      const unsigned i = static_cast<unsigned>(w * 41 + h);
      check_rgba(w, h, kPitchForms[i % 4], kColours[(i / 4) % 8], orders[i % 3],
                 kContents[(i / 5) % 2], 5000u * w + h);
    }
}

TEST_F(ConversionPaths, RgbaToI420MatchesReferenceForLargeOddSizes) {
  const int sizes[][2] = {{1921, 3}, {257, 5}, {129, 1}, {1, 9}};
  uint32_t seed = 11;
  for (const auto &size : sizes)
    for (PitchForm form : kPitchForms)
      for (Colour colour : kColours)
        for (int32_t bgra : {0, 1})
          for (Content content : {Content::kRandom, Content::kExtreme})
            check_rgba(size[0], size[1], form, colour, bgra, content, seed++);
}

TEST_F(ConversionPaths, RgbaToNv12MatchesI420ForEverySmallSize) {
  const int32_t orders[] = {0, 1, -3};
  for (int w = 1; w <= 40; ++w)
    for (int h = 1; h <= 40; ++h) {
      const unsigned i = static_cast<unsigned>(w * 41 + h);
      check_nv12(w, h, kPitchForms[(i / 3) % 4], kColours[i % 8], orders[(i / 2) % 3],
                 kContents[(i / 7) % 2], 9000u * w + h);
    }
}

TEST_F(ConversionPaths, RgbaToNv12MatchesI420ForLargeOddSizes) {
  const int sizes[][2] = {{1921, 3}, {257, 5}, {129, 1}, {1, 9}};
  uint32_t seed = 13;
  for (const auto &size : sizes)
    for (PitchForm form : kPitchForms)
      for (Colour colour : kColours)
        for (int32_t bgra : {0, 1})
          check_nv12(size[0], size[1], form, colour, bgra, Content::kRandom, seed++);
}

TEST(ConversionPathsNv12, NullPlanesOrEmptySizesWriteNothing) {
  const uint8_t rgba[16] = {};
  std::vector<uint8_t> out(16, kSentinel);
  pixel::rgba_to_nv12(rgba, 0, 0, 2, out.data(), 0, out.data() + 8, 0, 0, 1, 1);
  pixel::rgba_to_nv12(rgba, 0, 2, -1, out.data(), 0, out.data() + 8, 0, 0, 1, 1);
  pixel::rgba_to_nv12(nullptr, 0, 2, 2, out.data(), 0, out.data() + 8, 0, 0, 1, 1);
  pixel::rgba_to_nv12(rgba, 0, 2, 2, nullptr, 0, out.data() + 8, 0, 0, 1, 1);
  pixel::rgba_to_nv12(rgba, 0, 2, 2, out.data(), 0, nullptr, 0, 0, 1, 1);
  EXPECT_EQ(out, std::vector<uint8_t>(16, kSentinel));
}

// A row wider than 2^29 pixels: its RGBA bytes lie beyond what a 32-bit
// offset reaches. Zero planes give one known colour everywhere; every output
// byte is checked on every tier. Writes 2 GiB per conversion, so it only runs
// on request (--gtest_also_run_disabled_tests).
TEST(ConversionPathsHuge, DISABLED_RowsWiderThan2To29PixelsConvertWhole) {
  RestoreMask restore;
  constexpr int32_t kWidth = (1 << 29) + 65;
  constexpr size_t kPixels = kWidth;
  const uint8_t colour[4] = {0, 136, 0, 255};  // Y = U = V = 0, BT.601 full range
  for (const Tier &tier : kTiers) {
    if (!tier_available(tier)) continue;
    pixel::set_cpu_flag_mask(tier.mask);
    for (const YuvCase &c : kYuvCases) {
      GuardedArena y(2 * kPixels), u(2 * kPixels), v(2 * kPixels), out(4 * kPixels);
      uint8_t *rgba = out.tail(4 * kPixels);
      if (c.semi_planar)
        c.semi_planar(y.tail(2 * kPixels), u.tail(2 * kPixels), 0, 0, kWidth, 1, rgba, 1, 0);
      else
        c.planar(y.tail(2 * kPixels), u.tail(2 * kPixels), v.tail(2 * kPixels), 0, 0, 0, kWidth, 1,
                 rgba, 1, 0);
      size_t at = 0;
      while (at < 4 * kPixels && rgba[at] == colour[at % 4]) ++at;
      EXPECT_EQ(at, 4 * kPixels) << c.name << " " << tier.name;
    }
    GuardedArena in(4 * kPixels), y(kPixels), u(kPixels), v(kPixels);
    const size_t chroma = (kPixels + 1) / 2;
    uint8_t *yp = y.tail(kPixels), *up = u.tail(chroma), *vp = v.tail(chroma);
    quorix_rgba_to_i420(in.tail(4 * kPixels), 0, kWidth, 1, yp, up, vp, 0, 0, 0);
    EXPECT_EQ(std::count(yp, yp + kPixels, 16), static_cast<ptrdiff_t>(kPixels)) << tier.name;
    EXPECT_EQ(std::count(up, up + chroma, 128), static_cast<ptrdiff_t>(chroma)) << tier.name;
    EXPECT_EQ(std::count(vp, vp + chroma, 128), static_cast<ptrdiff_t>(chroma)) << tier.name;
  }
}

// Every detected tier really is a different path (the mask takes effect).
TEST(CpuFeatures, MaskLimitsActiveTiers) {
  RestoreMask restore;
  pixel::set_cpu_flag_mask(0);
  EXPECT_EQ(pixel::active_cpu_flags(), 0u);
  pixel::set_cpu_flag_mask(pixel::kCpuAll);
  EXPECT_EQ(pixel::active_cpu_flags(), pixel::detected_cpu_flags());
}

}  // namespace
}  // namespace quorix::test
