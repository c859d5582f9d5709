// AVX-512 VBMI/VNNI YUV -> RGBA rows for 8-bit samples and P010's high bytes.
// GCC 12's AVX-512 headers build set1/broadcast from a deliberately
// undefined register and then warn about it (a known false positive).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <array>
#include <cstdint>
#include <type_traits>

#include "pixel/avx512_rows.h"
#include "pixel/avx512_tables.h"

namespace quorix::pixel::avx512 {
namespace {

// YUV -> RGBA for 8-bit samples (and P010's high bytes) with byte permutes.
// One two-source permute builds the (Y, V) or (Y, U) word pairs of 16 pixels
// straight from the loaded bytes. The sums stay within 24 bits, so bits 8-23
// of each are the exact value of the shift by 8 as a 16-bit word: permutes
// take those words, a saturating pack clamps them to bytes and a last
// permute puts R, G, B, A in pixel order.
enum class Source { kHalf8, kFull8, kNv12, kP010 };

// Word pairs of pixels 16 * group .. + 15: byte 4i is the luma byte of pixel
// p, byte 4i + 2 the chroma byte (second source) of the chroma sample of p.
constexpr std::array<uint8_t, 64> pair_index(Source source, int group, bool v) {
  std::array<uint8_t, 64> index{};
  for (int i = 0; i < 16; ++i) {
    const int p = 16 * group + i;
    const int luma = source == Source::kP010 ? 2 * p + 1 : p;
    int chroma = 0;
    switch (source) {
      case Source::kHalf8:
        chroma = (v ? 16 : 0) + (p >> 1);
        break;  // U bytes, then V bytes
      case Source::kFull8:
        chroma = p;
        break;
      case Source::kNv12:
        chroma = 2 * (p >> 1) + (v ? 1 : 0);
        break;
      case Source::kP010:
        chroma = 4 * (p >> 1) + (v ? 3 : 1);
        break;
    }
    index[4 * i] = static_cast<uint8_t>(luma);
    index[4 * i + 2] = static_cast<uint8_t>(64 + chroma);
  }
  return index;
}

// Words 0-15: bits 8-23 of the first source's dwords; words 16-31: the second's.
constexpr std::array<uint8_t, 64> shifted_words() {
  std::array<uint8_t, 64> index{};
  for (int j = 0; j < 32; ++j) {
    const int base = (j < 16 ? 0 : 64) + 4 * (j % 16);
    index[2 * j] = static_cast<uint8_t>(base + 1);
    index[2 * j + 1] = static_cast<uint8_t>(base + 2);
  }
  return index;
}

// After the pack, 128-bit lanes hold R0-7 B0-7 | R8-15 B8-15 | G0-7 A | G8-15 A.
constexpr std::array<uint8_t, 64> rgba_order() {
  std::array<uint8_t, 64> index{};
  for (int i = 0; i < 16; ++i) {
    const int half = i < 8 ? 0 : 16, at = i % 8;
    index[4 * i] = static_cast<uint8_t>(half + at);
    index[4 * i + 1] = static_cast<uint8_t>(32 + half + at);
    index[4 * i + 2] = static_cast<uint8_t>(half + 8 + at);
    index[4 * i + 3] = static_cast<uint8_t>(32 + half + 8 + at);
  }
  return index;
}

constexpr auto kShiftedWords = shifted_words();
constexpr auto kRgbaOrder = rgba_order();
constexpr __mmask64 kLowBytesOfWords = 0x5555555555555555ull;

template <Source S>
struct PairTables {
  static constexpr std::array<uint8_t, 64> kIndex[4] = {
      pair_index(S, 0, true), pair_index(S, 0, false), pair_index(S, 1, true),
      pair_index(S, 1, false)};
};

struct Yuv512 {
  __m512i r_on_yv, g_on_yv, g_on_yu, b_on_yu, bias_r, bias_g, bias_b, alpha, words, order;
  explicit Yuv512(const YuvRowConstants &k)
      : r_on_yv(_mm512_set1_epi32(k.r_on_yv)),
        g_on_yv(_mm512_set1_epi32(k.g_on_yv)),
        g_on_yu(_mm512_set1_epi32(k.g_on_yu)),
        b_on_yu(_mm512_set1_epi32(k.b_on_yu)),
        bias_r(_mm512_set1_epi32(k.bias_r)),
        bias_g(_mm512_set1_epi32(k.bias_g)),
        bias_b(_mm512_set1_epi32(k.bias_b)),
        alpha(_mm512_set1_epi32(0xFF00)),  // bits 8-23 read as the word 255
        words(load_table(kShiftedWords)),
        order(load_table(kRgbaOrder)) {}
};

// lead_bytes 0 stores all 64 bytes, otherwise only the first lead_bytes.
inline void store_pixels(uint8_t *rgba, __m512i pixels, unsigned lead_bytes) {
  if (lead_bytes == 0)
    _mm512_storeu_si512(rgba, pixels);
  else
    _mm512_mask_storeu_epi8(rgba, (__mmask64{1} << lead_bytes) - 1, pixels);
}

// Stores that straddle cache lines cost more than the arithmetic here, so the
// blocks are shifted to make the (first) row's stores 64-byte aligned: a lead
// of up to 15 pixels (even, so blocks still start on a chroma pair) is written
// from the block at 0 under a mask, and the last block is moved back to end
// at count, rewriting a few pixels with the same values.
template <typename ConvertBlock>
void aligned_blocks(uint8_t *out0, int count, ConvertBlock convert_block) {
  const unsigned misalignment = static_cast<unsigned>(reinterpret_cast<uintptr_t>(out0) & 63);
  const unsigned lead = misalignment % 8 == 0 && count >= 64 ? (64 - misalignment) % 64 / 4 : 0;
  ptrdiff_t x = 0;
  if (lead != 0) {
    convert_block(0, 4 * lead);
    x = lead;
  }
  for (; x + 32 <= count; x += 32) convert_block(x, 0u);
  if (x < count) convert_block(count - 32, 0u);
}

inline void rgba_from_pairs_vbmi(__m512i yv, __m512i yu, const Yuv512 &k, uint8_t *rgba,
                                 unsigned lead_bytes) {
  const __m512i r = _mm512_dpwssd_epi32(k.bias_r, yv, k.r_on_yv);
  const __m512i g =
      _mm512_dpwssd_epi32(_mm512_dpwssd_epi32(k.bias_g, yv, k.g_on_yv), yu, k.g_on_yu);
  const __m512i b = _mm512_dpwssd_epi32(k.bias_b, yu, k.b_on_yu);
  const __m512i rg = _mm512_permutex2var_epi8(r, k.words, g);
  const __m512i ba = _mm512_permutex2var_epi8(b, k.words, k.alpha);
  store_pixels(rgba, _mm512_permutexvar_epi8(k.order, _mm512_packus_epi16(rg, ba)), lead_bytes);
}

// 32 pixels: luma bytes in y (first source), chroma bytes in u and v; with
// lead_bytes (below 64) only that many bytes are written.
template <Source S>
inline void yuv_block_vbmi(__m512i y, __m512i u, __m512i v, const Yuv512 &k,
                           const __m512i (&index)[4], uint8_t *rgba, unsigned lead_bytes) {
#pragma GCC unroll 2
  for (int group = 0; group < 2; ++group) {
    if (group == 1 && lead_bytes != 0) break;
    const __m512i yv = _mm512_maskz_permutex2var_epi8(kLowBytesOfWords, y, index[2 * group], v);
    const __m512i yu = _mm512_maskz_permutex2var_epi8(kLowBytesOfWords, y, index[2 * group + 1], u);
    rgba_from_pairs_vbmi(yv, yu, k, rgba + 64 * group, lead_bytes);
  }
}

template <Source S>
struct IndexRegs {
  __m512i index[4];
  IndexRegs() {
    for (int i = 0; i < 4; ++i) index[i] = load_table(PairTables<S>::kIndex[i]);
  }
};

__m512i load_bytes(const uint8_t *p, int count) {
  return count == 64
             ? _mm512_loadu_si512(p)
             : _mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)));
}

}  // namespace

