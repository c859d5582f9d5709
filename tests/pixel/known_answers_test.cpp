// Known answers of the converters: colours per standard and range, the 10-bit
// and P010 reductions, odd frames, 2x2 averaging, pitches and rejected calls.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "quorix_codecs.h"

namespace {

using Rgba = std::array<uint8_t, 4>;

// A uniform 4x2 frame of one YUV colour in every layout (8-bit values; the
// 10-bit layouts get v << 2, P010 v << 8), all converted pixels compared.
struct Uniform {
  int y, u, v;
};

std::vector<Rgba> convert_uniform_all_layouts(Uniform c, int32_t full_range, int32_t matrix) {
  constexpr int w = 4, h = 2;
  std::vector<uint8_t> y8(w * h, c.y), u8(w * h, c.u), v8(w * h, c.v), uv8(w * h);
  std::vector<uint16_t> y16(w * h, c.y << 2), u16(w * h, c.u << 2), v16(w * h, c.v << 2);
  std::vector<uint16_t> p010_y(w * h, c.y << 8), p010_uv(w * h);
  for (int i = 0; i < w * h; i += 2) {
    uv8[i] = c.u, uv8[i + 1] = c.v;
    p010_uv[i] = c.u << 8, p010_uv[i + 1] = c.v << 8;
  }
  auto b = [](auto &vec) { return reinterpret_cast<const uint8_t *>(vec.data()); };
  using Planar = void (*)(QUORIX_PLANAR_TO_RGBA_ARGS);
  std::vector<Rgba> results;
  auto collect = [&](const std::vector<uint8_t> &rgba) {
    for (int i = 0; i < w * h; ++i)
      results.push_back({rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2], rgba[4 * i + 3]});
  };
  std::vector<uint8_t> rgba(4 * w * h);
  for (Planar f : {quorix_i420_to_rgba, quorix_i422_to_rgba, quorix_i444_to_rgba}) {
    f(y8.data(), u8.data(), v8.data(), 0, 0, 0, w, h, rgba.data(), full_range, matrix);
    collect(rgba);
  }
  for (Planar f : {quorix_i420p10_to_rgba, quorix_i422p10_to_rgba, quorix_i444p10_to_rgba}) {
    f(b(y16), b(u16), b(v16), 0, 0, 0, w, h, rgba.data(), full_range, matrix);
    collect(rgba);
  }
  quorix_nv12_to_rgba(y8.data(), uv8.data(), 0, 0, w, h, rgba.data(), full_range, matrix);
  collect(rgba);
  quorix_p010_to_rgba(b(p010_y), b(p010_uv), 0, 0, w, h, rgba.data(), full_range, matrix);
  collect(rgba);
  return results;
}

struct YuvAnswer {
  int32_t matrix, full_range;
  Uniform in;
  Rgba out;
};

TEST(KnownAnswers, YuvColoursPerStandardAndRange) {
  const YuvAnswer answers[] = {
      {0, 0, {16, 128, 128}, {0, 0, 0, 255}},
      {0, 0, {235, 128, 128}, {255, 255, 255, 255}},
      {0, 0, {81, 90, 240}, {255, 0, 0, 255}},
      {0, 0, {0, 128, 128}, {0, 0, 0, 255}},
      {0, 1, {255, 128, 128}, {255, 255, 255, 255}},
      {0, 1, {0, 128, 128}, {0, 0, 0, 255}},
      {1, 0, {126, 128, 128}, {128, 128, 128, 255}},
      {2, 0, {126, 128, 128}, {128, 128, 128, 255}},
      // selectors other than 1 and 2 are BT.601 (BT.709 would give green 24 here)
      {3, 0, {81, 90, 240}, {255, 0, 0, 255}},
      {-1, 0, {81, 90, 240}, {255, 0, 0, 255}},
  };
  for (const YuvAnswer &a : answers)
    for (const Rgba &got : convert_uniform_all_layouts(a.in, a.full_range, a.matrix))
      ASSERT_EQ(got, a.out) << "matrix " << a.matrix << " full " << a.full_range << " YUV "
                            << a.in.y << "," << a.in.u << "," << a.in.v;
}

