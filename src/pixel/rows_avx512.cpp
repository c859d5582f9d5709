// AVX-512 (F, BW, VL, DQ, VNNI, VBMI) rows: 32 pixels per block. Word permutes spread the
// chroma; the stores put the 128-bit lanes back in pixel order.
// GCC 12's AVX-512 headers build set1/broadcast from a deliberately
// undefined register and then warn about it (a known false positive).
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// The build gives this file F/BW/VL/DQ; dot products and byte permutes come on top.
#pragma GCC target("avx512vnni,avx512vbmi")
#include <immintrin.h>

#include <array>
#include <type_traits>
#include <cstring>

#include "pixel/row_functions.h"

namespace quorix::pixel {
namespace {

template <typename T, size_t N>
__m512i load_table(const std::array<T, N> &values) {
  static_assert(sizeof(T) * N == 64);
  return _mm512_loadu_si512(values.data());
}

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
constexpr auto kLumaFirstHalf = byte_one_of_dwords(0);
constexpr auto kLumaSecondHalf = byte_one_of_dwords(32);
constexpr auto kBytes01 = neighbour_bytes(0);
constexpr auto kBytes23 = neighbour_bytes(2);

struct Rgba512 {
  __m512i luma_low, luma_high, luma_bias, ones, two, u01, u23, v01, v23, uv_bias, cap;
  __m512i first_half, second_half, bytes01, bytes23;
  explicit Rgba512(const RgbaRowConstants &k)
      : luma_low(_mm512_set1_epi32(k.y_dot_low)),
        luma_high(_mm512_set1_epi32(k.y_dot_high)),
        luma_bias(_mm512_set1_epi32(k.y_bias)),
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
        bytes23(load_table(kBytes23)) {}
};

inline void store_luma_vbmi(const __m512i (&pixels)[4], const Rgba512 &k, uint8_t *y) {
  __m512i sums[4];
#pragma GCC unroll 4
  for (int r = 0; r < 4; ++r)
    sums[r] = _mm512_dpbusd_epi32(_mm512_dpbusd_epi32(k.luma_bias, pixels[r], k.luma_low),
                                  pixels[r], k.luma_high);
  const __m512i low = _mm512_permutex2var_epi8(sums[0], k.first_half, sums[1]);
  const __m512i high = _mm512_permutex2var_epi8(sums[2], k.second_half, sums[3]);
  _mm512_storeu_si512(y, _mm512_mask_blend_epi8(0xFFFFFFFF00000000ull, low, high));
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

void rgba_to_i420_rows_vbmi(const uint8_t *row0, const uint8_t *row1, uint8_t *y0, uint8_t *y1,
                            uint8_t *u, uint8_t *v, int count, const RgbaRowConstants &constants) {
  const Rgba512 k(constants);
  for (int i = 0; i < count; i += 32) {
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
    _mm256_storeu_si256(
        reinterpret_cast<__m256i *>(u + i),
        _mm512_castsi512_si256(_mm512_permutex2var_epi8(u_sums[0], k.first_half, u_sums[1])));
    _mm256_storeu_si256(
        reinterpret_cast<__m256i *>(v + i),
        _mm512_castsi512_si256(_mm512_permutex2var_epi8(v_sums[0], k.first_half, v_sums[1])));
  }
}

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
  static constexpr std::array<std::array<uint8_t, 64>, 4> kIndex = {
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

inline void rgba_from_pairs_vbmi(__m512i yv, __m512i yu, const Yuv512 &k, uint8_t *rgba) {
  const __m512i r = _mm512_dpwssd_epi32(k.bias_r, yv, k.r_on_yv);
  const __m512i g =
      _mm512_dpwssd_epi32(_mm512_dpwssd_epi32(k.bias_g, yv, k.g_on_yv), yu, k.g_on_yu);
  const __m512i b = _mm512_dpwssd_epi32(k.bias_b, yu, k.b_on_yu);
  const __m512i rg = _mm512_permutex2var_epi8(r, k.words, g);
  const __m512i ba = _mm512_permutex2var_epi8(b, k.words, k.alpha);
  _mm512_storeu_si512(rgba, _mm512_permutexvar_epi8(k.order, _mm512_packus_epi16(rg, ba)));
}

// 32 pixels: luma bytes in y (first source), chroma bytes in u and v.
template <Source S>
inline void yuv_block_vbmi(__m512i y, __m512i u, __m512i v, const Yuv512 &k,
                           const __m512i (&index)[4], uint8_t *rgba) {
#pragma GCC unroll 2
  for (int group = 0; group < 2; ++group) {
    const __m512i yv = _mm512_maskz_permutex2var_epi8(kLowBytesOfWords, y, index[2 * group], v);
    const __m512i yu = _mm512_maskz_permutex2var_epi8(kLowBytesOfWords, y, index[2 * group + 1], u);
    rgba_from_pairs_vbmi(yv, yu, k, rgba + 64 * group);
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

void half8_row_vbmi(const uint8_t *y, const uint8_t *u, const uint8_t *v, uint8_t *rgba, int count,
                    const YuvRowConstants &constants) {
  const Yuv512 k(constants);
  const IndexRegs<Source::kHalf8> t;
  for (int x = 0; x < count; x += 32) {
    const __m256i chroma = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(u + x / 2))),
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(v + x / 2)), 1);
    const __m512i c = _mm512_castsi256_si512(chroma);
    yuv_block_vbmi<Source::kHalf8>(load_bytes(y + x, 32), c, c, k, t.index, rgba + 4 * x);
  }
}

void full8_row_vbmi(const uint8_t *y, const uint8_t *u, const uint8_t *v, uint8_t *rgba, int count,
                    const YuvRowConstants &constants) {
  const Yuv512 k(constants);
  const IndexRegs<Source::kFull8> t;
  for (int x = 0; x < count; x += 32)
    yuv_block_vbmi<Source::kFull8>(load_bytes(y + x, 32), load_bytes(u + x, 32),
                                   load_bytes(v + x, 32), k, t.index, rgba + 4 * x);
}

void nv12_row_vbmi(const uint8_t *y, const uint8_t *uv, uint8_t *rgba, int count,
                   const YuvRowConstants &constants) {
  const Yuv512 k(constants);
  const IndexRegs<Source::kNv12> t;
  for (int x = 0; x < count; x += 32) {
    const __m512i c = load_bytes(uv + x, 32);
    yuv_block_vbmi<Source::kNv12>(load_bytes(y + x, 32), c, c, k, t.index, rgba + 4 * x);
  }
}

void p010_row_vbmi(const uint8_t *y, const uint8_t *uv, uint8_t *rgba, int count,
                   const YuvRowConstants &constants) {
  const Yuv512 k(constants);
  const IndexRegs<Source::kP010> t;
  for (int x = 0; x < count; x += 32) {
    const __m512i c = load_bytes(uv + 2 * x, 64);
    yuv_block_vbmi<Source::kP010>(load_bytes(y + 2 * x, 64), c, c, k, t.index, rgba + 4 * x);
  }
}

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
  static constexpr std::array<std::array<uint8_t, 64>, 4> kIndex = {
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

inline void store_rgba_sums(__m512i r, __m512i g, __m512i b, const YuvPair512 &k, uint8_t *rgba) {
  const __m512i rg = _mm512_permutex2var_epi8(r, k.words, g);
  const __m512i ba = _mm512_permutex2var_epi8(b, k.words, k.alpha);
  _mm512_storeu_si512(rgba, _mm512_permutexvar_epi8(k.order, _mm512_packus_epi16(rg, ba)));
}

// 32 pixels of two rows: luma bytes in y0 and y1, the chroma in c.
inline void yuv_row_pair_block(__m512i y0, __m512i y1, __m512i c, const YuvPair512 &k,
                               uint8_t *out0, uint8_t *out1) {
#pragma GCC unroll 2
  for (int group = 0; group < 2; ++group) {
    const __m512i uv = _mm512_maskz_permutexvar_epi8(kLowBytesOfWords, k.index[group], c);
    const __m512i cr = _mm512_dpwssd_epi32(k.bias_r, uv, k.r_on_uv);
    const __m512i cg = _mm512_dpwssd_epi32(k.bias_g, uv, k.g_on_uv);
    const __m512i cb = _mm512_dpwssd_epi32(k.bias_b, uv, k.b_on_uv);
    const __m512i l0 = _mm512_madd_epi16(
        _mm512_maskz_permutexvar_epi8(kFirstByteOfDwords, k.index[2 + group], y0), k.y_gain);
    store_rgba_sums(_mm512_add_epi32(l0, cr), _mm512_add_epi32(l0, cg), _mm512_add_epi32(l0, cb), k,
                    out0 + 64 * group);
    const __m512i l1 = _mm512_madd_epi16(
        _mm512_maskz_permutexvar_epi8(kFirstByteOfDwords, k.index[2 + group], y1), k.y_gain);
    store_rgba_sums(_mm512_add_epi32(l1, cr), _mm512_add_epi32(l1, cg), _mm512_add_epi32(l1, cb), k,
                    out1 + 64 * group);
  }
}

void i420_row_pair_vbmi(const uint8_t *y0, const uint8_t *y1, const uint8_t *u, const uint8_t *v,
                        uint8_t *out0, uint8_t *out1, int count, const YuvRowConstants &constants) {
  const YuvPair512 k(constants, std::integral_constant<Source, Source::kHalf8>{});
  for (int x = 0; x < count; x += 32) {
    const __m256i chroma = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(u + x / 2))),
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(v + x / 2)), 1);
    yuv_row_pair_block(load_bytes(y0 + x, 32), load_bytes(y1 + x, 32),
                       _mm512_castsi256_si512(chroma), k, out0 + 4 * x, out1 + 4 * x);
  }
}