void i422_row(const uint8_t *y, const uint8_t *u, const uint8_t *v, uint8_t *rgba, int count,
              const YuvRowConstants &constants) {
  const Yuv512 k(constants);
  const IndexRegs<Source::kHalf8> t;
  aligned_blocks(rgba, count, [&](ptrdiff_t x, unsigned lead_bytes) {
    const __m256i chroma = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(u + x / 2))),
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(v + x / 2)), 1);
    const __m512i c = _mm512_castsi256_si512(chroma);
    yuv_block_vbmi<Source::kHalf8>(load_bytes(y + x, 32), c, c, k, t.index, rgba + 4 * x,
                                   lead_bytes);
  });
}

void i444_row(const uint8_t *y, const uint8_t *u, const uint8_t *v, uint8_t *rgba, int count,
              const YuvRowConstants &constants) {
  const Yuv512 k(constants);
  const IndexRegs<Source::kFull8> t;
  aligned_blocks(rgba, count, [&](ptrdiff_t x, unsigned lead_bytes) {
    yuv_block_vbmi<Source::kFull8>(load_bytes(y + x, 32), load_bytes(u + x, 32),
                                   load_bytes(v + x, 32), k, t.index, rgba + 4 * x, lead_bytes);
  });
}

namespace {

// 4:2:0 in pairs of rows: the chroma terms of a (U, V) sample, bias
// included, are computed once for the four pixels that share it, the luma
// term Y * gain once per pixel; each channel is their sum.
constexpr std::array<uint8_t, 64> chroma_words_index(Source source, int group) {
  std::array<uint8_t, 64> index{};
  for (int i = 0; i < 16; ++i) {
    const int p = 16 * group + i, c = p >> 1;
    int u = 0, v = 0;
    switch (source) {
      case Source::kHalf8:
        u = c, v = 16 + c;
        break;
      case Source::kNv12:
        u = 2 * c, v = 2 * c + 1;
        break;
      case Source::kP010:
        u = 4 * c + 1, v = 4 * c + 3;
        break;
      case Source::kFull8:
        break;
    }
    index[4 * i] = static_cast<uint8_t>(u);
    index[4 * i + 2] = static_cast<uint8_t>(v);
  }
  return index;
}

constexpr std::array<uint8_t, 64> luma_dwords_index(Source source, int group) {
  std::array<uint8_t, 64> index{};
  for (int i = 0; i < 16; ++i) {
    const int p = 16 * group + i;
    index[4 * i] = static_cast<uint8_t>(source == Source::kP010 ? 2 * p + 1 : p);
  }
  return index;
}

constexpr __mmask64 kFirstByteOfDwords = 0x1111111111111111ull;

template <Source S>
struct RowPairTables {
  static constexpr std::array<uint8_t, 64> kIndex[4] = {
      chroma_words_index(S, 0), chroma_words_index(S, 1), luma_dwords_index(S, 0),
      luma_dwords_index(S, 1)};
};

struct YuvPair512 {
  __m512i y_gain, r_on_uv, g_on_uv, b_on_uv, bias_r, bias_g, bias_b, alpha, words, order;
  __m512i index[4];  // chroma words of groups 0 and 1, luma dwords of groups 0 and 1
  template <Source S>
  YuvPair512(const YuvRowConstants &k, std::integral_constant<Source, S>)
      : y_gain(_mm512_set1_epi32(k.c.y_gain)),
        r_on_uv(_mm512_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(k.c.v_to_r) << 16))),
        g_on_uv(_mm512_set1_epi32(static_cast<int32_t>(
            static_cast<uint32_t>(static_cast<uint16_t>(-k.c.u_to_g)) |
            (static_cast<uint32_t>(static_cast<uint16_t>(-k.c.v_to_g)) << 16)))),
        b_on_uv(_mm512_set1_epi32(k.c.u_to_b)),
        bias_r(_mm512_set1_epi32(k.bias_r)),
        bias_g(_mm512_set1_epi32(k.bias_g)),
        bias_b(_mm512_set1_epi32(k.bias_b)),
        alpha(_mm512_set1_epi32(0xFF00)),
        words(load_table(kShiftedWords)),
        order(load_table(kRgbaOrder)) {
    for (int i = 0; i < 4; ++i) index[i] = load_table(RowPairTables<S>::kIndex[i]);
  }
};

