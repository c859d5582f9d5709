// AVX2 4:2:0 rows in pairs (I420, NV12): the chroma terms of each (U, V)
// sample, bias included, are computed once for the four pixels that share
// it and the luma term once per pixel; each channel is their sum, shifted
// right by 8, and saturating packs clamp it. 16 pixels of each row per block.
#include <immintrin.h>

#include <cstdint>

#include "pixel/row_functions.h"

namespace quorix::pixel {
namespace {

struct PairRegs {
  __m256i y_gain, r_on_uv, g_on_uv, b_on_uv, bias_r, bias_g, bias_b, alpha, interleave, first,
      second;
  explicit PairRegs(const YuvRowConstants &k)
      : y_gain(_mm256_set1_epi32(k.c.y_gain)),
        r_on_uv(_mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(k.c.v_to_r) << 16))),
        g_on_uv(_mm256_set1_epi32(static_cast<int32_t>(
            static_cast<uint32_t>(static_cast<uint16_t>(-k.c.u_to_g)) |
            (static_cast<uint32_t>(static_cast<uint16_t>(-k.c.v_to_g)) << 16)))),
        b_on_uv(_mm256_set1_epi32(k.c.u_to_b)),
        bias_r(_mm256_set1_epi32(k.bias_r)),
        bias_g(_mm256_set1_epi32(k.bias_g)),
        bias_b(_mm256_set1_epi32(k.bias_b)),
        alpha(_mm256_set1_epi32(255)),
        // per 16-byte lane: R0-3 G0-3 B0-3 A0-3 -> R0 G0 B0 A0 R1 ...
        interleave(_mm256_broadcastsi128_si256(
            _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15))),
        first(_mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3)),
        second(_mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7)) {}
};

struct ChromaTerms {
  __m256i r, g, b;
};

// (U, V) word pairs, one per pixel, to the three chroma terms.
inline ChromaTerms chroma_terms(__m256i uv, const PairRegs &k) {
  return {_mm256_add_epi32(_mm256_madd_epi16(uv, k.r_on_uv), k.bias_r),
          _mm256_add_epi32(_mm256_madd_epi16(uv, k.g_on_uv), k.bias_g),
          _mm256_add_epi32(_mm256_madd_epi16(uv, k.b_on_uv), k.bias_b)};
}

// 8 pixels: their luma bytes at y, chroma terms c; RGBA to out, all of it or
// (lead > 0) only the first lead pixels.
inline void eight_pixels(const uint8_t *y, const ChromaTerms &c, const PairRegs &k, uint8_t *out,
                         int lead = 0) {
  const __m256i luma = _mm256_madd_epi16(
      _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(y))), k.y_gain);
  const __m256i r = _mm256_srai_epi32(_mm256_add_epi32(luma, c.r), 8);
  const __m256i g = _mm256_srai_epi32(_mm256_add_epi32(luma, c.g), 8);
  const __m256i b = _mm256_srai_epi32(_mm256_add_epi32(luma, c.b), 8);
  const __m256i bytes =
      _mm256_packus_epi16(_mm256_packs_epi32(r, g), _mm256_packs_epi32(b, k.alpha));
  const __m256i pixels = _mm256_shuffle_epi8(bytes, k.interleave);
  if (lead == 0) {
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), pixels);
  } else {
    const __m256i mask =
        _mm256_cmpgt_epi32(_mm256_set1_epi32(lead), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    _mm256_maskstore_epi32(reinterpret_cast<int *>(out), mask, pixels);
  }
}

// 16 pixels of both rows from 8 (U, V) pairs as words; with lead (below 8)
// only the first lead pixels of each row.
inline void block(const uint8_t *y0, const uint8_t *y1, __m256i pairs, const PairRegs &k,
                  uint8_t *out0, uint8_t *out1, int lead) {
  const ChromaTerms a = chroma_terms(_mm256_permutevar8x32_epi32(pairs, k.first), k);
  eight_pixels(y0, a, k, out0, lead);
  eight_pixels(y1, a, k, out1, lead);
  if (lead != 0) return;
  const ChromaTerms b = chroma_terms(_mm256_permutevar8x32_epi32(pairs, k.second), k);
  eight_pixels(y0 + 8, b, k, out0 + 32);
  eight_pixels(y1 + 8, b, k, out1 + 32);
}

// Stores that straddle cache lines cost more than the arithmetic, so the
// blocks are shifted to make the first row's stores 32-byte aligned: a lead
// of up to 6 pixels (even, so blocks start on a chroma pair) is written from
// the block at 0 under a mask, and the last block is moved back to end at
// count, rewriting a few pixels with the same values.
template <typename ConvertBlock>
void aligned_blocks(uint8_t *out0, int count, ConvertBlock convert_block) {
  const unsigned misalignment = static_cast<unsigned>(reinterpret_cast<uintptr_t>(out0) & 31);
  const int lead = misalignment % 8 == 0 && count >= 32 ? (32 - misalignment) % 32 / 4 : 0;
  ptrdiff_t x = 0;
  if (lead != 0) {
    convert_block(0, lead);
    x = lead;
  }
  for (; x + 16 <= count; x += 16) convert_block(x, 0);
  if (x < count) convert_block(count - 16, 0);
}

void i420_row_pair(const uint8_t *y0, const uint8_t *y1, const uint8_t *u, const uint8_t *v,
                   uint8_t *out0, uint8_t *out1, int count, const YuvRowConstants &constants) {
  const PairRegs k(constants);
  aligned_blocks(out0, count, [&](ptrdiff_t x, int lead) {
    const __m128i uv =
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(u + x / 2)),
                          _mm_loadl_epi64(reinterpret_cast<const __m128i *>(v + x / 2)));
    block(y0 + x, y1 + x, _mm256_cvtepu8_epi16(uv), k, out0 + 4 * x, out1 + 4 * x, lead);
  });
}

void nv12_row_pair(const uint8_t *y0, const uint8_t *y1, const uint8_t *uv, uint8_t *out0,
                   uint8_t *out1, int count, const YuvRowConstants &constants) {
  const PairRegs k(constants);
  aligned_blocks(out0, count, [&](ptrdiff_t x, int lead) {
    block(y0 + x, y1 + x,
          _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(uv + x))), k,
          out0 + 4 * x, out1 + 4 * x, lead);
  });
}

}  // namespace

void install_row_pairs_avx2(RowFunctions &table) {
  table.half8_pair = {&i420_row_pair, 16};
  table.nv12_pair = {&nv12_row_pair, 16};
}

}  // namespace quorix::pixel
