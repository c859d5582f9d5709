// Vector rows written once against a small set of operations that each
// instruction-set file supplies (struct V: 16-bit lanes, in-lane byte
// shuffles, loads that widen samples to words, and stores that undo the
// lane order of the unpack/pack steps). Included by rows_<isa>.cpp only,
// after that file's V; everything here has internal linkage so the copies
// compiled for different instruction sets never merge.
//
// YUV -> RGBA per pixel, exactly as the scalar kernel: the words (Y, V) and
// (Y, U) are multiplied and added in pairs into 32-bit sums
//   R = Y*gY + V*gVR + biasR, G = Y*gY - V*gVG - U*gUG + biasG, B = Y*gY + U*gUB + biasB
// then shifted right arithmetically by 8; saturating packs to 16 and then to
// unsigned 8 bits do the clamp (every sum fits 32 bits, also for 14-bit samples).

namespace {

template <class V>
struct YuvRegs {
  typename V::reg r_on_yv, g_on_yv, g_on_yu, b_on_yu, bias_r, bias_g, bias_b, alpha, interleave;
  explicit YuvRegs(const YuvRowConstants &k)
      : r_on_yv(V::set1_32(k.r_on_yv)),
        g_on_yv(V::set1_32(k.g_on_yv)),
        g_on_yu(V::set1_32(k.g_on_yu)),
        b_on_yu(V::set1_32(k.b_on_yu)),
        bias_r(V::set1_32(k.bias_r)),
        bias_g(V::set1_32(k.bias_g)),
        bias_b(V::set1_32(k.bias_b)),
        alpha(V::set1_32(255)),
        // per 16-byte lane: R0-3 G0-3 B0-3 A0-3 -> R0 G0 B0 A0 R1 ...
        interleave(V::lane_bytes(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15)) {}
};

// Four pixels per 128-bit lane from their (Y, V) and (Y, U) word pairs.
template <class V>
inline typename V::reg rgba_from_pairs(typename V::reg yv, typename V::reg yu,
                                       const YuvRegs<V> &k) {
  using reg = typename V::reg;
  const reg r = V::srai32_8(V::madd_acc(k.bias_r, yv, k.r_on_yv));
  const reg g = V::srai32_8(V::madd_acc(V::madd_acc(k.bias_g, yv, k.g_on_yv), yu, k.g_on_yu));
  const reg b = V::srai32_8(V::madd_acc(k.bias_b, yu, k.b_on_yu));
  const reg bytes = V::packus16(V::packs32(r, g), V::packs32(b, k.alpha));
  return V::shuffle8(bytes, k.interleave);
}

// V::kPixels pixels from words of Y, U and V (one chroma word per pixel).
template <class V>
inline void yuv_block(typename V::reg y, typename V::reg u, typename V::reg v, const YuvRegs<V> &k,
                      uint8_t *rgba) {
  V::store_rgba(rgba, rgba_from_pairs<V>(V::unpacklo16(y, v), V::unpacklo16(y, u), k),
                rgba_from_pairs<V>(V::unpackhi16(y, v), V::unpackhi16(y, u), k));
}

template <class V>
void half8_row(const uint8_t *y, const uint8_t *u, const uint8_t *v, uint8_t *rgba, int count,
               const YuvRowConstants &constants) {
  const YuvRegs<V> k(constants);
  for (ptrdiff_t x = 0; x < count; x += V::kPixels)
    yuv_block<V>(V::load_y8(y + x), V::load_half8(u + x / 2), V::load_half8(v + x / 2), k,
                 rgba + 4 * x);
}

template <class V>
void half16_row(const uint8_t *y, const uint8_t *u, const uint8_t *v, uint8_t *rgba, int count,
                const YuvRowConstants &constants) {
  const YuvRegs<V> k(constants);
  for (ptrdiff_t x = 0; x < count; x += V::kPixels)
    yuv_block<V>(V::load_y16(y + 2 * x), V::load_half16(u + x), V::load_half16(v + x), k,
                 rgba + 4 * x);
}

template <class V>
void full8_row(const uint8_t *y, const uint8_t *u, const uint8_t *v, uint8_t *rgba, int count,
               const YuvRowConstants &constants) {
  const YuvRegs<V> k(constants);
  for (ptrdiff_t x = 0; x < count; x += V::kPixels)
    yuv_block<V>(V::load_y8(y + x), V::load_y8(u + x), V::load_y8(v + x), k, rgba + 4 * x);
}

template <class V>
void full16_row(const uint8_t *y, const uint8_t *u, const uint8_t *v, uint8_t *rgba, int count,
                const YuvRowConstants &constants) {
  const YuvRegs<V> k(constants);
  for (ptrdiff_t x = 0; x < count; x += V::kPixels)
    yuv_block<V>(V::load_y16(y + 2 * x), V::load_y16(u + 2 * x), V::load_y16(v + 2 * x), k,
                 rgba + 4 * x);
}

template <class V>
void nv12_row(const uint8_t *y, const uint8_t *uv, uint8_t *rgba, int count,
              const YuvRowConstants &constants) {
  const YuvRegs<V> k(constants);
  for (ptrdiff_t x = 0; x < count; x += V::kPixels) {
    typename V::reg u, v;
    V::load_nv12(uv + x, u, v);
    yuv_block<V>(V::load_y8(y + x), u, v, k, rgba + 4 * x);
  }
}

template <class V>
void p010_row(const uint8_t *y, const uint8_t *uv, uint8_t *rgba, int count,
              const YuvRowConstants &constants) {
  const YuvRegs<V> k(constants);
  for (ptrdiff_t x = 0; x < count; x += V::kPixels) {
    typename V::reg u, v;
    V::load_p010_uv(uv + 2 * x, u, v);
    yuv_block<V>(V::load_high_bytes(y + 2 * x), u, v, k, rgba + 4 * x);
  }
}

// RGBA -> Y: the three gains times the pixel's bytes plus the bias, as one
// 32-bit sum per pixel; 4 registers of pixels make one register of luma bytes.
// With byte dot products each gain is split in two halves below 128 (the
// instruction takes signed byte factors); otherwise words (byte0, byte2)
// and (byte1, byte3) are multiplied and added in pairs.
template <class V>
struct LumaRegs {
  typename V::reg low_bytes, on_b0b2, on_b1b3, dot_low, dot_high, bias;
  explicit LumaRegs(const RgbaRowConstants &k)
      : low_bytes(V::set1_32(0x00FF00FF)),
        on_b0b2(V::set1_32(k.y_on_b0b2)),
        on_b1b3(V::set1_32(k.y_on_b1b3)),
        dot_low(V::set1_32(k.y_dot_low)),
        dot_high(V::set1_32(k.y_dot_high)),
        bias(V::set1_32(k.y_bias)) {}
};

template <class V>
inline typename V::reg luma_sums(typename V::reg pixels, const LumaRegs<V> &k) {
  if constexpr (V::kDotBytes) {
    return V::srai32_8(V::dot_bytes(V::dot_bytes(k.bias, pixels, k.dot_low), pixels, k.dot_high));
  } else {
    const auto b0b2 = V::and_(pixels, k.low_bytes);
    const auto b1b3 = V::srli16_8(pixels);
    return V::srai32_8(V::madd_acc(V::madd_acc(k.bias, b0b2, k.on_b0b2), b1b3, k.on_b1b3));
  }
}

// RGBA -> I420 for a pair of rows: each block loads 4 registers of each row
// once and makes their luma and, per 128-bit lane of 4 pixels in each row,
// 2 chroma samples. Bytes of horizontal neighbours are paired and summed
// (unsigned bytes times ones), the two rows added, (sum + 2) >> 2, then
// multiplied and added with the gains; a horizontal add joins the
// (byte0, byte1) and (byte2, byte3) halves.
template <class V>
inline void store_luma(const typename V::reg (&pixels)[4], const LumaRegs<V> &k, uint8_t *y) {
  const auto bytes =
      V::packus16(V::packs32(luma_sums<V>(pixels[0], k), luma_sums<V>(pixels[1], k)),
                  V::packs32(luma_sums<V>(pixels[2], k), luma_sums<V>(pixels[3], k)));
  V::storeu(y, V::order_dwords(bytes));
}

// store_chroma(i, bytes) gets the chroma of samples i.. as dwords in order:
// dword d holds the bytes (U, U', V, V') of samples i + 2d and i + 2d + 1.
template <class V, typename StoreChroma>
inline void rgba_rows(const uint8_t *row0, const uint8_t *row1, uint8_t *y0, uint8_t *y1, int count,
                      const RgbaRowConstants &k, StoreChroma store_chroma) {
  using reg = typename V::reg;
  const LumaRegs<V> luma(k);
  const reg neighbours = V::lane_bytes(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
  const reg ones = V::set1_32(0x01010101);
  const reg two = V::set1_32(0x00020002);
  const reg u_gains = V::set_pairs(k.u_on_b0b1, k.u_on_b2b3);
  const reg v_gains = V::set_pairs(k.v_on_b0b1, k.v_on_b2b3);
  const reg bias = V::set1_32(k.uv_bias);
  constexpr int kRegPixels = V::kPixels / 2;
  // V::kPixels chroma samples = 2 * V::kPixels pixels = 4 registers of each row
  for (ptrdiff_t i = 0; i < count; i += V::kPixels) {
    reg a[4], b[4];
#pragma GCC unroll 4
    for (int r = 0; r < 4; ++r) {
      a[r] = V::loadu(row0 + 8 * i + 4 * kRegPixels * r);
      b[r] = V::loadu(row1 + 8 * i + 4 * kRegPixels * r);
    }
    store_luma<V>(a, luma, y0 + 2 * i);
    store_luma<V>(b, luma, y1 + 2 * i);
    reg s[4];
#pragma GCC unroll 4
    for (int r = 0; r < 4; ++r) {
      const reg sum = V::add16(V::maddubs(V::shuffle8(a[r], neighbours), ones),
                               V::maddubs(V::shuffle8(b[r], neighbours), ones));
      const reg average = V::srli16_2(V::add16(sum, two));
      s[r] = V::srai32_8(
          V::add32(V::hadd32(V::madd(average, u_gains), V::madd(average, v_gains)), bias));
    }
    store_chroma(i, V::order_dwords(V::packus16(V::packs32(s[0], s[1]), V::packs32(s[2], s[3]))));
  }
}

template <class V>
void rgba_to_i420_rows(const uint8_t *row0, const uint8_t *row1, uint8_t *y0, uint8_t *y1,
                       uint8_t *u, uint8_t *v, int count, const RgbaRowConstants &k) {
  const typename V::reg split = V::lane_bytes(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
  rgba_rows<V>(row0, row1, y0, y1, count, k, [&](ptrdiff_t i, typename V::reg bytes) {
    V::store_uv(u + i, v + i, V::shuffle8(bytes, split));
  });
}

template <class V>
void rgba_to_nv12_rows(const uint8_t *row0, const uint8_t *row1, uint8_t *y0, uint8_t *y1,
                       uint8_t *uv, int count, const RgbaRowConstants &k) {
  const typename V::reg pairs = V::lane_bytes(0, 2, 1, 3, 4, 6, 5, 7, 8, 10, 9, 11, 12, 14, 13, 15);
  rgba_rows<V>(row0, row1, y0, y1, count, k, [&](ptrdiff_t i, typename V::reg bytes) {
    V::storeu(uv + 2 * i, V::shuffle8(bytes, pairs));
  });
}

template <class V>
void install_rows(RowFunctions &table) {
  table.half8 = {&half8_row<V>, V::kPixels};
  table.half16 = {&half16_row<V>, V::kPixels};
  table.full8 = {&full8_row<V>, V::kPixels};
  table.full16 = {&full16_row<V>, V::kPixels};
  table.nv12 = {&nv12_row<V>, V::kPixels};
  table.p010 = {&p010_row<V>, V::kPixels};
  table.rgba_to_i420 = {&rgba_to_i420_rows<V>, V::kPixels};
  table.rgba_to_nv12 = {&rgba_to_nv12_rows<V>, V::kPixels};
}

}  // namespace