inline void store_rgba_sums(__m512i r, __m512i g, __m512i b, const YuvPair512 &k, uint8_t *rgba,
                            unsigned lead_bytes) {
  const __m512i rg = _mm512_permutex2var_epi8(r, k.words, g);
  const __m512i ba = _mm512_permutex2var_epi8(b, k.words, k.alpha);
  store_pixels(rgba, _mm512_permutexvar_epi8(k.order, _mm512_packus_epi16(rg, ba)), lead_bytes);
}

// 32 pixels of two rows: luma bytes in y0 and y1, the chroma in c. With
// lead_bytes (below 64) only that many bytes of each row are written.
inline void yuv_row_pair_block(__m512i y0, __m512i y1, __m512i c, const YuvPair512 &k,
                               uint8_t *out0, uint8_t *out1, unsigned lead_bytes = 0) {
#pragma GCC unroll 2
  for (int group = 0; group < 2; ++group) {
    if (group == 1 && lead_bytes != 0) break;
    const __m512i uv = _mm512_maskz_permutexvar_epi8(kLowBytesOfWords, k.index[group], c);
    const __m512i cr = _mm512_dpwssd_epi32(k.bias_r, uv, k.r_on_uv);
    const __m512i cg = _mm512_dpwssd_epi32(k.bias_g, uv, k.g_on_uv);
    const __m512i cb = _mm512_dpwssd_epi32(k.bias_b, uv, k.b_on_uv);
    const __m512i l0 = _mm512_madd_epi16(
        _mm512_maskz_permutexvar_epi8(kFirstByteOfDwords, k.index[2 + group], y0), k.y_gain);
    store_rgba_sums(_mm512_add_epi32(l0, cr), _mm512_add_epi32(l0, cg), _mm512_add_epi32(l0, cb), k,
                    out0 + 64 * group, lead_bytes);
    const __m512i l1 = _mm512_madd_epi16(
        _mm512_maskz_permutexvar_epi8(kFirstByteOfDwords, k.index[2 + group], y1), k.y_gain);
    store_rgba_sums(_mm512_add_epi32(l1, cr), _mm512_add_epi32(l1, cg), _mm512_add_epi32(l1, cb), k,
                    out1 + 64 * group, lead_bytes);
  }
}

}  // namespace