Rgba one_planar_pixel(void (*f)(QUORIX_PLANAR_TO_RGBA_ARGS), uint16_t y, uint16_t u, uint16_t v) {
  Rgba out{};
  f(reinterpret_cast<const uint8_t *>(&y), reinterpret_cast<const uint8_t *>(&u),
    reinterpret_cast<const uint8_t *>(&v), 0, 0, 0, 1, 1, out.data(), 0, 0);
  return out;
}

TEST(KnownAnswers, TenBitWordsShiftWithoutMasking) {
  const Rgba black{0, 0, 0, 255}, white{255, 255, 255, 255};
  for (auto f : {quorix_i420p10_to_rgba, quorix_i422p10_to_rgba, quorix_i444p10_to_rgba}) {
    EXPECT_EQ(one_planar_pixel(f, 64, 512, 512), black);
    EXPECT_EQ(one_planar_pixel(f, 940, 512, 512), white);
    EXPECT_EQ(one_planar_pixel(f, 65535, 512, 512), white);
    // 65535 >> 2 = 16383 as U drives blue far up and green below zero; masked
    // to 10 bits (1023 >> 2 = 255) green would stay positive.
    EXPECT_EQ(one_planar_pixel(f, 512, 65535, 512), (Rgba{130, 0, 255, 255}));
  }
}

TEST(KnownAnswers, P010UsesOnlyHighBytes) {
  std::mt19937 rng(3);
  const int w = 6, h = 4;
  std::vector<uint16_t> y(w * h, 0xEB00), uv(w * ((h + 1) / 2), 0x8000);
  std::vector<uint8_t> first(4 * w * h), second(4 * w * h);
  quorix_p010_to_rgba(reinterpret_cast<const uint8_t *>(y.data()),
                      reinterpret_cast<const uint8_t *>(uv.data()), 0, 0, w, h, first.data(), 0, 0);
  for (int i = 0; i < w * h; ++i) ASSERT_EQ(0, std::memcmp(&first[4 * i], "\xff\xff\xff\xff", 4));
  for (auto &word : y) word = static_cast<uint16_t>((word & 0xFF00) | (rng() & 0xFF));
  for (auto &word : uv) word = static_cast<uint16_t>((word & 0xFF00) | (rng() & 0xFF));
  quorix_p010_to_rgba(reinterpret_cast<const uint8_t *>(y.data()),
                      reinterpret_cast<const uint8_t *>(uv.data()), 0, 0, w, h, second.data(), 0,
                      0);
  EXPECT_EQ(first, second);
}

TEST(KnownAnswers, OddI420FrameUsesLastChromaRowAndColumn) {
  const uint8_t y[9] = {10, 20, 30, 40, 50, 60, 70, 80, 90};
  const uint8_t u[4] = {60, 90, 120, 200}, v[4] = {70, 150, 180, 240};
  uint8_t rgba[36];
  quorix_i420_to_rgba(y, u, v, 0, 0, 0, 3, 3, rgba, 0, 0);
  for (int py = 0; py < 3; ++py)
    for (int px = 0; px < 3; ++px) {
      const int c = (py >> 1) * 2 + (px >> 1);
      Rgba single{};
      quorix_i444_to_rgba(&y[py * 3 + px], &u[c], &v[c], 0, 0, 0, 1, 1, single.data(), 0, 0);
      EXPECT_EQ(0, std::memcmp(&rgba[4 * (py * 3 + px)], single.data(), 4))
          << "pixel " << px << "," << py;
    }
}