void nv12_row_pair_vbmi(const uint8_t *y0, const uint8_t *y1, const uint8_t *uv, uint8_t *out0,
                        uint8_t *out1, int count, const YuvRowConstants &constants) {
  const YuvPair512 k(constants, std::integral_constant<Source, Source::kNv12>{});
  for (int x = 0; x < count; x += 32)
    yuv_row_pair_block(load_bytes(y0 + x, 32), load_bytes(y1 + x, 32), load_bytes(uv + x, 32), k,
                       out0 + 4 * x, out1 + 4 * x);
}

void p010_row_pair_vbmi(const uint8_t *y0, const uint8_t *y1, const uint8_t *uv, uint8_t *out0,
                        uint8_t *out1, int count, const YuvRowConstants &constants) {
  const YuvPair512 k(constants, std::integral_constant<Source, Source::kP010>{});
  for (int x = 0; x < count; x += 32)
    yuv_row_pair_block(load_bytes(y0 + 2 * x, 64), load_bytes(y1 + 2 * x, 64),
                       load_bytes(uv + 2 * x, 64), k, out0 + 4 * x, out1 + 4 * x);
}

}  // namespace

void init_rows_avx512(RowFunctions &table) {
  install_rows<Avx512>(table);
  table.rgba_to_i420 = {&rgba_to_i420_rows_vbmi, 32};
  table.half8 = {&half8_row_vbmi, 32};
  table.full8 = {&full8_row_vbmi, 32};
  table.nv12 = {&nv12_row_vbmi, 32};
  table.p010 = {&p010_row_vbmi, 32};
  table.half8_pair = {&i420_row_pair_vbmi, 32};
  table.nv12_pair = {&nv12_row_pair_vbmi, 32};
  table.p010_pair = {&p010_row_pair_vbmi, 32};
}

}  // namespace quorix::pixel
