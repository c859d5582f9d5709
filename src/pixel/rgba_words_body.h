// RGBA -> I420 / NV12 rows in 16-bit lanes, exact. Written once against the
// operations of rows_<isa>.cpp's struct V and included there after it, so
// everything has internal linkage. A step takes 4 registers of each row
// (2 * V::kPixels pixels) and makes V::kPixels chroma samples.
//
// Luma: the gains (each below 256, their sum at most 256) times the pixel's
// bytes less 128 make two signed words per pixel that cannot saturate; their
// sum plus 128 * (sum of gains) + 128 + 256 * offset is the luma sum modulo
// 2^16, and it lies below 2^16, so its high byte is Y.
// Chroma: horizontal neighbours' bytes are paired and summed, the two rows
// added, and (sum + 2) >> 2 is a rounding multiply-high by 2^13. The averages
// packed to bytes times the negated chroma gains (within a signed byte:
// the +128 gains become -128) give N = -(dot product) as two words per
// sample, |N| <= 128 * 255; U = ((128 - N) >> 8) + 128, the subtraction
// saturating only where U clamps to 255.

namespace {

template <class V>
struct RgbaWordRegs {
  using reg = typename V::reg;
  reg centre, luma_gains, luma_bias, neighbours, ones, quarter, u_gains, v_gains, round, flip;
  explicit RgbaWordRegs(const RgbaRowConstants &k) {
    const RgbToYuvCoefficients &c = k.c;
    const bool bgra = k.red_byte != 0;
    auto bytes = [](int32_t b0, int32_t b1, int32_t b2) {
      return static_cast<int32_t>((b0 & 0xFF) | ((b1 & 0xFF) << 8) | ((b2 & 0xFF) << 16));
    };
    auto in_order = [&](int32_t r, int32_t g, int32_t b) {
      return bgra ? bytes(b, g, r) : bytes(r, g, b);
    };
    centre = V::set1_8(static_cast<int8_t>(0x80));
    luma_gains = V::set1_32(in_order(c.y_r, c.y_g, c.y_b));
    luma_bias =
        V::set1_16(static_cast<int16_t>(128 * (c.y_r + c.y_g + c.y_b) + 128 + 256 * c.offset));
    neighbours = V::lane_bytes(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
    ones = V::set1_8(1);
    quarter = V::set1_16(1 << 13);
    u_gains = V::set1_32(in_order(-c.u_r, -c.u_g, -c.u_b));
    v_gains = V::set1_32(in_order(-c.v_r, -c.v_g, -c.v_b));
    round = V::set1_16(128);
    flip = V::set1_8(static_cast<int8_t>(0x80));
  }
};

// 4 registers of pixels -> 4 * V::kPixels / 2 luma bytes.
template <class V>
inline void luma_words(const typename V::reg (&pixels)[4], const RgbaWordRegs<V> &k, uint8_t *y) {
  using reg = typename V::reg;
  reg w[4];
#pragma GCC unroll 4
  for (int r = 0; r < 4; ++r) w[r] = V::maddubs(k.luma_gains, V::xor_(pixels[r], k.centre));
  const reg low = V::srli16_8(V::add16(V::hadd16(w[0], w[1]), k.luma_bias));
  const reg high = V::srli16_8(V::add16(V::hadd16(w[2], w[3]), k.luma_bias));
  V::storeu(y, V::order_dwords(V::packus16(low, high)));
}

// Two rows -> V::kPixels (U, V) byte pairs in V's chroma order.
template <class V>
inline typename V::reg chroma_bytes(const typename V::reg (&a)[4], const typename V::reg (&b)[4],
                                    const RgbaWordRegs<V> &k) {
  using reg = typename V::reg;
  reg average[4];
#pragma GCC unroll 4
  for (int r = 0; r < 4; ++r) {
    const reg sum = V::add16(V::maddubs(V::shuffle8(a[r], k.neighbours), k.ones),
                             V::maddubs(V::shuffle8(b[r], k.neighbours), k.ones));
    average[r] = V::mulhrs16(sum, k.quarter);
  }
  reg packed[2];
#pragma GCC unroll 2
  for (int h = 0; h < 2; ++h) {
    const reg bytes = V::packus16(average[2 * h], average[2 * h + 1]);
    const reg sums = V::hadd16(V::maddubs(bytes, k.u_gains), V::maddubs(bytes, k.v_gains));
    packed[h] = V::srai16_8(V::subs16(k.round, sums));
  }
  return V::xor_(V::packs16(packed[0], packed[1]), k.flip);
}

template <class V, typename StoreChroma>
inline void rgba_word_rows(const uint8_t *row0, const uint8_t *row1, uint8_t *y0, uint8_t *y1,
                           int count, const RgbaRowConstants &constants, StoreChroma store_chroma) {
  using reg = typename V::reg;
  const RgbaWordRegs<V> k(constants);
  constexpr int kRegPixels = V::kPixels / 2;
  for (ptrdiff_t i = 0; i < count; i += V::kPixels) {
    // Both rows a little ahead: the loop is long for the bytes it reads, too
    // long for the hardware's prefetch to keep up where the frame is larger
    // than the caches.
    for (int line = 0; line < 8 * V::kPixels; line += 64) {
      __builtin_prefetch(row0 + 8 * i + 1024 + line);
      __builtin_prefetch(row1 + 8 * i + 1024 + line);
    }
    reg a[4], b[4];
#pragma GCC unroll 4
    for (int r = 0; r < 4; ++r) {
      a[r] = V::loadu(row0 + 8 * i + 4 * kRegPixels * r);
      b[r] = V::loadu(row1 + 8 * i + 4 * kRegPixels * r);
    }
    luma_words<V>(a, k, y0 + 2 * i);
    luma_words<V>(b, k, y1 + 2 * i);
    store_chroma(i, chroma_bytes<V>(a, b, k));
  }
}

template <class V>
void rgba_to_i420_words(const uint8_t *row0, const uint8_t *row1, uint8_t *y0, uint8_t *y1,
                        uint8_t *u, uint8_t *v, int count, const RgbaRowConstants &k) {
  rgba_word_rows<V>(row0, row1, y0, y1, count, k, [&](ptrdiff_t i, typename V::reg uv) {
    V::store_chroma_planes(u + i, v + i, uv);
  });
}

template <class V>
void rgba_to_nv12_words(const uint8_t *row0, const uint8_t *row1, uint8_t *y0, uint8_t *y1,
                        uint8_t *uv, int count, const RgbaRowConstants &k) {
  rgba_word_rows<V>(row0, row1, y0, y1, count, k, [&](ptrdiff_t i, typename V::reg pairs) {
    V::store_chroma_pairs(uv + 2 * i, pairs);
  });
}

template <class V>
void install_rgba_word_rows(RowFunctions &table) {
  table.rgba_to_i420 = {&rgba_to_i420_words<V>, V::kPixels};
  table.rgba_to_nv12 = {&rgba_to_nv12_words<V>, V::kPixels};
}

}  // namespace