// NV12 with an odd width and the default chroma pitch: the last column takes
// the last whole pair of its row; one pixel wide means neutral chroma.
TEST(KnownAnswers, Nv12OddWidthReusesLastWholePair) {
  const uint8_t y[6] = {100, 110, 120, 130, 140, 150};  // 3x2
  const uint8_t uv[3] = {50, 200, 99};  // one row of 3 bytes: pair 0 and a stray byte
  uint8_t rgba[24], single[4];
  quorix_nv12_to_rgba(y, uv, 0, 0, 3, 2, rgba, 0, 0);
  for (int i = 0; i < 6; ++i) {
    quorix_i444_to_rgba(&y[i], &uv[0], &uv[1], 0, 0, 0, 1, 1, single, 0, 0);
    EXPECT_EQ(0, std::memcmp(&rgba[4 * i], single, 4)) << "pixel " << i;
  }
  const uint8_t neutral[2] = {128, 128};
  quorix_nv12_to_rgba(y, uv, 0, -1, 1, 1, rgba, 0, 0);
  quorix_i444_to_rgba(&y[0], &neutral[0], &neutral[1], 0, 0, 0, 1, 1, single, 0, 0);
  EXPECT_EQ(0, std::memcmp(rgba, single, 4));
}

TEST(KnownAnswers, NonPositivePitchIsDefaultAndLargerPitchSkipsBytes) {
  std::mt19937 rng(9);
  const int w = 5, h = 3, cw = 3, ch = 2, pad = 7;
  std::vector<uint8_t> y(w * h), u(cw * ch), v(cw * ch), yp((w + pad) * h, 0xEE),
      up((cw + pad) * ch, 0x11), vp((cw + pad) * ch, 0x77);
  for (auto *plane : {&y, &u, &v})
    for (auto &b : *plane) b = static_cast<uint8_t>(rng());
  for (int r = 0; r < h; ++r) std::memcpy(&yp[r * (w + pad)], &y[r * w], w);
  for (int r = 0; r < ch; ++r) {
    std::memcpy(&up[r * (cw + pad)], &u[r * cw], cw);
    std::memcpy(&vp[r * (cw + pad)], &v[r * cw], cw);
  }
  std::vector<uint8_t> zero(4 * w * h), negative(4 * w * h), padded(4 * w * h);
  quorix_i420_to_rgba(y.data(), u.data(), v.data(), 0, 0, 0, w, h, zero.data(), 1, 1);
  quorix_i420_to_rgba(y.data(), u.data(), v.data(), -5, -5, -5, w, h, negative.data(), 1, 1);
  quorix_i420_to_rgba(yp.data(), up.data(), vp.data(), w + pad, cw + pad, cw + pad, w, h,
                      padded.data(), 1, 1);
  EXPECT_EQ(zero, negative);
  EXPECT_EQ(zero, padded);
}

TEST(KnownAnswers, RejectedCallsWriteNothing) {
  const uint8_t plane[64] = {};
  std::vector<uint8_t> out(64, 0x5A);
  const std::vector<uint8_t> untouched = out;
  quorix_i420_to_rgba(plane, plane, plane, 0, 0, 0, 0, 2, out.data(), 0, 0);
  quorix_i420_to_rgba(plane, plane, plane, 0, 0, 0, 2, 0, out.data(), 0, 0);
  quorix_i420_to_rgba(plane, plane, plane, 0, 0, 0, -2, 2, out.data(), 0, 0);
  quorix_i420_to_rgba(nullptr, plane, plane, 0, 0, 0, 2, 2, out.data(), 0, 0);
  quorix_i444p10_to_rgba(plane, nullptr, plane, 0, 0, 0, 2, 2, out.data(), 0, 0);
  quorix_i422_to_rgba(plane, plane, nullptr, 0, 0, 0, 2, 2, out.data(), 0, 0);
  quorix_nv12_to_rgba(plane, nullptr, 0, 0, 2, 2, out.data(), 0, 0);
  quorix_p010_to_rgba(nullptr, plane, 0, 0, 2, 2, out.data(), 0, 0);
  quorix_i420_to_rgba(plane, plane, plane, 0, 0, 0, 2, 2, nullptr, 0, 0);
  quorix_rgba_to_i420(plane, 0, 0, 2, out.data(), out.data() + 8, out.data() + 16, 0, 0, 0);
  quorix_rgba_to_i420(plane, 0, 2, -1, out.data(), out.data() + 8, out.data() + 16, 0, 0, 0);
  quorix_rgba_to_i420(nullptr, 0, 2, 2, out.data(), out.data() + 8, out.data() + 16, 0, 0, 0);
  quorix_rgba_to_i420(plane, 0, 2, 2, out.data(), nullptr, out.data() + 16, 0, 0, 0);
  EXPECT_EQ(out, untouched);
}

