// Fuzz target: the nine converters (eight YUV -> RGBA, RGBA -> I420) on random
// sizes, pitches, matrices and flags, on every instruction-set tier. Each
// input and output plane is exactly as large as its layout says and touches a
// guard page, so a read or write outside it faults. The output must equal the
// scalar reference byte for byte, and a call with an argument the converters
// refuse (no size, a null plane) must write nothing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "guarded_planes.h"
#include "pixel/cpu_features.h"
#include "pixel/testing/reference.h"
#include "pixel/testing/yuv_exports.h"
#include "quorix_codecs.h"
#include "silence_check.h"

namespace {

using quorix::fuzz::GuardedArena;
using quorix::pixel::reference::YuvLayout;

constexpr int32_t kMaxWidth = 1024;
constexpr int32_t kMaxHeight = 256;
constexpr int64_t kMaxPixels = 1 << 13;
constexpr int32_t kMaxPitchExtra = 256;
// Largest plane: 16-bit rows of the widest frame plus the extra pitch, or the
// RGBA output of the largest frame.
constexpr size_t kArenaBytes = 1 << 20;

// Reads the input front to back; past its end every value is 0.
class InputReader {
 public:
  InputReader(const uint8_t *data, size_t size) : data_(data), size_(size) {}
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t word() { return static_cast<uint16_t>(byte() | byte() << 8); }
  const uint8_t *rest() const { return data_ + at_; }
  size_t rest_size() const { return size_ - at_; }