void i420_row_pair(const uint8_t *y0, const uint8_t *y1, const uint8_t *u, const uint8_t *v,
                   uint8_t *out0, uint8_t *out1, int count, const YuvRowConstants &constants) {
  const YuvPair512 k(constants, std::integral_constant<Source, Source::kHalf8>{});
  aligned_blocks(out0, count, [&](ptrdiff_t x, unsigned lead_bytes) {
    const __m256i chroma = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(u + x / 2))),
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(v + x / 2)), 1);
    yuv_row_pair_block(load_bytes(y0 + x, 32), load_bytes(y1 + x, 32),
                       _mm512_castsi256_si512(chroma), k, out0 + 4 * x, out1 + 4 * x, lead_bytes);
  });
}

void nv12_row_pair(const uint8_t *y0, const uint8_t *y1, const uint8_t *uv, uint8_t *out0,
                   uint8_t *out1, int count, const YuvRowConstants &constants) {
  const YuvPair512 k(constants, std::integral_constant<Source, Source::kNv12>{});
  aligned_blocks(out0, count, [&](ptrdiff_t x, unsigned lead_bytes) {
    yuv_row_pair_block(load_bytes(y0 + x, 32), load_bytes(y1 + x, 32), load_bytes(uv + x, 32), k,
                       out0 + 4 * x, out1 + 4 * x, lead_bytes);
  });
}

void p010_row_pair(const uint8_t *y0, const uint8_t *y1, const uint8_t *uv, uint8_t *out0,
                   uint8_t *out1, int count, const YuvRowConstants &constants) {
  const YuvPair512 k(constants, std::integral_constant<Source, Source::kP010>{});
  aligned_blocks(out0, count, [&](ptrdiff_t x, unsigned lead_bytes) {
    yuv_row_pair_block(load_bytes(y0 + 2 * x, 64), load_bytes(y1 + 2 * x, 64),
                       load_bytes(uv + 2 * x, 64), k, out0 + 4 * x, out1 + 4 * x, lead_bytes);
  });
}

}  // namespace quorix::pixel::avx512
