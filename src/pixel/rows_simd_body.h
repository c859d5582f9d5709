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
  const reg r = V::srai32_8(V::add32(V::madd(yv, k.r_on_yv), k.bias_r));
  const reg g =
      V::srai32_8(V::add32(V::add32(V::madd(yv, k.g_on_yv), V::madd(yu, k.g_on_yu)), k.bias_g));
  const reg b = V::srai32_8(V::add32(V::madd(yu, k.b_on_yu), k.bias_b));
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
  for (int x = 0; x < count; x += V::kPixels)
    yuv_block<V>(V::load_y8(y + x), V::load_half8(u + x / 2), V::load_half8(v + x / 2), k,
                 rgba + 4 * x);
}

template <class V>
void half16_row(const uint8_t *y, const uint8_t *u, const uint8_t *v, uint8_t *rgba, int count,
                const YuvRowConstants &constants) {
  const YuvRegs<V> k(constants);
  for (int x = 0; x < count; x += V::kPixels)
    yuv_block<V>(V::load_y16(y + 2 * x), V::load_half16(u + x), V::load_half16(v + x), k,
                 rgba + 4 * x);
}

template <class V>
void full8_row(const uint8_t *y, const uint8_t *u, const uint8_t *v, uint8_t *rgba, int count,
               const YuvRowConstants &constants) {
  const YuvRegs<V> k(constants);
  for (int x = 0; x < count; x += V::kPixels)
    yuv_block<V>(V::load_y8(y + x), V::load_y8(u + x), V::load_y8(v + x), k, rgba + 4 * x);
}

template <class V>
void full16_row(const uint8_t *y, const uint8_t *u, const uint8_t *v, uint8_t *rgba, int count,
                const YuvRowConstants &constants) {
  const YuvRegs<V> k(constants);
  for (int x = 0; x < count; x += V::kPixels)
    yuv_block<V>(V::load_y16(y + 2 * x), V::load_y16(u + 2 * x), V::load_y16(v + 2 * x), k,
                 rgba + 4 * x);
}

template <class V>
void nv12_row(const uint8_t *y, const uint8_t *uv, uint8_t *rgba, int count,
              const YuvRowConstants &constants) {
  const YuvRegs<V> k(constants);
  for (int x = 0; x < count; x += V::kPixels) {
    typename V::reg u, v;
    V::load_nv12(uv + x, u, v);
    yuv_block<V>(V::load_y8(y + x), u, v, k, rgba + 4 * x);
  }
}

template <class V>
void p010_row(const uint8_t *y, const uint8_t *uv, uint8_t *rgba, int count,
              const YuvRowConstants &constants) {
  const YuvRegs<V> k(constants);
  for (int x = 0; x < count; x += V::kPixels) {
    typename V::reg u, v;
    V::load_p010_uv(uv + 2 * x, u, v);
    yuv_block<V>(V::load_high_bytes(y + 2 * x), u, v, k, rgba + 4 * x);
  }
}

// RGBA -> Y: words (byte0, byte2) and (byte1, byte3) of each pixel, multiplied
// and added in pairs; 4 registers of pixels make one register of luma bytes.
template <class V>
inline typename V::reg luma_sums(typename V::reg pixels, typename V::reg low_bytes,
                                 typename V::reg on_b0b2, typename V::reg on_b1b3,
                                 typename V::reg bias) {
  const auto b0b2 = V::and_(pixels, low_bytes);
  const auto b1b3 = V::srli16_8(pixels);
  return V::srai32_8(V::add32(V::add32(V::madd(b0b2, on_b0b2), V::madd(b1b3, on_b1b3)), bias));
}

constexpr int kLumaBlockRegs = 4;

template <class V>
void rgba_to_y_row(const uint8_t *rgba, uint8_t *y, int count, const RgbaRowConstants &k) {
  using reg = typename V::reg;
  const reg low_bytes = V::set1_32(0x00FF00FF);
  const reg on_b0b2 = V::set1_32(k.y_on_b0b2), on_b1b3 = V::set1_32(k.y_on_b1b3);
  const reg bias = V::set1_32(k.y_bias);
  constexpr int kRegPixels = V::kPixels / 2;
  for (int x = 0; x < count; x += kLumaBlockRegs * kRegPixels) {
    const uint8_t *p = rgba + 4 * x;
    reg s[kLumaBlockRegs];
    for (int i = 0; i < kLumaBlockRegs; ++i)
      s[i] = luma_sums<V>(V::loadu(p + 4 * kRegPixels * i), low_bytes, on_b0b2, on_b1b3, bias);
    const reg bytes = V::packus16(V::packs32(s[0], s[1]), V::packs32(s[2], s[3]));
    V::storeu(y + x, V::order_dwords(bytes));
  }
}

// RGBA -> U, V: per 128-bit lane, 4 pixels of each row give 2 chroma samples.
// Bytes of horizontal neighbours are paired and summed (unsigned bytes times
// ones), the two rows added, (sum + 2) >> 2, then multiplied and added with
// the gains; a horizontal add joins (byte0, byte1) and (byte2, byte3) halves.
template <class V>
void rgba_to_uv_row(const uint8_t *row0, const uint8_t *row1, uint8_t *u, uint8_t *v, int count,
                    const RgbaRowConstants &k) {
  using reg = typename V::reg;
  const reg neighbours = V::lane_bytes(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
  const reg ones = V::set1_32(0x01010101);
  const reg two = V::set1_32(0x00020002);
  const reg u_gains = V::set_pairs(k.u_on_b0b1, k.u_on_b2b3);
  const reg v_gains = V::set_pairs(k.v_on_b0b1, k.v_on_b2b3);
  const reg bias = V::set1_32(k.uv_bias);
  const reg split = V::lane_bytes(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
  constexpr int kRegPixels = V::kPixels / 2;
  // count chroma samples = 2 * count pixels = 4 registers of each row
  for (int i = 0; i < count; i += V::kPixels) {
    const uint8_t *p0 = row0 + 8 * i, *p1 = row1 + 8 * i;
    reg s[4];
    for (int r = 0; r < 4; ++r) {
      const reg a = V::maddubs(V::shuffle8(V::loadu(p0 + 4 * kRegPixels * r), neighbours), ones);
      const reg b = V::maddubs(V::shuffle8(V::loadu(p1 + 4 * kRegPixels * r), neighbours), ones);
      const reg average = V::srli16_2(V::add16(V::add16(a, b), two));
      s[r] = V::srai32_8(
          V::add32(V::hadd32(V::madd(average, u_gains), V::madd(average, v_gains)), bias));
    }
    const reg bytes = V::packus16(V::packs32(s[0], s[1]), V::packs32(s[2], s[3]));
    V::store_uv(u + i, v + i, V::shuffle8(V::order_dwords(bytes), split));
  }
}

template <class V>
void install_rows(RowFunctions &table) {
  table.half8 = {&half8_row<V>, V::kPixels};
  table.half16 = {&half16_row<V>, V::kPixels};
  table.full8 = {&full8_row<V>, V::kPixels};
  table.full16 = {&full16_row<V>, V::kPixels};
  table.nv12 = {&nv12_row<V>, V::kPixels};
  table.p010 = {&p010_row<V>, V::kPixels};
  table.rgba_to_y = {&rgba_to_y_row<V>, kLumaBlockRegs * V::kPixels / 2};
  table.rgba_to_uv = {&rgba_to_uv_row<V>, V::kPixels};
}

}  // namespace