struct Yuv {
  uint8_t y, u, v;
  bool operator==(const Yuv &) const = default;
};

// Converts a w x h frame of RGBA bytes; returns Y of pixel 0 and the first chroma sample.
Yuv to_i420(const std::vector<uint8_t> &rgba, int w, int h, int32_t full, int32_t matrix,
            int32_t bgra = 0) {
  std::vector<uint8_t> y(w * h), u((w + 1) / 2 * ((h + 1) / 2)), v(u.size());
  quorix_rgba_to_i420(rgba.data(), 0, w, h, y.data(), u.data(), v.data(), full, matrix, bgra);
  return {y[0], u[0], v[0]};
}

std::vector<uint8_t> solid(uint8_t r, uint8_t g, uint8_t b, int pixels = 1, uint8_t a = 255) {
  std::vector<uint8_t> out;
  for (int i = 0; i < pixels; ++i) out.insert(out.end(), {r, g, b, a});
  return out;
}

TEST(KnownAnswers, RgbColoursPerStandardAndRange) {
  struct Answer {
    int32_t matrix, full;
    uint8_t r, g, b;
    Yuv want;
  } const answers[] = {
      {0, 0, 255, 255, 255, {235, 128, 128}}, {0, 0, 0, 0, 0, {16, 128, 128}},
      {0, 0, 128, 128, 128, {126, 128, 128}}, {0, 0, 255, 0, 0, {82, 90, 240}},
      {0, 0, 0, 0, 255, {41, 240, 110}},      {0, 1, 255, 0, 0, {77, 85, 255}},
      {0, 1, 0, 0, 255, {29, 255, 107}},      {0, 1, 255, 255, 255, {255, 128, 128}},
      {1, 0, 255, 0, 0, {63, 102, 240}},      {2, 0, 255, 0, 0, {74, 97, 240}},
  };
  for (const Answer &a : answers)
    for (int size : {1, 2, 37})  // the same colour through the scalar and vector rows
      EXPECT_EQ(to_i420(solid(a.r, a.g, a.b, size * size), size, size, a.full, a.matrix), a.want)
          << "matrix " << a.matrix << " full " << a.full << " rgb " << int{a.r} << "," << int{a.g}
          << "," << int{a.b} << " size " << size;
}

TEST(KnownAnswers, BgraOrderAndAlphaIgnored) {
  std::mt19937 rng(5);
  const int w = 67, h = 5;
  std::vector<uint8_t> rgba(4 * w * h), bgra(4 * w * h), other_alpha(4 * w * h);
  for (auto &b : rgba) b = static_cast<uint8_t>(rng());
  for (int i = 0; i < w * h; ++i) {
    bgra[4 * i] = rgba[4 * i + 2], bgra[4 * i + 1] = rgba[4 * i + 1];
    bgra[4 * i + 2] = rgba[4 * i], bgra[4 * i + 3] = rgba[4 * i + 3];
    std::memcpy(&other_alpha[4 * i], &rgba[4 * i], 3);
    other_alpha[4 * i + 3] = static_cast<uint8_t>(~rgba[4 * i + 3]);
  }
  auto planes = [&](const std::vector<uint8_t> &in, int32_t order) {
    std::vector<uint8_t> out(w * h + 2 * 34 * 3);
    quorix_rgba_to_i420(in.data(), 0, w, h, out.data(), out.data() + w * h,
                        out.data() + w * h + 34 * 3, 1, 1, order);
    return out;
  };
  EXPECT_EQ(planes(rgba, 0), planes(bgra, 1));
  EXPECT_EQ(planes(rgba, 0), planes(bgra, -9));
  EXPECT_EQ(planes(rgba, 0), planes(other_alpha, 0));
  EXPECT_EQ(to_i420({0, 0, 255, 17}, 1, 1, 0, 0, 1), (Yuv{82, 90, 240}));
}

