/*
 * Converts generated frames with the functions of a PixelApi and hands each result to the sink
 * under a name built from converter, size, padding, matrix and range. That name also seeds the
 * generator, so a case's input depends on nothing else, and adding or reordering table rows leaves
 * the other cases alone. run_pixel_cases walks the tables and picks a runner by layout; the runner
 * draws its input, fills the output with a marker byte and makes one converter call. The pointers
 * are called unchecked, so PixelApi::complete() has to hold first.
 */
#include "pixel_cases.h"

#include <cstdint>

namespace quorix::crosscheck {
namespace {

// splitmix64, seeded from the case name (FNV-1a): the same bytes everywhere.
class Random {
 public:
  explicit Random(const std::string &name) {
    state_ = 0xcbf29ce484222325u;
    // Unsigned 64-bit arithmetic wraps by definition, so the hash and the steps in next() don't
    // depend on the compiler or its standard library.
    for (unsigned char c : name) state_ = (state_ ^ c) * 0x100000001b3u;
  }
  uint64_t next() {
    uint64_t z = (state_ += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
  }
  Bytes bytes(size_t size) {
    Bytes out(size);
    // One draw per byte, keeping its top 8 bits. The order of the bytes() calls therefore fixes
    // what each plane holds: drawing V before U would change the input and no longer match a
    // stored reference.
    for (uint8_t &b : out) b = static_cast<uint8_t>(next() >> 56);
    return out;
  }

 private:
  uint64_t state_;
};

struct Geometry {
  int32_t width;
  int32_t height;
  int32_t pad;  // bytes added to every default pitch; 0 passes pitch 0 (the default)
};
// One pixel, odd sizes, and widths past the AVX-512 step (64 pixels) with tails.
constexpr Geometry kGeometries[] = {{1, 1, 0},   {2, 2, 0},    {5, 3, 0},
                                    {130, 4, 0}, {131, 5, 16}, {257, 3, 0}};

enum class Layout { kPlanar, kSemiplanar, kFromRgba };

using PlanarToRgba = decltype(quorix_i420_to_rgba);
using SemiplanarToRgba = decltype(quorix_nv12_to_rgba);

// The layout decides which member pointer is read, so a row must set the one that fits. The
// kFromRgba rows leave both null because run_from_rgba calls rgba_to_i420 by itself.
struct Converter {
  const char *name;
  Layout layout;
  int sample_bytes;  // 1 or 2 (10-bit words)
  int shift_x;       // chroma subsampling
  int shift_y;
  PlanarToRgba *PixelApi::*planar = nullptr;
  SemiplanarToRgba *PixelApi::*semiplanar = nullptr;
};
const Converter kConverters[] = {
    {"i420", Layout::kPlanar, 1, 1, 1, &PixelApi::i420},
    {"i420p10", Layout::kPlanar, 2, 1, 1, &PixelApi::i420p10},
    {"i422", Layout::kPlanar, 1, 1, 0, &PixelApi::i422},
    {"i422p10", Layout::kPlanar, 2, 1, 0, &PixelApi::i422p10},
    {"i444", Layout::kPlanar, 1, 0, 0, &PixelApi::i444},
    {"i444p10", Layout::kPlanar, 2, 0, 0, &PixelApi::i444p10},
    {"nv12", Layout::kSemiplanar, 1, 1, 1, nullptr, &PixelApi::nv12},
    {"p010", Layout::kSemiplanar, 2, 1, 1, nullptr, &PixelApi::p010},
    {"rgba_to_i420", Layout::kFromRgba, 1, 1, 1},
    {"bgra_to_i420", Layout::kFromRgba, 1, 1, 1},
};

Bytes run_planar(const PixelApi &api, const Converter &c, const Geometry &g, int32_t full_range,
                 int32_t matrix, Random &random) {
  // Rounds up so that an odd edge still gets a chroma sample: width 5 gives (5 + 1) >> 1 = 3 with
  // shift 1, and stays 5 with shift 0.
  const int32_t chroma_width = (g.width + c.shift_x) >> c.shift_x;
  const int32_t chroma_height = (g.height + c.shift_y) >> c.shift_y;
  const int32_t y_pitch = g.width * c.sample_bytes + g.pad;
  const int32_t c_pitch = chroma_width * c.sample_bytes + g.pad;
  const Bytes y = random.bytes(static_cast<size_t>(y_pitch) * g.height);
  const Bytes u = random.bytes(static_cast<size_t>(c_pitch) * chroma_height);
  const Bytes v = random.bytes(static_cast<size_t>(c_pitch) * chroma_height);
  // The output has no pitch: rows are packed at width * 4. Bytes a converter leaves alone stay
  // 0xA5 and become part of the compared block.
  Bytes rgba(static_cast<size_t>(g.width) * g.height * 4, 0xA5);
  // Without padding the pitches passed are 0: the layout's defaults.
  const int32_t yp = g.pad ? y_pitch : 0;
  const int32_t cp = g.pad ? c_pitch : 0;
  (api.*c.planar)(y.data(), u.data(), v.data(), yp, cp, cp, g.width, g.height, rgba.data(),
                  full_range, matrix);
  return rgba;
}

Bytes run_semiplanar(const PixelApi &api, const Converter &c, const Geometry &g, int32_t full_range,
                     int32_t matrix, Random &random) {
  const int32_t chroma_height = (g.height + 1) / 2;
  const int32_t y_pitch = g.width * c.sample_bytes + g.pad;
  // The default chroma pitch is the luma's (width samples); an explicit one
  // holds every whole (U, V) pair.
  const int32_t uv_pitch =
      g.pad ? 2 * ((g.width + 1) / 2) * c.sample_bytes + g.pad : g.width * c.sample_bytes;
  const Bytes y = random.bytes(static_cast<size_t>(y_pitch) * g.height);
  // At 131x5 with padding 16, NV12 gets a chroma pitch of 2 * 66 + 16 = 148 bytes over 3 rows, 444
  // bytes in all.
  const Bytes uv = random.bytes(static_cast<size_t>(uv_pitch) * chroma_height);
  Bytes rgba(static_cast<size_t>(g.width) * g.height * 4, 0xA5);
  (api.*c.semiplanar)(y.data(), uv.data(), g.pad ? y_pitch : 0, g.pad ? uv_pitch : 0, g.width,
                      g.height, rgba.data(), full_range, matrix);
  return rgba;
}

Bytes run_from_rgba(const PixelApi &api, const Converter &c, const Geometry &g, int32_t full_range,
                    int32_t matrix, Random &random) {
  const int32_t pitch = g.width * 4 + g.pad;
  const Bytes rgba = random.bytes(static_cast<size_t>(pitch) * g.height);
  const size_t luma = static_cast<size_t>(g.width) * g.height;
  const size_t chroma = static_cast<size_t>((g.width + 1) / 2) * ((g.height + 1) / 2);
  // Y, U and V lie back to back without padding, even when the source is padded. For 5x3 that is
  // 15 + 6 + 6 = 27 bytes, with U at 15 and V at 21.
  Bytes planes(luma + 2 * chroma, 0xA5);
  // Both kFromRgba rows use the same export; the row's name alone sets the channel order flag, so
  // renaming the row would change what it tests.
  const int32_t bgra = std::string(c.name) == "bgra_to_i420";
  api.rgba_to_i420(rgba.data(), g.pad ? pitch : 0, g.width, g.height, planes.data(),
                   planes.data() + luma, planes.data() + luma + chroma, full_range, matrix, bgra);
  return planes;
}

}  // namespace

void run_pixel_cases(const PixelApi &api,
                     const std::function<void(const std::string &, const Bytes &)> &sink) {
  for (const Converter &c : kConverters) {
    for (const Geometry &g : kGeometries) {
      for (int32_t matrix = 0; matrix <= 2; ++matrix) {
        for (int32_t full_range = 0; full_range <= 1; ++full_range) {
          // Gives names such as pixel/nv12/131x5+16/matrix1/full. The name is seed and lookup key
          // at once: it must be unique, and changing its format changes the inputs and calls for a
          // new reference file.
          const std::string name = std::string("pixel/") + c.name + "/" + std::to_string(g.width) +
                                   "x" + std::to_string(g.height) + "+" + std::to_string(g.pad) +
                                   "/matrix" + std::to_string(matrix) +
                                   (full_range ? "/full" : "/limited");
          Random random(name);
          switch (c.layout) {
            case Layout::kPlanar:
              sink(name, run_planar(api, c, g, full_range, matrix, random));
              break;
            case Layout::kSemiplanar:
              sink(name, run_semiplanar(api, c, g, full_range, matrix, random));
              break;
            case Layout::kFromRgba:
              sink(name, run_from_rgba(api, c, g, full_range, matrix, random));
              break;
          }
        }
      }
    }
  }
}

}  // namespace quorix::crosscheck
