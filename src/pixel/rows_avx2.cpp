// AVX2 rows: 16 pixels per block. Unpack and pack work inside 128-bit lanes,
// so the stores put the lanes back in pixel order.
#include <immintrin.h>

#include <cstring>

#include "pixel/row_functions.h"
#include "pixel/yuv_word_constants.h"

namespace quorix::pixel {
namespace {

struct Avx2 {
  using reg = __m256i;
  static constexpr int kPixels = 16;

  static reg set1_32(int32_t value) { return _mm256_set1_epi32(value); }
  static reg set_pairs(int32_t even, int32_t odd) {
    return _mm256_setr_epi32(even, odd, even, odd, even, odd, even, odd);
  }
  static reg lane_bytes(char b0, char b1, char b2, char b3, char b4, char b5, char b6, char b7,
                        char b8, char b9, char b10, char b11, char b12, char b13, char b14,
                        char b15) {
    return _mm256_broadcastsi128_si256(
        _mm_setr_epi8(b0, b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13, b14, b15));
  }
  static reg loadu(const uint8_t *p) {
    return _mm256_loadu_si256(reinterpret_cast<const reg *>(p));
  }
  static void storeu(uint8_t *p, reg value) {
    _mm256_storeu_si256(reinterpret_cast<reg *>(p), value);
  }
  static reg unpacklo16(reg a, reg b) { return _mm256_unpacklo_epi16(a, b); }
  static reg unpackhi16(reg a, reg b) { return _mm256_unpackhi_epi16(a, b); }
  static constexpr bool kDotBytes = false;
  static reg madd_acc(reg acc, reg a, reg b) {
    return _mm256_add_epi32(acc, _mm256_madd_epi16(a, b));
  }
  static reg dot_bytes(reg acc, reg, reg) { return acc; }
  static reg madd(reg a, reg b) { return _mm256_madd_epi16(a, b); }
  static reg maddubs(reg a, reg b) { return _mm256_maddubs_epi16(a, b); }
  static reg add16(reg a, reg b) { return _mm256_add_epi16(a, b); }
  static reg add32(reg a, reg b) { return _mm256_add_epi32(a, b); }
  static reg hadd32(reg a, reg b) { return _mm256_hadd_epi32(a, b); }
  static reg and_(reg a, reg b) { return _mm256_and_si256(a, b); }
  static reg srai32_8(reg a) { return _mm256_srai_epi32(a, 8); }
  static reg srli16_8(reg a) { return _mm256_srli_epi16(a, 8); }
  static reg srli16_2(reg a) { return _mm256_srli_epi16(a, 2); }
  static reg packs32(reg a, reg b) { return _mm256_packs_epi32(a, b); }
  static reg packus16(reg a, reg b) { return _mm256_packus_epi16(a, b); }
  static reg shuffle8(reg a, reg index) { return _mm256_shuffle_epi8(a, index); }
  // Dword 4*lane + i holds what belongs at 2*i + lane.
  static reg order_dwords(reg a) {
    return _mm256_permutevar8x32_epi32(a, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
  }

  // first: pixels 0-3 | 8-11, second: pixels 4-7 | 12-15
  static void store_rgba(uint8_t *p, reg first, reg second) {
    storeu(p, _mm256_permute2x128_si256(first, second, 0x20));
    storeu(p + 32, _mm256_permute2x128_si256(first, second, 0x31));
  }
  static void store_uv(uint8_t *u, uint8_t *v, reg value) {
    const reg grouped = _mm256_permute4x64_epi64(value, _MM_SHUFFLE(3, 1, 2, 0));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(u), _mm256_castsi256_si128(grouped));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(v), _mm256_extracti128_si256(grouped, 1));
  }

