// SSE4.1 rows: 8 pixels per block.
#include <immintrin.h>

#include <cstring>

#include "pixel/row_functions.h"
#include "pixel/yuv_word_constants.h"

namespace quorix::pixel {
namespace {

struct Sse41 {
  using reg = __m128i;
  static constexpr int kPixels = 8;

  static reg set1_32(int32_t value) { return _mm_set1_epi32(value); }
  static reg set_pairs(int32_t even, int32_t odd) { return _mm_setr_epi32(even, odd, even, odd); }
  static reg lane_bytes(char b0, char b1, char b2, char b3, char b4, char b5, char b6, char b7,
                        char b8, char b9, char b10, char b11, char b12, char b13, char b14,
                        char b15) {
    return _mm_setr_epi8(b0, b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13, b14, b15);
  }
  static reg loadu(const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const reg *>(p)); }
  static void storeu(uint8_t *p, reg value) { _mm_storeu_si128(reinterpret_cast<reg *>(p), value); }
  static reg unpacklo16(reg a, reg b) { return _mm_unpacklo_epi16(a, b); }
  static reg unpackhi16(reg a, reg b) { return _mm_unpackhi_epi16(a, b); }
  static constexpr bool kDotBytes = false;
  static reg madd_acc(reg acc, reg a, reg b) { return _mm_add_epi32(acc, _mm_madd_epi16(a, b)); }
  static reg dot_bytes(reg acc, reg, reg) { return acc; }
  static reg madd(reg a, reg b) { return _mm_madd_epi16(a, b); }
  static reg maddubs(reg a, reg b) { return _mm_maddubs_epi16(a, b); }
  static reg add16(reg a, reg b) { return _mm_add_epi16(a, b); }
  static reg add32(reg a, reg b) { return _mm_add_epi32(a, b); }
  static reg hadd32(reg a, reg b) { return _mm_hadd_epi32(a, b); }
  static reg and_(reg a, reg b) { return _mm_and_si128(a, b); }
  static reg srai32_8(reg a) { return _mm_srai_epi32(a, 8); }
  static reg srli16_8(reg a) { return _mm_srli_epi16(a, 8); }
  static reg srli16_2(reg a) { return _mm_srli_epi16(a, 2); }
  static reg packs32(reg a, reg b) { return _mm_packs_epi32(a, b); }
  static reg packus16(reg a, reg b) { return _mm_packus_epi16(a, b); }
  static reg shuffle8(reg a, reg index) { return _mm_shuffle_epi8(a, index); }
  static reg order_dwords(reg a) { return a; }

  static void store_rgba(uint8_t *p, reg first, reg second) {
    storeu(p, first);
    storeu(p + 16, second);
  }
  static void store_uv(uint8_t *u, uint8_t *v, reg value) {
    _mm_storel_epi64(reinterpret_cast<reg *>(u), value);
    _mm_storel_epi64(reinterpret_cast<reg *>(v), _mm_unpackhi_epi64(value, value));
  }

  static reg load8(const uint8_t *p) { return _mm_loadl_epi64(reinterpret_cast<const reg *>(p)); }
  static reg load_y8(const uint8_t *p) { return _mm_cvtepu8_epi16(load8(p)); }
  static reg load_y16(const uint8_t *p) { return _mm_srli_epi16(loadu(p), 2); }
  static reg load_high_bytes(const uint8_t *p) { return _mm_srli_epi16(loadu(p), 8); }
  static reg load_half8(const uint8_t *p) {
    int32_t four;
    std::memcpy(&four, p, sizeof four);
    return _mm_shuffle_epi8(_mm_cvtsi32_si128(four),
                            _mm_setr_epi8(0, -1, 0, -1, 1, -1, 1, -1, 2, -1, 2, -1, 3, -1, 3, -1));
  }
  static reg load_half16(const uint8_t *p) {
    return _mm_srli_epi16(
        _mm_shuffle_epi8(load8(p), _mm_setr_epi8(0, 1, 0, 1, 2, 3, 2, 3, 4, 5, 4, 5, 6, 7, 6, 7)),
        2);
  }
  static void load_nv12(const uint8_t *p, reg &u, reg &v) {
    const reg pairs = load8(p);
    u = _mm_shuffle_epi8(pairs,
                         _mm_setr_epi8(0, -1, 0, -1, 2, -1, 2, -1, 4, -1, 4, -1, 6, -1, 6, -1));
    v = _mm_shuffle_epi8(pairs,
                         _mm_setr_epi8(1, -1, 1, -1, 3, -1, 3, -1, 5, -1, 5, -1, 7, -1, 7, -1));
  }
  static void load_p010_uv(const uint8_t *p, reg &u, reg &v) {
    const reg pairs = loadu(p);
    u = _mm_shuffle_epi8(pairs,
                         _mm_setr_epi8(1, -1, 1, -1, 5, -1, 5, -1, 9, -1, 9, -1, 13, -1, 13, -1));
    v = _mm_shuffle_epi8(pairs,
                         _mm_setr_epi8(3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1));
  }

