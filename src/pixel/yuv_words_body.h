// YUV -> RGBA rows for 8-bit samples (and P010's high bytes) in 16-bit
// lanes, exact as yuv_word_constants.h explains, one instance per
// coefficient set so that terms a set does not need cost nothing. Written
// once against the word operations of rows_<isa>.cpp's struct V and included
// there after it, so everything has internal linkage. A block is V::kWords
// pixels of a row in the order V's loads give and store_blocks expects;
// chroma registers hold V::kWords (U, V) samples in the order whose low and
// high word halves, each word doubled, are the chroma of two consecutive
// blocks.

// Needs pixel/yuv_word_constants.h, included at the top of that file.

namespace {

// The block helpers must fold into the row loops: called, they pass their
// registers through memory.
#define QUORIX_ALWAYS_INLINE inline __attribute__((always_inline))

template <class V, int kSet>
struct WordRegs {
  using reg = typename V::reg;
  static constexpr YuvWordConstants w = kWordConstants<kSet>;
  reg centre = V::set1_16(static_cast<int16_t>(0x8080));
  reg luma_high = V::set1_8(static_cast<int8_t>(w.luma_high));
  reg luma_gain = V::set1_16(w.luma_gain);
  reg half[3] = {V::set1_16(static_cast<int16_t>(w.half_gains[0])),
                 V::set1_16(static_cast<int16_t>(w.half_gains[1])),
                 V::set1_16(static_cast<int16_t>(w.half_gains[2]))};
  reg parity[3] = {V::set1_16(static_cast<int16_t>(w.parity_gains[0])),
                   V::set1_16(static_cast<int16_t>(w.parity_gains[1])),
                   V::set1_16(static_cast<int16_t>(w.parity_gains[2]))};
  reg parity_bias[3] = {V::set1_16(w.parity_bias[0]), V::set1_16(w.parity_bias[1]),
                        V::set1_16(w.parity_bias[2])};
  reg half_bias[3] = {V::set1_16(static_cast<int16_t>(w.parity_bias[0] >> 1)),
                      V::set1_16(static_cast<int16_t>(w.parity_bias[1] >> 1)),
                      V::set1_16(static_cast<int16_t>(w.parity_bias[2] >> 1))};
  reg single_gain[3] = {V::set1_16(static_cast<int16_t>(w.single_gain[0])),
                        V::set1_16(static_cast<int16_t>(w.single_gain[1])),
                        V::set1_16(static_cast<int16_t>(w.single_gain[2]))};
  reg single_bias[3] = {V::set1_16(w.single_bias[0]), V::set1_16(w.single_bias[1]),
                        V::set1_16(w.single_bias[2])};
  reg high_bytes = V::set1_16(static_cast<int16_t>(0xFF00));
  reg twice = V::set1_16(2);  // byte gains (2, 0): 2 * Uc
  reg outer_bias = V::set1_16(w.blue_outer_bias);
  reg alpha = V::set1_8(-1);  // bytes
  reg alpha_words = V::set1_16(255);
};

// Per-sample chroma terms of V::kWords (U, V) byte pairs: floor(D / 2) -
// shift for R, G and (narrow) B; for wide blue the inner term and 2 * Uc - K / 128.
template <class V>
struct ChromaWords {
  typename V::reg r, g, b, b_outer;
};

// floor((p * Xc + bias) / 2) of channel kCh.
template <class V, int kSet, int kCh>
QUORIX_ALWAYS_INLINE typename V::reg parity_term(typename V::reg uvc, const WordRegs<V, kSet> &k) {
  constexpr int kind = kWordConstants<kSet>.parity_kind[kCh];
  if constexpr (kind == 0)
    return k.half_bias[kCh];
  else if constexpr (kind == 1)  // floor(Uc / 2): Uc is the low byte
    return V::add16(V::srai16_9(V::slli16_8(uvc)), k.half_bias[kCh]);
  else if constexpr (kind == 2)  // floor(Vc / 2), the low byte below a half
    return V::add16(V::srai16_9(uvc), k.half_bias[kCh]);
  else
    return V::srai16_1(V::add16(V::maddubs(k.parity[kCh], uvc), k.parity_bias[kCh]));
}

// The term of R (kCh 0, gain on V) or B (kCh 2, gain on U) from the raw
// (U, V) bytes and the centred ones.
template <class V, int kSet, int kCh>
QUORIX_ALWAYS_INLINE typename V::reg single_gain_term(typename V::reg uv_bytes, typename V::reg uvc,
                                                      const WordRegs<V, kSet> &k) {
  if constexpr (kWordConstants<kSet>.single_odd[kCh]) {
    const typename V::reg high = kCh == 0 ? V::and_(uv_bytes, k.high_bytes)  // 256 * V
                                          : V::slli16_8(uv_bytes);           // 256 * U
    return V::add16(V::mulhi_u16(high, k.single_gain[kCh]), k.single_bias[kCh]);
  } else {
    return V::add16(V::maddubs(k.half[kCh], uvc), parity_term<V, kSet, kCh>(uvc, k));
  }
}

template <class V, int kSet>
QUORIX_ALWAYS_INLINE ChromaWords<V> chroma_words(typename V::reg uv_bytes,
                                                 const WordRegs<V, kSet> &k) {
  const typename V::reg uvc = V::xor_(uv_bytes, k.centre);  // signed (Uc, Vc)
  ChromaWords<V> t;
  t.r = single_gain_term<V, kSet, 0>(uv_bytes, uvc, k);
  t.g = V::sub16(parity_term<V, kSet, 1>(uvc, k), V::maddubs(k.half[1], uvc));
  t.b = single_gain_term<V, kSet, 2>(uv_bytes, uvc, k);
  if constexpr (kWordConstants<kSet>.blue == YuvWordConstants::kWide)
    t.b_outer = V::add16(V::maddubs(k.twice, uvc), k.outer_bias);
  else
    t.b_outer = t.b;
  return t;
}

// R, G and B words of one block from its luma words (high byte luma_high)
// and chroma terms already one per pixel.
template <class V>
struct Channels {
  typename V::reg r, g, b;
};

template <class V, int kSet>
QUORIX_ALWAYS_INLINE Channels<V> channels(typename V::reg y, typename V::reg cr, typename V::reg cg,
                                          typename V::reg cb, typename V::reg cb_outer,
                                          const WordRegs<V, kSet> &k) {
  const typename V::reg ys = V::mullo16(y, k.luma_gain);
  Channels<V> c;
  c.r = V::srai16_7(V::adds16(ys, cr));
  c.g = V::srai16_7(V::adds16(ys, cg));
  if constexpr (kWordConstants<kSet>.blue == YuvWordConstants::kWide)
    c.b = V::add16(V::srli16_7(V::add16(ys, cb)), cb_outer);
  else if constexpr (kWordConstants<kSet>.blue == YuvWordConstants::kQuarter)
    c.b = V::srai16_6(V::adds16(V::srai16_1(ys), cb));
  else
    c.b = V::srai16_7(V::adds16(ys, cb));
  return c;
}

// Two blocks of channel words -> 8 * V::kWords RGBA bytes; with a lead only
// the first lead pixels (fewer than a store holds).
template <class V>
QUORIX_ALWAYS_INLINE void store_blocks(uint8_t *out, const Channels<V> &first,
                                       const Channels<V> &second, typename V::reg alpha, int lead) {
  using reg = typename V::reg;
  const reg r = V::packus16(first.r, second.r), g = V::packus16(first.g, second.g);
  const reg b = V::packus16(first.b, second.b);
  const reg rg_low = V::unpacklo8(r, g), ba_low = V::unpacklo8(b, alpha);
  constexpr int kBytes = 2 * V::kWords;  // one register of pixels
  if (lead != 0) {
    V::store_lead(out, V::unpacklo16(rg_low, ba_low), lead);
    return;
  }
  const reg rg_high = V::unpackhi8(r, g), ba_high = V::unpackhi8(b, alpha);
  V::storeu(out, V::unpacklo16(rg_low, ba_low));
  V::storeu(out + kBytes, V::unpackhi16(rg_low, ba_low));
  V::storeu(out + 2 * kBytes, V::unpacklo16(rg_high, ba_high));
  V::storeu(out + 3 * kBytes, V::unpackhi16(rg_high, ba_high));
}

// One block of channel words -> 4 * V::kWords RGBA bytes.
template <class V>
QUORIX_ALWAYS_INLINE void store_block(uint8_t *out, const Channels<V> &c,
                                      typename V::reg alpha_words) {
  using reg = typename V::reg;
  const reg rb = V::packus16(c.r, c.b), ga = V::packus16(c.g, alpha_words);
  const reg rg = V::unpacklo8(rb, ga), ba = V::unpackhi8(rb, ga);
  V::storeu(out, V::unpacklo16(rg, ba));
  V::storeu(out + 2 * V::kWords, V::unpackhi16(rg, ba));
}

// The chroma of block kHalf (0 or 1) of a chroma register, one per pixel.
template <class V, int kHalf>
QUORIX_ALWAYS_INLINE typename V::reg doubled(typename V::reg terms) {
  return kHalf ? V::dup_hi16(terms) : V::dup_lo16(terms);
}

// 2 * V::kWords pixels of one row (rows = 1) or two rows sharing the chroma
// (rows = 2, 4:2:0) from one chroma register; with a lead only the first
// lead pixels of each row are written.
template <class V, int kSet, int kRows>
QUORIX_ALWAYS_INLINE void two_blocks(typename V::reg uv_bytes, const typename V::reg (&y)[kRows][2],
                                     const WordRegs<V, kSet> &k, uint8_t *const (&out)[kRows],
                                     int lead) {
  constexpr bool kWide = kWordConstants<kSet>.blue == YuvWordConstants::kWide;
  const ChromaWords<V> t = chroma_words<V>(uv_bytes, k);
  const ChromaWords<V> c0 = {doubled<V, 0>(t.r), doubled<V, 0>(t.g), doubled<V, 0>(t.b),
                             kWide ? doubled<V, 0>(t.b_outer) : t.b};
  const ChromaWords<V> c1 = {doubled<V, 1>(t.r), doubled<V, 1>(t.g), doubled<V, 1>(t.b),
                             kWide ? doubled<V, 1>(t.b_outer) : t.b};
#pragma GCC unroll 2
  for (int row = 0; row < kRows; ++row)
    store_blocks<V>(out[row], channels<V>(y[row][0], c0.r, c0.g, c0.b, c0.b_outer, k),
                    channels<V>(y[row][1], c1.r, c1.g, c1.b, c1.b_outer, k), k.alpha, lead);
}

// Stores that straddle cache lines cost more than the arithmetic, so where
// V::kStoreAlign asks for it the steps are shifted to align the first row's
// stores: the first step writes only a lead of up to V::kStoreAlign / 4 - 1
// pixels (even, so steps start on a chroma pair), and the last one ends at
// count, rewriting a few pixels with the same values. step(x, lead) converts
// kStep pixels from x.
template <class V, int kStep, typename Step>
QUORIX_ALWAYS_INLINE void aligned_steps(const uint8_t *out0, int count, Step step) {
  int lead = 0;
  if constexpr (V::kStoreAlign > 0) {
    const unsigned misalignment =
        static_cast<unsigned>(reinterpret_cast<uintptr_t>(out0) % V::kStoreAlign);
    if (misalignment % 8 == 0 && count >= 2 * kStep)
      lead = static_cast<int>((V::kStoreAlign - misalignment) % V::kStoreAlign / 4);
  }
  for (ptrdiff_t x = 0;;) {
    step(x, lead);
    if (x + kStep >= count) break;
    x = lead != 0 ? lead : std::min<ptrdiff_t>(x + kStep, count - kStep);
    lead = 0;
  }
}

template <class V, int kSet>
void i420_pairs(const uint8_t *y0, const uint8_t *y1, const uint8_t *u, const uint8_t *v,
                uint8_t *out0, uint8_t *out1, int count) {
  const WordRegs<V, kSet> k;
  aligned_steps<V, 2 * V::kWords>(out0, count, [&](ptrdiff_t x, int lead) {
    typename V::reg y[2][2];
    V::load_luma2(y0 + x, k.luma_high, y[0]);
    V::load_luma2(y1 + x, k.luma_high, y[1]);
    uint8_t *const out[2] = {out0 + 4 * x, out1 + 4 * x};
    two_blocks<V>(V::load_uv_planar(u + x / 2, v + x / 2), y, k, out, lead);
  });
}

template <class V, int kSet>
void nv12_pairs(const uint8_t *y0, const uint8_t *y1, const uint8_t *uv, uint8_t *out0,
                uint8_t *out1, int count) {
  const WordRegs<V, kSet> k;
  aligned_steps<V, 2 * V::kWords>(out0, count, [&](ptrdiff_t x, int lead) {
    typename V::reg y[2][2];
    V::load_luma2(y0 + x, k.luma_high, y[0]);
    V::load_luma2(y1 + x, k.luma_high, y[1]);
    uint8_t *const out[2] = {out0 + 4 * x, out1 + 4 * x};
    two_blocks<V>(V::load_uv_nv12(uv + x), y, k, out, lead);
  });
}

template <class V, int kSet>
void p010_pairs(const uint8_t *y0, const uint8_t *y1, const uint8_t *uv, uint8_t *out0,
                uint8_t *out1, int count) {
  const WordRegs<V, kSet> k;
  aligned_steps<V, 2 * V::kWords>(out0, count, [&](ptrdiff_t x, int lead) {
    typename V::reg y[2][2];
    V::load_luma2_p010(y0 + 2 * x, k.luma_high, y[0]);
    V::load_luma2_p010(y1 + 2 * x, k.luma_high, y[1]);
    uint8_t *const out[2] = {out0 + 4 * x, out1 + 4 * x};
    two_blocks<V>(V::load_uv_p010(uv + 2 * x), y, k, out, lead);
  });
}

template <class V, int kSet>
void i422_row(const uint8_t *y, const uint8_t *u, const uint8_t *v, uint8_t *out, int count) {
  const WordRegs<V, kSet> k;
  aligned_steps<V, 2 * V::kWords>(out, count, [&](ptrdiff_t x, int lead) {
    typename V::reg luma[1][2];
    V::load_luma2(y + x, k.luma_high, luma[0]);
    uint8_t *const rows[1] = {out + 4 * x};
    two_blocks<V>(V::load_uv_planar(u + x / 2, v + x / 2), luma, k, rows, lead);
  });
}

// 4:4:4 goes one block at a time: with a chroma term per pixel its loop is
// busy enough without a second block (two measured slower). Its three planes
// are prefetched 1 KiB ahead, which the hardware prefetch alone fell a few
// per cent behind.
template <class V, int kSet>
void i444_row(const uint8_t *y, const uint8_t *u, const uint8_t *v, uint8_t *out, int count) {
  constexpr ptrdiff_t kPrefetchAhead = 1024;
  const WordRegs<V, kSet> k;
  for (ptrdiff_t x = 0; x < count; x += V::kWords) {
    __builtin_prefetch(y + x + kPrefetchAhead);
    __builtin_prefetch(u + x + kPrefetchAhead);
    __builtin_prefetch(v + x + kPrefetchAhead);
    const ChromaWords<V> t = chroma_words<V>(V::load_uv_444(u + x, v + x), k);
    store_block<V>(out + 4 * x,
                   channels<V>(V::load_luma1(y + x, k.luma_high), t.r, t.g, t.b, t.b_outer, k),
                   k.alpha_words);
  }
}

// Entry points: the instance of the call's coefficient set.
#define QUORIX_WORD_ROW(name, kernel, params, args) \
  template <class V>                                \
  void name params {                                \
    switch (constants.set) {                        \
      case 0:                                       \
        return kernel<V, 0> args;                   \
      case 1:                                       \
        return kernel<V, 1> args;                   \
      case 2:                                       \
        return kernel<V, 2> args;                   \
      case 3:                                       \
        return kernel<V, 3> args;                   \
      case 4:                                       \
        return kernel<V, 4> args;                   \
      default:                                      \
        return kernel<V, 5> args;                   \
    }                                               \
  }

QUORIX_WORD_ROW(i420_row_pair_words, i420_pairs,
                (const uint8_t *y0, const uint8_t *y1, const uint8_t *u, const uint8_t *v,
                 uint8_t *out0, uint8_t *out1, int count, const YuvRowConstants &constants),
                (y0, y1, u, v, out0, out1, count))
QUORIX_WORD_ROW(nv12_row_pair_words, nv12_pairs,
                (const uint8_t *y0, const uint8_t *y1, const uint8_t *uv, uint8_t *out0,
                 uint8_t *out1, int count, const YuvRowConstants &constants),
                (y0, y1, uv, out0, out1, count))
QUORIX_WORD_ROW(p010_row_pair_words, p010_pairs,
                (const uint8_t *y0, const uint8_t *y1, const uint8_t *uv, uint8_t *out0,
                 uint8_t *out1, int count, const YuvRowConstants &constants),
                (y0, y1, uv, out0, out1, count))
QUORIX_WORD_ROW(i422_row_words, i422_row,
                (const uint8_t *y, const uint8_t *u, const uint8_t *v, uint8_t *out, int count,
                 const YuvRowConstants &constants),
                (y, u, v, out, count))
QUORIX_WORD_ROW(i444_row_words, i444_row,
                (const uint8_t *y, const uint8_t *u, const uint8_t *v, uint8_t *out, int count,
                 const YuvRowConstants &constants),
                (y, u, v, out, count))

#undef QUORIX_WORD_ROW
#undef QUORIX_ALWAYS_INLINE

// 8-bit 4:2:0, 4:2:2 and 4:4:4 layouts, NV12 and P010 take the word rows.
template <class V>
void install_word_rows(RowFunctions &table) {
  table.half8 = {&i422_row_words<V>, 2 * V::kWords};
  table.full8 = {&i444_row_words<V>, V::kWords};
  table.half8_pair = {&i420_row_pair_words<V>, 2 * V::kWords};
  table.nv12_pair = {&nv12_row_pair_words<V>, 2 * V::kWords};
  table.p010_pair = {&p010_row_pair_words<V>, 2 * V::kWords};
}

}  // namespace