// Block averages round half up: red 0,0,1,1 averages to 1 and 0,0,0,1 to 0.
// Green and blue are chosen where red 0 and red 1 give different chroma.
TEST(KnownAnswers, TwoByTwoAverageRoundsHalfUp) {
  uint8_t g = 0, b = 0;
  for (int c = 0; c < 65536; ++c) {
    g = static_cast<uint8_t>(c), b = static_cast<uint8_t>(c >> 8);
    if (to_i420(solid(0, g, b), 1, 1, 0, 0) != to_i420(solid(1, g, b), 1, 1, 0, 0)) break;
  }
  ASSERT_NE(to_i420(solid(0, g, b), 1, 1, 0, 0), to_i420(solid(1, g, b), 1, 1, 0, 0));
  auto block = [&](uint8_t r0, uint8_t r1, uint8_t r2, uint8_t r3) {
    std::vector<uint8_t> px = {r0, g, b, 255, r1, g, b, 255, r2, g, b, 255, r3, g, b, 255};
    Yuv yuv = to_i420(px, 2, 2, 0, 0);
    return std::pair{yuv.u, yuv.v};
  };
  auto single = [&](uint8_t r) {
    Yuv yuv = to_i420(solid(r, g, b), 1, 1, 0, 0);
    return std::pair{yuv.u, yuv.v};
  };
  EXPECT_EQ(block(0, 0, 1, 1), single(1));
  EXPECT_EQ(block(0, 0, 0, 1), single(0));
}

TEST(KnownAnswers, OddRgbaFramesRepeatEdgePixels) {
  std::mt19937 rng(21);
  std::vector<uint8_t> px(4 * 9);
  for (auto &b : px) b = static_cast<uint8_t>(rng());
  std::vector<uint8_t> y(9 + 8, 0xA5), u(4 + 8, 0xA5), v(4 + 8, 0xA5);
  quorix_rgba_to_i420(px.data(), 0, 3, 3, y.data() + 4, u.data() + 4, v.data() + 4, 0, 0, 0);
  auto pixel = [&](int x, int yy) {
    return std::vector<uint8_t>(px.begin() + 4 * (yy * 3 + x), px.begin() + 4 * (yy * 3 + x) + 4);
  };
  const Yuv corner = to_i420(pixel(2, 2), 1, 1, 0, 0);  // chroma (1,1): pixel (2,2) alone
  EXPECT_EQ(u[4 + 3], corner.u);
  EXPECT_EQ(v[4 + 3], corner.v);
  std::vector<uint8_t> column = pixel(2, 0);  // chroma (1,0): pixels (2,0) and (2,1), twice each
  const auto below = pixel(2, 1);
  column.insert(column.end(), below.begin(), below.end());
  const Yuv edge = to_i420(column, 1, 2, 0, 0);
  EXPECT_EQ(u[4 + 1], edge.u);
  EXPECT_EQ(v[4 + 1], edge.v);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(y[i], 0xA5);
    EXPECT_EQ(y[13 + i], 0xA5);
    EXPECT_EQ(u[i], 0xA5);
    EXPECT_EQ(u[8 + i], 0xA5);
  }

  std::vector<uint8_t> one_y(3, 0xA5), one_u(3, 0xA5), one_v(3, 0xA5);
  quorix_rgba_to_i420(px.data(), 0, 1, 1, one_y.data() + 1, one_u.data() + 1, one_v.data() + 1, 0,
                      0, 0);
  const Yuv first = to_i420(pixel(0, 0), 1, 1, 0, 0);
  EXPECT_EQ((Yuv{one_y[1], one_u[1], one_v[1]}), first);
  for (const auto *plane : {&one_y, &one_u, &one_v}) {
    EXPECT_EQ((*plane)[0], 0xA5);
    EXPECT_EQ((*plane)[2], 0xA5);
  }
}

}  // namespace