  // 16-bit lanes (yuv_words_body.h): blocks of 8 pixels in order.
  static constexpr int kWords = 8;
  static reg set1_16(int16_t value) { return _mm_set1_epi16(value); }
  static reg set1_8(int8_t value) { return _mm_set1_epi8(value); }
  static reg xor_(reg a, reg b) { return _mm_xor_si128(a, b); }
  static reg sub16(reg a, reg b) { return _mm_sub_epi16(a, b); }
  static reg adds16(reg a, reg b) { return _mm_adds_epi16(a, b); }
  static reg mullo16(reg a, reg b) { return _mm_mullo_epi16(a, b); }
  static reg mulhi_u16(reg a, reg b) { return _mm_mulhi_epu16(a, b); }
  static reg srai16_1(reg a) { return _mm_srai_epi16(a, 1); }
  static reg srai16_6(reg a) { return _mm_srai_epi16(a, 6); }
  static reg srai16_7(reg a) { return _mm_srai_epi16(a, 7); }
  static reg srai16_9(reg a) { return _mm_srai_epi16(a, 9); }
  static reg slli16_8(reg a) { return _mm_slli_epi16(a, 8); }
  static reg srli16_7(reg a) { return _mm_srli_epi16(a, 7); }
  static reg dup_lo16(reg a) { return _mm_unpacklo_epi16(a, a); }
  static reg dup_hi16(reg a) { return _mm_unpackhi_epi16(a, a); }
  // Luma bytes widened to words with `high` (bytes) as their high byte.
  static void load_luma2(const uint8_t *p, reg high, reg (&y)[2]) {
    const reg bytes = loadu(p);
    y[0] = _mm_unpacklo_epi8(bytes, high);
    y[1] = _mm_unpackhi_epi8(bytes, high);
  }
  static void load_luma2_p010(const uint8_t *p, reg high, reg (&y)[2]) {
    const reg high_bytes = _mm_slli_epi16(high, 8);
    y[0] = _mm_or_si128(_mm_srli_epi16(loadu(p), 8), high_bytes);
    y[1] = _mm_or_si128(_mm_srli_epi16(loadu(p + 16), 8), high_bytes);
  }
  static reg load_uv_planar(const uint8_t *u, const uint8_t *v) {
    return _mm_unpacklo_epi8(load8(u), load8(v));
  }
  static reg load_uv_nv12(const uint8_t *p) { return loadu(p); }
  static reg load_uv_p010(const uint8_t *p) {
    return _mm_packus_epi16(_mm_srli_epi16(loadu(p), 8), _mm_srli_epi16(loadu(p + 16), 8));
  }
  static reg load_luma1(const uint8_t *p, reg high) { return _mm_unpacklo_epi8(load8(p), high); }
  // (U, V) pairs of one block of 4:4:4 chroma.
  static reg load_uv_444(const uint8_t *u, const uint8_t *v) {
    return _mm_unpacklo_epi8(load8(u), load8(v));
  }
  static reg hadd16(reg a, reg b) { return _mm_hadd_epi16(a, b); }
  static reg mulhrs16(reg a, reg b) { return _mm_mulhrs_epi16(a, b); }
  static reg subs16(reg a, reg b) { return _mm_subs_epi16(a, b); }
  static reg srai16_8(reg a) { return _mm_srai_epi16(a, 8); }
  static reg packs16(reg a, reg b) { return _mm_packs_epi16(a, b); }
  // Chroma bytes (rgba_words_body.h) come as U0-3 V0-3 U4-7 V4-7.
  static void store_chroma_planes(uint8_t *u, uint8_t *v, reg bytes) {
    const reg planes = _mm_shuffle_epi8(
        bytes, _mm_setr_epi8(0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15));
    _mm_storel_epi64(reinterpret_cast<reg *>(u), planes);
    _mm_storel_epi64(reinterpret_cast<reg *>(v), _mm_unpackhi_epi64(planes, planes));
  }
  static void store_chroma_pairs(uint8_t *uv, reg bytes) {
    storeu(uv, _mm_shuffle_epi8(
                   bytes, _mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15)));
  }

  static constexpr int kStoreAlign = 0;  // 16-byte stores: left as they come
  static reg unpacklo8(reg a, reg b) { return _mm_unpacklo_epi8(a, b); }
  static reg unpackhi8(reg a, reg b) { return _mm_unpackhi_epi8(a, b); }
  static void store_lead(uint8_t *, reg, int) {}
};

#include "pixel/rows_simd_body.h"
#include "pixel/rgba_words_body.h"
#include "pixel/yuv_words_body.h"

}  // namespace

void init_rows_sse41(RowFunctions &table) {
  install_rows<Sse41>(table);
  install_word_rows<Sse41>(table);
  install_rgba_word_rows<Sse41>(table);
}

}  // namespace quorix::pixel
