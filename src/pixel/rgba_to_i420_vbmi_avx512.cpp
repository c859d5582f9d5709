// AVX-512 VBMI/VNNI RGBA -> I420 rows.
// GCC 12's AVX-512 headers build set1/broadcast from a deliberately
// undefined register and then warn about it (a known false positive).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <array>
#include <type_traits>

#include "pixel/avx512_rows.h"
#include "pixel/avx512_tables.h"

namespace quorix::pixel::avx512 {
namespace {

// RGBA -> I420 with byte permutes. Luma sums (gains times bytes plus
// 128 + 256 * offset) stay below 65536, so each luma byte is byte 1 of its
// sum. Horizontal neighbours' bytes 0/1 and 2/3 are gathered side by side
// from two registers of pixels, so after the pair sums each 32-bit lane holds
// one chroma sample's (byte0, byte1) or (byte2, byte3) averages; two dot
// products give the whole U or V sum, which lies in 256..65536 and is capped
// at 65535 before its byte 1 is taken.
constexpr std::array<uint8_t, 64> byte_one_of_dwords(int first_output) {
  std::array<uint8_t, 64> index{};
  for (int j = 0; j < 32; ++j)
    index[(first_output + j) % 64] =
        static_cast<uint8_t>(j < 16 ? 4 * j + 1 : 64 + 4 * (j - 16) + 1);
  return index;
}
// Dword k: bytes `low` and `low + 1` of pixels 2k and 2k + 1, as
// (b(2k), b(2k+1), b'(2k), b'(2k+1)), from pixels 0-15 and 16-31 of two registers.
constexpr std::array<uint8_t, 64> neighbour_bytes(int low) {
  std::array<uint8_t, 64> index{};
  for (int k = 0; k < 16; ++k)
    for (int c = 0; c < 2; ++c)
      for (int n = 0; n < 2; ++n) {
        const int pixel = 2 * k + n;
        const int byte = 4 * (pixel % 16) + low + c + (pixel >= 16 ? 64 : 0);
        index[4 * k + 2 * c + n] = static_cast<uint8_t>(byte);
      }
  return index;
}
// (U, V) pairs: bytes 2j and 2j + 1 of each 32-byte half take byte 1 of
// dword j of the first and the second source.
constexpr std::array<uint8_t, 64> interleaved_byte_ones() {
  std::array<uint8_t, 64> index{};
  for (int j = 0; j < 32; ++j) {
    index[2 * j] = static_cast<uint8_t>(4 * (j % 16) + 1);
    index[2 * j + 1] = static_cast<uint8_t>(64 + 4 * (j % 16) + 1);
  }
  return index;
}
constexpr auto kLumaFirstHalf = byte_one_of_dwords(0);
constexpr auto kLumaSecondHalf = byte_one_of_dwords(32);
constexpr auto kBytes01 = neighbour_bytes(0);
constexpr auto kBytes23 = neighbour_bytes(2);
constexpr auto kUvPairs = interleaved_byte_ones();
// Bytes ahead of the loads that both rows are prefetched.
constexpr ptrdiff_t kPrefetchAhead = 1024;
constexpr __mmask64 kHighHalf = 0xFFFFFFFF00000000ull;

// The luma gains (each below 256) as unsigned bytes in the pixels' byte order.
inline int32_t luma_gain_bytes(const RgbaRowConstants &k) {
  const int32_t first = k.red_byte == 0 ? k.c.y_r : k.c.y_b;
  const int32_t third = k.red_byte == 0 ? k.c.y_b : k.c.y_r;
  return first | (k.c.y_g << 8) | (third << 16);
}

struct Rgba512 {
  __m512i luma_gains, centre, luma_bias, ones, two, u01, u23, v01, v23, uv_bias, cap;
  __m512i first_half, second_half, bytes01, bytes23, uv_pairs;
  explicit Rgba512(const RgbaRowConstants &k)
      : luma_gains(_mm512_set1_epi32(luma_gain_bytes(k))),
        centre(_mm512_set1_epi8(static_cast<char>(0x80))),
        luma_bias(_mm512_set1_epi32(k.y_bias + 128 * (k.c.y_r + k.c.y_g + k.c.y_b))),
        ones(_mm512_set1_epi8(1)),
        two(_mm512_set1_epi16(2)),
        u01(_mm512_set1_epi32(k.u_on_b0b1)),
        u23(_mm512_set1_epi32(k.u_on_b2b3)),
        v01(_mm512_set1_epi32(k.v_on_b0b1)),
        v23(_mm512_set1_epi32(k.v_on_b2b3)),
        uv_bias(_mm512_set1_epi32(k.uv_bias)),
        cap(_mm512_set1_epi32(0xFFFF)),
        first_half(load_table(kLumaFirstHalf)),
        second_half(load_table(kLumaSecondHalf)),
        bytes01(load_table(kBytes01)),
        bytes23(load_table(kBytes23)),
        uv_pairs(load_table(kUvPairs)) {}
};

inline void store_luma_vbmi(const __m512i (&pixels)[4], const Rgba512 &k, uint8_t *y) {
  __m512i sums[4];
#pragma GCC unroll 4
  for (int r = 0; r < 4; ++r)
    sums[r] = _mm512_dpbusd_epi32(k.luma_bias, k.luma_gains, _mm512_xor_si512(pixels[r], k.centre));
  const __m512i low = _mm512_permutex2var_epi8(sums[0], k.first_half, sums[1]);
  const __m512i high = _mm512_permutex2var_epi8(sums[2], k.second_half, sums[3]);
  _mm512_storeu_si512(y, _mm512_mask_blend_epi8(kHighHalf, low, high));
}

// 16 chroma sums of one plane's gains from pixels 0-31 of both rows.
inline void chroma_sums(__m512i a0, __m512i a1, __m512i b0, __m512i b1, const Rgba512 &k,
                        __m512i &u, __m512i &v) {
  const __m512i sum01 =
      _mm512_add_epi16(_mm512_maddubs_epi16(_mm512_permutex2var_epi8(a0, k.bytes01, a1), k.ones),
                       _mm512_maddubs_epi16(_mm512_permutex2var_epi8(b0, k.bytes01, b1), k.ones));
  const __m512i sum23 =
      _mm512_add_epi16(_mm512_maddubs_epi16(_mm512_permutex2var_epi8(a0, k.bytes23, a1), k.ones),
                       _mm512_maddubs_epi16(_mm512_permutex2var_epi8(b0, k.bytes23, b1), k.ones));
  const __m512i average01 = _mm512_srli_epi16(_mm512_add_epi16(sum01, k.two), 2);
  const __m512i average23 = _mm512_srli_epi16(_mm512_add_epi16(sum23, k.two), 2);
  u = _mm512_min_epu32(
      _mm512_dpwssd_epi32(_mm512_dpwssd_epi32(k.uv_bias, average01, k.u01), average23, k.u23),
      k.cap);
  v = _mm512_min_epu32(
      _mm512_dpwssd_epi32(_mm512_dpwssd_epi32(k.uv_bias, average01, k.v01), average23, k.v23),
      k.cap);
}

// Luma of 64 pixels of both rows, then store_chroma(i, u_sums, v_sums) with
// the 32 chroma sums of each plane (16 dwords a register, value in byte 1).
template <typename StoreChroma>
inline void rgba_rows(const uint8_t *row0, const uint8_t *row1, uint8_t *y0, uint8_t *y1, int count,
                      const Rgba512 &k, StoreChroma store_chroma) {
  for (ptrdiff_t i = 0; i < count; i += 32) {
    // Both rows 1 KiB ahead, as the narrower tiers do: at frame sizes beyond
    // the caches the hardware prefetch falls behind this loop.
    for (int line = 0; line < 256; line += 64) {
      __builtin_prefetch(row0 + 8 * i + kPrefetchAhead + line);
      __builtin_prefetch(row1 + 8 * i + kPrefetchAhead + line);
    }
    __m512i a[4], b[4];
#pragma GCC unroll 4
    for (int r = 0; r < 4; ++r) {
      a[r] = _mm512_loadu_si512(row0 + 8 * i + 64 * r);
      b[r] = _mm512_loadu_si512(row1 + 8 * i + 64 * r);
    }
    store_luma_vbmi(a, k, y0 + 2 * i);
    store_luma_vbmi(b, k, y1 + 2 * i);
    __m512i u_sums[2], v_sums[2];
#pragma GCC unroll 4
    for (int h = 0; h < 2; ++h)
      chroma_sums(a[2 * h], a[2 * h + 1], b[2 * h], b[2 * h + 1], k, u_sums[h], v_sums[h]);
    store_chroma(i, u_sums, v_sums);
  }
}

}  // namespace

void rgba_to_i420_rows(const uint8_t *row0, const uint8_t *row1, uint8_t *y0, uint8_t *y1,
                       uint8_t *u, uint8_t *v, int count, const RgbaRowConstants &constants) {
  const Rgba512 k(constants);
  rgba_rows(
      row0, row1, y0, y1, count, k,
      [&](ptrdiff_t i, const __m512i(&u_sums)[2], const __m512i(&v_sums)[2]) {
        _mm256_storeu_si256(
            reinterpret_cast<__m256i *>(u + i),
            _mm512_castsi512_si256(_mm512_permutex2var_epi8(u_sums[0], k.first_half, u_sums[1])));
        _mm256_storeu_si256(
            reinterpret_cast<__m256i *>(v + i),
            _mm512_castsi512_si256(_mm512_permutex2var_epi8(v_sums[0], k.first_half, v_sums[1])));
      });
}

void rgba_to_nv12_rows(const uint8_t *row0, const uint8_t *row1, uint8_t *y0, uint8_t *y1,
                       uint8_t *uv, int count, const RgbaRowConstants &constants) {
  const Rgba512 k(constants);
  rgba_rows(row0, row1, y0, y1, count, k,
            [&](ptrdiff_t i, const __m512i(&u_sums)[2], const __m512i(&v_sums)[2]) {
              const __m512i low = _mm512_permutex2var_epi8(u_sums[0], k.uv_pairs, v_sums[0]);
              const __m512i high = _mm512_permutex2var_epi8(u_sums[1], k.uv_pairs, v_sums[1]);
              _mm512_storeu_si512(uv + 2 * i, _mm512_mask_blend_epi8(kHighHalf, low, high));
            });
}

}  // namespace quorix::pixel::avx512
