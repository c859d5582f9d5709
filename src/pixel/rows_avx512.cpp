// AVX-512 (F, BW, VL, DQ, VNNI) instance of the shared vector rows: 32 pixels per
// block; word permutes spread the chroma and the stores put the 128-bit lanes
// back in pixel order. The tier then takes the VBMI/VNNI kernels where they
// exist (avx512_rows.h).
// GCC 12's AVX-512 headers build set1/broadcast from a deliberately
// undefined register and then warn about it (a known false positive).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <array>
#include <cstring>

#include "pixel/avx512_rows.h"
#include "pixel/avx512_tables.h"
#include "pixel/row_functions.h"

namespace quorix::pixel {
namespace {

// Word i takes word (i >> 1) * 2 + offset, or i >> 1 when pairs is false.
constexpr std::array<uint16_t, 32> word_spread(bool pairs, int offset) {
  std::array<uint16_t, 32> index{};
  for (int i = 0; i < 32; ++i)
    index[i] = static_cast<uint16_t>(pairs ? ((i >> 1) * 2 + offset) : (i >> 1));
  return index;
}

constexpr auto kDuplicate = word_spread(false, 0);
constexpr auto kEvenPairs = word_spread(true, 0);
constexpr auto kOddPairs = word_spread(true, 1);
constexpr std::array<uint32_t, 16> kTranspose = {0, 4, 8,  12, 1, 5, 9,  13,
                                                 2, 6, 10, 14, 3, 7, 11, 15};
constexpr std::array<uint64_t, 8> kFirstHalf = {0, 1, 8, 9, 2, 3, 10, 11};
constexpr std::array<uint64_t, 8> kSecondHalf = {4, 5, 12, 13, 6, 7, 14, 15};
constexpr std::array<uint64_t, 8> kEvenOddQwords = {0, 2, 4, 6, 1, 3, 5, 7};

struct Avx512 {
  using reg = __m512i;
  static constexpr int kPixels = 32;

  static reg set1_32(int32_t value) { return _mm512_set1_epi32(value); }
  static reg set_pairs(int32_t even, int32_t odd) {
    return _mm512_broadcast_i32x4(_mm_setr_epi32(even, odd, even, odd));
  }
  static reg lane_bytes(char b0, char b1, char b2, char b3, char b4, char b5, char b6, char b7,
                        char b8, char b9, char b10, char b11, char b12, char b13, char b14,
                        char b15) {
    return _mm512_broadcast_i32x4(
        _mm_setr_epi8(b0, b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13, b14, b15));
  }
  static reg loadu(const uint8_t *p) { return _mm512_loadu_si512(p); }
  static void storeu(uint8_t *p, reg value) { _mm512_storeu_si512(p, value); }
  static reg unpacklo16(reg a, reg b) { return _mm512_unpacklo_epi16(a, b); }
  static reg unpackhi16(reg a, reg b) { return _mm512_unpackhi_epi16(a, b); }
  static constexpr bool kDotBytes = true;
  static reg madd_acc(reg acc, reg a, reg b) { return _mm512_dpwssd_epi32(acc, a, b); }
  static reg dot_bytes(reg acc, reg u8, reg s8) { return _mm512_dpbusd_epi32(acc, u8, s8); }
  static reg madd(reg a, reg b) { return _mm512_madd_epi16(a, b); }
  static reg maddubs(reg a, reg b) { return _mm512_maddubs_epi16(a, b); }
  static reg add16(reg a, reg b) { return _mm512_add_epi16(a, b); }
  static reg add32(reg a, reg b) { return _mm512_add_epi32(a, b); }
  // Per 128-bit lane as the SSE3 horizontal add: a0+a1, a2+a3, b0+b1, b2+b3.
  static reg hadd32(reg a, reg b) {
    const __m512 fa = _mm512_castsi512_ps(a), fb = _mm512_castsi512_ps(b);
    const reg even = _mm512_castps_si512(_mm512_shuffle_ps(fa, fb, _MM_SHUFFLE(2, 0, 2, 0)));
    const reg odd = _mm512_castps_si512(_mm512_shuffle_ps(fa, fb, _MM_SHUFFLE(3, 1, 3, 1)));
    return _mm512_add_epi32(even, odd);
  }
  static reg and_(reg a, reg b) { return _mm512_and_si512(a, b); }
  static reg srai32_8(reg a) { return _mm512_srai_epi32(a, 8); }
  static reg srli16_8(reg a) { return _mm512_srli_epi16(a, 8); }
  static reg srli16_2(reg a) { return _mm512_srli_epi16(a, 2); }
  static reg packs32(reg a, reg b) { return _mm512_packs_epi32(a, b); }
  static reg packus16(reg a, reg b) { return _mm512_packus_epi16(a, b); }
  static reg shuffle8(reg a, reg index) { return _mm512_shuffle_epi8(a, index); }
  static reg order_dwords(reg a) { return _mm512_permutexvar_epi32(load_table(kTranspose), a); }

