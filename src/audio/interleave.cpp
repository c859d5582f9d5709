#include "audio/interleave.h"

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorix::audio {
namespace {

#if defined(__SSE2__)
// Four stereo frames per step into 16-byte aligned output, from frame `i`;
// returns the first frame not written.
template <bool kStreaming>
size_t interleave_stereo_sse2(const float *left, const float *right, size_t i, size_t count,
                              float *out) {
  for (; i + 4 <= count; i += 4) {
    const __m128 l = _mm_loadu_ps(left + i);
    const __m128 r = _mm_loadu_ps(right + i);
    if constexpr (kStreaming) {
      _mm_stream_ps(out + 2 * i, _mm_unpacklo_ps(l, r));
      _mm_stream_ps(out + 2 * i + 4, _mm_unpackhi_ps(l, r));
    } else {
      _mm_storeu_ps(out + 2 * i, _mm_unpacklo_ps(l, r));
      _mm_storeu_ps(out + 2 * i + 4, _mm_unpackhi_ps(l, r));
    }
  }
  if constexpr (kStreaming) _mm_sfence();
  return i;
}
#endif

void interleave_stereo(const float *__restrict left, const float *__restrict right, size_t count,
                       float *__restrict out, OutputStores stores) {
  size_t i = 0;
#if defined(__SSE2__)
  // Frames are 8 bytes: one frame brings the output to 16-byte alignment, which
  // streaming stores need.
  if (stores == OutputStores::kStreaming) {
    if ((reinterpret_cast<uintptr_t>(out) & 15) == 8 && count > 0) {
      out[0] = left[0];
      out[1] = right[0];
      i = 1;
    }
    if ((reinterpret_cast<uintptr_t>(out + 2 * i) & 15) == 0)
      i = interleave_stereo_sse2<true>(left, right, i, count, out);
  }
  i = interleave_stereo_sse2<false>(left, right, i, count, out);
#else
  (void)stores;
#endif
  for (; i < count; ++i) {
    out[2 * i] = left[i];
    out[2 * i + 1] = right[i];
  }
}

}  // namespace

void interleave(const float *const *planes, int channels, size_t count, float *out,
                OutputStores stores) {
  if (channels == 2) {
    interleave_stereo(planes[0], planes[1], count, out, stores);
    return;
  }
  for (size_t i = 0; i < count; ++i)
    for (int c = 0; c < channels; ++c) *out++ = planes[c][i];
}

}  // namespace quorix::audio