 private:
  const uint8_t *data_;
  size_t size_;
  size_t at_ = 0;
};

using quorix::pixel::reference::kYuvExports;
using quorix::pixel::reference::YuvExport;

// The YUV exports, then RGBA -> I420.
constexpr int kConverterCount = sizeof(kYuvExports) / sizeof(kYuvExports[0]) + 1;

constexpr int32_t kMatrices[] = {0, 1, 2, 3, -1, 7, INT32_MIN, INT32_MAX};
constexpr int32_t kFlags[] = {0, 1, -1, 255};

GuardedArena &arena(int index) {
  static GuardedArena arenas[] = {GuardedArena(kArenaBytes), GuardedArena(kArenaBytes),
                                  GuardedArena(kArenaBytes), GuardedArena(kArenaBytes)};
  return arenas[index];
}

// How one plane is laid out for this call: the pitch argument, the stride it
// stands for, and the bytes the layout says the plane spans.
struct Plane {
  int32_t pitch_argument = 0;
  int64_t stride = 0;
  int64_t rows = 0;
  int64_t row_bytes = 0;
  size_t bytes() const { return static_cast<size_t>((rows - 1) * stride + row_bytes); }
};

// A pitch of 0 or below means the layout's default; a positive one is used as
// given, also when it is shorter than a row (rows then overlap).
Plane choose_plane(InputReader &in, int64_t rows, int64_t default_stride, int64_t row_bytes_default,
                   int64_t row_bytes_given) {
  const uint16_t choice = in.word();
  Plane plane;
  plane.rows = rows;
  switch (choice & 3) {
    case 0:
      plane.pitch_argument = (choice & 4) ? -static_cast<int32_t>(choice >> 3) : 0;
      plane.stride = default_stride;
      plane.row_bytes = row_bytes_default;
      return plane;
    case 3:
      plane.pitch_argument = static_cast<int32_t>(1 + (choice >> 2) % row_bytes_given);
      break;
    default:
      plane.pitch_argument = static_cast<int32_t>(row_bytes_given + (choice >> 2) % kMaxPitchExtra);
      break;
  }
  plane.stride = plane.pitch_argument;
  plane.row_bytes = row_bytes_given;
  return plane;
}

// Places a plane in its arena and fills it with the input's remaining bytes
// (repeated), or a fixed pattern when none remain.
uint8_t *fill_plane(int arena_index, const Plane &plane, bool at_end, const InputReader &in) {
  uint8_t *start = arena(arena_index).place(plane.bytes(), at_end);
  const size_t size = plane.bytes();
  if (in.rest_size() == 0) {
    for (size_t i = 0; i < size; ++i) start[i] = static_cast<uint8_t>(i * 37 + 11);
    return start;
  }
  for (size_t done = 0; done < size;) {
    const size_t take = std::min(in.rest_size(), size - done);
    std::memcpy(start + done, in.rest(), take);
    done += take;
  }
  return start;
}

constexpr uint8_t kUntouched = 0xA5;

[[noreturn]] void report(const char *what, const char *converter, int32_t width, int32_t height,
                         size_t offset) {
  std::fprintf(stderr, "%s: %s %dx%d, first difference at byte %zu (tiers 0x%x)\n", what, converter,
               width, height, offset, quorix::pixel::active_cpu_flags());
  std::abort();
}

void expect_same(const uint8_t *got, const uint8_t *want, size_t size, const char *converter,
                 int32_t width, int32_t height) {
  if (std::memcmp(got, want, size) == 0) return;
  size_t at = 0;
  while (got[at] == want[at]) ++at;
  report("output differs from the reference", converter, width, height, at);
}

void expect_untouched(const uint8_t *plane, size_t size, const char *converter, int32_t width,
                      int32_t height) {
  for (size_t i = 0; i < size; ++i)
    if (plane[i] != kUntouched) report("refused call wrote", converter, width, height, i);
}

// Which argument a refused call breaks: 0 width, 1 height, then the pointers.
struct Refusal {
  bool active = false;
  int which = 0;
  int32_t bad_size = 0;
};

Refusal choose_refusal(InputReader &in, int pointer_count) {
  const uint8_t choice = in.byte();
  Refusal refusal;
  refusal.active = (choice & 0x0f) == 0;  // one call in sixteen
  refusal.which = (choice >> 4) % (2 + pointer_count);
  refusal.bad_size = (choice & 0x10) ? 0 : -static_cast<int32_t>(1 + (choice >> 5));
  return refusal;
}

void convert_yuv(const YuvExport &converter, InputReader &in, int32_t width, int32_t height,
                 bool guard_end, int32_t full_range, int32_t matrix) {
  const int64_t bps = converter.bytes_per_sample;
  const int64_t chroma_width = converter.half_width ? (int64_t{width} + 1) / 2 : width;
  const int64_t chroma_rows = converter.half_height ? (int64_t{height} + 1) / 2 : height;
  const Plane y = choose_plane(in, height, bps * width, bps * width, bps * width);
  Plane u, v;
  if (converter.planar) {
    u = choose_plane(in, chroma_rows, bps * chroma_width, bps * chroma_width, bps * chroma_width);
    v = choose_plane(in, chroma_rows, bps * chroma_width, bps * chroma_width, bps * chroma_width);
  } else {
    // One interleaved plane: the default pitch is a luma row's bytes, which
    // for an odd width holds one pair less than a given pitch must.
    u = choose_plane(in, chroma_rows, bps * width, bps * width, 2 * bps * chroma_width);
  }
  const Refusal refusal = choose_refusal(in, converter.planar ? 4 : 3);
  const uint8_t *y_plane = fill_plane(0, y, guard_end, in);
  const uint8_t *u_plane = fill_plane(1, u, !guard_end, in);
  const uint8_t *v_plane = converter.planar ? fill_plane(2, v, guard_end, in) : nullptr;
  const size_t out_size = static_cast<size_t>(4 * int64_t{width} * height);
  uint8_t *out = arena(3).place(out_size, guard_end);
  std::memset(out, kUntouched, out_size);

  int32_t call_width = width, call_height = height;
  const uint8_t *call_y = y_plane, *call_u = u_plane, *call_v = v_plane;
  uint8_t *call_out = out;
  if (refusal.active) {
    const uint8_t *null_plane = nullptr;
    switch (refusal.which) {
      case 0:
        call_width = refusal.bad_size;
        break;
      case 1:
        call_height = refusal.bad_size;
        break;
      case 2:
        call_y = null_plane;
        break;
      case 3:
        call_u = null_plane;
        break;
      case 4:
        call_out = nullptr;
        break;
      default:
        call_v = null_plane;
        break;
    }
  }
  {
    const quorix::fuzz::SilenceCheck silence;
    if (converter.planar)
      converter.planar(call_y, call_u, call_v, y.pitch_argument, u.pitch_argument, v.pitch_argument,
                       call_width, call_height, call_out, full_range, matrix);
    else
      converter.semi_planar(call_y, call_u, y.pitch_argument, u.pitch_argument, call_width,
                            call_height, call_out, full_range, matrix);
  }
  if (refusal.active) {
    expect_untouched(out, out_size, converter.name, width, height);
    return;
  }
  std::vector<uint8_t> want(out_size);
  quorix::pixel::reference::yuv_to_rgba(converter.layout, y_plane, u_plane, v_plane,
                                        y.pitch_argument, u.pitch_argument, v.pitch_argument, width,
                                        height, want.data(), full_range, matrix);
  expect_same(out, want.data(), out_size, converter.name, width, height);
}

void convert_rgba(InputReader &in, int32_t width, int32_t height, bool guard_end,
                  int32_t full_range, int32_t matrix, int32_t bgra) {
  const Plane rgba =
      choose_plane(in, height, 4 * int64_t{width}, 4 * int64_t{width}, 4 * int64_t{width});
  const Refusal refusal = choose_refusal(in, 4);
  const uint8_t *pixels = fill_plane(0, rgba, guard_end, in);
  const size_t luma_size = static_cast<size_t>(int64_t{width} * height);
  const size_t chroma_size =
      static_cast<size_t>(((int64_t{width} + 1) / 2) * ((int64_t{height} + 1) / 2));
  uint8_t *y = arena(1).place(luma_size, guard_end);
  uint8_t *u = arena(2).place(chroma_size, !guard_end);
  uint8_t *v = arena(3).place(chroma_size, guard_end);
  std::memset(y, kUntouched, luma_size);
  std::memset(u, kUntouched, chroma_size);
  std::memset(v, kUntouched, chroma_size);

  int32_t call_width = width, call_height = height;
  const uint8_t *call_pixels = pixels;
  uint8_t *call_y = y, *call_u = u, *call_v = v;
  if (refusal.active) {
    switch (refusal.which) {
      case 0:
        call_width = refusal.bad_size;
        break;
      case 1:
        call_height = refusal.bad_size;
        break;
      case 2:
        call_pixels = nullptr;
        break;
      case 3:
        call_y = nullptr;
        break;
      case 4:
        call_u = nullptr;
        break;
      default:
        call_v = nullptr;
        break;
    }
  }
  {
    const quorix::fuzz::SilenceCheck silence;
    quorix_rgba_to_i420(call_pixels, rgba.pitch_argument, call_width, call_height, call_y, call_u,
                        call_v, full_range, matrix, bgra);
  }
  if (refusal.active) {
    expect_untouched(y, luma_size, "rgba_to_i420 Y", width, height);
    expect_untouched(u, chroma_size, "rgba_to_i420 U", width, height);
    expect_untouched(v, chroma_size, "rgba_to_i420 V", width, height);
    return;
  }
  std::vector<uint8_t> want_y(luma_size), want_u(chroma_size), want_v(chroma_size);
  quorix::pixel::reference::rgba_to_i420(pixels, rgba.pitch_argument, width, height, want_y.data(),
                                         want_u.data(), want_v.data(), full_range, matrix, bgra);
  expect_same(y, want_y.data(), luma_size, "rgba_to_i420 Y", width, height);
  expect_same(u, want_u.data(), chroma_size, "rgba_to_i420 U", width, height);
  expect_same(v, want_v.data(), chroma_size, "rgba_to_i420 V", width, height);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  InputReader in(data, size);
  const int converter = in.byte() % kConverterCount;
  const uint8_t flags = in.byte();
  const int32_t matrix = kMatrices[flags & 7];
  const int32_t full_range = kFlags[(flags >> 3) & 3];
  const int32_t bgra = kFlags[(flags >> 5) & 3];
  const bool guard_end = (flags & 0x80) == 0;
  quorix::pixel::set_cpu_flag_mask(in.byte() & quorix::pixel::kCpuAll);
  const int32_t width = 1 + in.word() % kMaxWidth;
  const int32_t height =
      std::min<int32_t>(1 + in.word() % kMaxHeight, static_cast<int32_t>(kMaxPixels / width));
  if (converter < kConverterCount - 1)
    convert_yuv(kYuvExports[converter], in, width, height, guard_end, full_range, matrix);
  else
    convert_rgba(in, width, height, guard_end, full_range, matrix, bgra);
  return 0;
}