  // first: pixels 0-3 | 8-11 | 16-19 | 24-27, second: the four after each
  static void store_rgba(uint8_t *p, reg first, reg second) {
    storeu(p, _mm512_permutex2var_epi64(first, load_table(kFirstHalf), second));
    storeu(p + 64, _mm512_permutex2var_epi64(first, load_table(kSecondHalf), second));
  }
  static void store_uv(uint8_t *u, uint8_t *v, reg value) {
    const reg grouped = _mm512_permutexvar_epi64(load_table(kEvenOddQwords), value);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(u), _mm512_castsi512_si256(grouped));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(v), _mm512_extracti64x4_epi64(grouped, 1));
  }

  static __m256i load32(const uint8_t *p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
  }
  static reg load_y8(const uint8_t *p) { return _mm512_cvtepu8_epi16(load32(p)); }
  static reg load_y16(const uint8_t *p) { return _mm512_srli_epi16(loadu(p), 2); }
  static reg load_high_bytes(const uint8_t *p) { return _mm512_srli_epi16(loadu(p), 8); }
  static reg load_half8(const uint8_t *p) {
    const __m256i words =
        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
    return _mm512_permutexvar_epi16(load_table(kDuplicate), _mm512_castsi256_si512(words));
  }
  static reg load_half16(const uint8_t *p) {
    return _mm512_srli_epi16(
        _mm512_permutexvar_epi16(load_table(kDuplicate), _mm512_castsi256_si512(load32(p))), 2);
  }
  static void load_nv12(const uint8_t *p, reg &u, reg &v) {
    const reg words = _mm512_cvtepu8_epi16(load32(p));
    u = _mm512_permutexvar_epi16(load_table(kEvenPairs), words);
    v = _mm512_permutexvar_epi16(load_table(kOddPairs), words);
  }
  static void load_p010_uv(const uint8_t *p, reg &u, reg &v) {
    const reg words = loadu(p);
    u = _mm512_srli_epi16(_mm512_permutexvar_epi16(load_table(kEvenPairs), words), 8);
    v = _mm512_srli_epi16(_mm512_permutexvar_epi16(load_table(kOddPairs), words), 8);
  }
};

#include "pixel/rows_simd_body.h"

}  // namespace

void init_rows_avx512(RowFunctions &table) {
  install_rows<Avx512>(table);
  table.rgba_to_i420 = {&avx512::rgba_to_i420_rows, 32};
  table.rgba_to_nv12 = {&avx512::rgba_to_nv12_rows, 32};
  table.half8 = {&avx512::i422_row, 32};
  table.full8 = {&avx512::i444_row, 32};
  table.half8_pair = {&avx512::i420_row_pair, 32};
  table.nv12_pair = {&avx512::nv12_row_pair, 32};
  table.p010_pair = {&avx512::p010_row_pair, 32};
}

}  // namespace quorix::pixel