  static __m128i load16(const uint8_t *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
  }
  static reg load_y8(const uint8_t *p) { return _mm256_cvtepu8_epi16(load16(p)); }
  static reg load_y16(const uint8_t *p) { return _mm256_srli_epi16(loadu(p), 2); }
  static reg load_high_bytes(const uint8_t *p) { return _mm256_srli_epi16(loadu(p), 8); }
  static reg load_half8(const uint8_t *p) {
    const reg eight =
        _mm256_broadcastq_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)));
    return _mm256_shuffle_epi8(
        eight, _mm256_setr_epi8(0, -1, 0, -1, 1, -1, 1, -1, 2, -1, 2, -1, 3, -1, 3, -1,  //
                                4, -1, 4, -1, 5, -1, 5, -1, 6, -1, 6, -1, 7, -1, 7, -1));
  }
  static reg load_half16(const uint8_t *p) {
    const reg words = _mm256_broadcastsi128_si256(load16(p));
    return _mm256_srli_epi16(
        _mm256_shuffle_epi8(
            words, _mm256_setr_epi8(0, 1, 0, 1, 2, 3, 2, 3, 4, 5, 4, 5, 6, 7, 6,
                                    7,  //
                                    8, 9, 8, 9, 10, 11, 10, 11, 12, 13, 12, 13, 14, 15, 14, 15)),
        2);
  }
  static void load_nv12(const uint8_t *p, reg &u, reg &v) {
    const reg pairs = _mm256_broadcastsi128_si256(load16(p));
    u = _mm256_shuffle_epi8(
        pairs, _mm256_setr_epi8(0, -1, 0, -1, 2, -1, 2, -1, 4, -1, 4, -1, 6, -1, 6, -1,  //
                                8, -1, 8, -1, 10, -1, 10, -1, 12, -1, 12, -1, 14, -1, 14, -1));
    v = _mm256_shuffle_epi8(
        pairs, _mm256_setr_epi8(1, -1, 1, -1, 3, -1, 3, -1, 5, -1, 5, -1, 7, -1, 7, -1,  //
                                9, -1, 9, -1, 11, -1, 11, -1, 13, -1, 13, -1, 15, -1, 15, -1));
  }
  static void load_p010_uv(const uint8_t *p, reg &u, reg &v) {
    const reg pairs = loadu(p);
    u = _mm256_shuffle_epi8(pairs,
                            lane_bytes(1, -1, 1, -1, 5, -1, 5, -1, 9, -1, 9, -1, 13, -1, 13, -1));
    v = _mm256_shuffle_epi8(pairs,
                            lane_bytes(3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1));
  }

  // 16-bit lanes (yuv_words_body.h): blocks of 16 pixels with pixels 0-3
  // and 8-11 in the low 128-bit lane, 4-7 and 12-15 in the high one, so the
  // in-lane unpacks of store_blocks leave them in order. Chroma registers
  // hold samples 0, 1, 4, 5, 8, 9, 12, 13 low and 2, 3, 6, 7, ... high.
  static constexpr int kWords = 16;
  static reg set1_16(int16_t value) { return _mm256_set1_epi16(value); }
  static reg set1_8(int8_t value) { return _mm256_set1_epi8(value); }
  static reg xor_(reg a, reg b) { return _mm256_xor_si256(a, b); }
  static reg sub16(reg a, reg b) { return _mm256_sub_epi16(a, b); }
  static reg adds16(reg a, reg b) { return _mm256_adds_epi16(a, b); }
  static reg mullo16(reg a, reg b) { return _mm256_mullo_epi16(a, b); }
  static reg mulhi_u16(reg a, reg b) { return _mm256_mulhi_epu16(a, b); }
  static reg srai16_1(reg a) { return _mm256_srai_epi16(a, 1); }
  static reg srai16_6(reg a) { return _mm256_srai_epi16(a, 6); }
  static reg srai16_7(reg a) { return _mm256_srai_epi16(a, 7); }
  static reg srai16_9(reg a) { return _mm256_srai_epi16(a, 9); }
  static reg slli16_8(reg a) { return _mm256_slli_epi16(a, 8); }
  static reg srli16_7(reg a) { return _mm256_srli_epi16(a, 7); }
  static reg dup_lo16(reg a) { return _mm256_unpacklo_epi16(a, a); }
  static reg dup_hi16(reg a) { return _mm256_unpackhi_epi16(a, a); }
  static reg even_odd_dwords(reg a) {
    return _mm256_permutevar8x32_epi32(a, _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
  }
  static reg broadcast16(const uint8_t *p) { return _mm256_broadcastsi128_si256(load16(p)); }
  // Luma bytes widened to words with `high` (bytes) as their high byte.
  static void load_luma2(const uint8_t *p, reg high, reg (&y)[2]) {
    const reg bytes = even_odd_dwords(loadu(p));
    y[0] = _mm256_unpacklo_epi8(bytes, high);
    y[1] = _mm256_unpackhi_epi8(bytes, high);
  }
  static void load_luma2_p010(const uint8_t *p, reg high, reg (&y)[2]) {
    const reg high_bytes = _mm256_slli_epi16(high, 8);
    for (int i = 0; i < 2; ++i)
      y[i] = _mm256_or_si256(_mm256_permute4x64_epi64(_mm256_srli_epi16(loadu(p + 32 * i), 8),
                                                      _MM_SHUFFLE(3, 1, 2, 0)),
                             high_bytes);
  }
  static reg load_uv_planar(const uint8_t *u, const uint8_t *v) {
    const reg order = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                       2, 3, 6, 7, 10, 11, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1);
    return _mm256_unpacklo_epi8(_mm256_shuffle_epi8(broadcast16(u), order),
                                _mm256_shuffle_epi8(broadcast16(v), order));
  }
  static reg load_uv_nv12(const uint8_t *p) { return even_odd_dwords(loadu(p)); }
  static reg load_uv_p010(const uint8_t *p) {
    const reg bytes =
        _mm256_packus_epi16(_mm256_srli_epi16(loadu(p), 8), _mm256_srli_epi16(loadu(p + 32), 8));
    return _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 2, 6, 1, 5, 3, 7));
  }
  // Per lane: bytes 0-3 and 8-11 low, 4-7 and 12-15 high (one block).
  static reg block_order() {
    return _mm256_setr_epi8(0, 1, 2, 3, 8, 9, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1,  //
                            4, 5, 6, 7, 12, 13, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1);
  }
  static reg load_luma1(const uint8_t *p, reg high) {
    return _mm256_unpacklo_epi8(_mm256_shuffle_epi8(broadcast16(p), block_order()), high);
  }
  // (U, V) pairs of one block of 4:4:4 chroma.
  static reg load_uv_444(const uint8_t *u, const uint8_t *v) {
    return _mm256_unpacklo_epi8(_mm256_shuffle_epi8(broadcast16(u), block_order()),
                                _mm256_shuffle_epi8(broadcast16(v), block_order()));
  }
  static reg hadd16(reg a, reg b) { return _mm256_hadd_epi16(a, b); }
  static reg mulhrs16(reg a, reg b) { return _mm256_mulhrs_epi16(a, b); }
  static reg subs16(reg a, reg b) { return _mm256_subs_epi16(a, b); }
  static reg srai16_8(reg a) { return _mm256_srai_epi16(a, 8); }
  static reg packs16(reg a, reg b) { return _mm256_packs_epi16(a, b); }
  // Chroma bytes (rgba_words_body.h) come as U0 1 4 5 V0 1 4 5 U8 9 12 13
  // V8 9 12 13 | U2 3 6 7 V2 3 6 7 U10 11 14 15 V10 11 14 15.
  static void store_chroma_planes(uint8_t *u, uint8_t *v, reg bytes) {
    const reg grouped = _mm256_permute4x64_epi64(
        _mm256_shuffle_epi8(bytes,
                            lane_bytes(0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15)),
        _MM_SHUFFLE(3, 1, 2, 0));
    const reg planes = _mm256_shuffle_epi8(
        grouped, lane_bytes(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(u), _mm256_castsi256_si128(planes));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(v), _mm256_extracti128_si256(planes, 1));
  }
  static void store_chroma_pairs(uint8_t *uv, reg bytes) {
    storeu(uv, order_dwords(_mm256_shuffle_epi8(
                   bytes, lane_bytes(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15))));
  }

  static constexpr int kStoreAlign = 32;
  static reg unpacklo8(reg a, reg b) { return _mm256_unpacklo_epi8(a, b); }
  static reg unpackhi8(reg a, reg b) { return _mm256_unpackhi_epi8(a, b); }
  // The first lead (below 8) pixels of a register of pixels.
  static void store_lead(uint8_t *p, reg pixels, int lead) {
    const reg mask =
        _mm256_cmpgt_epi32(_mm256_set1_epi32(lead), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    _mm256_maskstore_epi32(reinterpret_cast<int *>(p), mask, pixels);
  }
};

#include "pixel/rows_simd_body.h"
#include "pixel/rgba_words_body.h"
#include "pixel/yuv_words_body.h"

}  // namespace

void init_rows_avx2(RowFunctions &table) {
  install_rows<Avx2>(table);
  install_word_rows<Avx2>(table);
  install_rgba_word_rows<Avx2>(table);
}

}  // namespace quorix::pixel
