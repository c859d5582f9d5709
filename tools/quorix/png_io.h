// 8-bit RGBA pictures to and from PNG files through libpng. Reading takes
// every kind of PNG (grey, grey with alpha, palette, RGB, RGBA; 1 to 16 bits)
// and expands it to 8-bit RGBA with libpng's transforms (16 bits rounded to
// 8, an opaque alpha where the file has none), and caps the size; every
// failure comes back as a message, never as a crash.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorix::cli {

struct RgbaImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;  // 4 bytes a pixel, rows packed
  // What the file held, when it was read from one: "8-bit RGB",
  // "16-bit grey + alpha", "8-bit palette + transparency", ...
  std::string kind;
  bool converted = false;  // the file was not 8-bit RGB or RGBA
  bool has_alpha = false;  // the file held transparency
};

constexpr int32_t kMaxPictureSide = 16384;
constexpr int64_t kMaxPicturePixels = int64_t{1} << 26;  // 64 Mpixel: 256 MiB as RGBA

// Returns an empty string on success, else why not. "-" reads standard input.
std::string read_png(const std::string &path, RgbaImage &image);
// Writes RGB (alpha dropped: the converters always make it opaque) through
// OutputFile; prints why and returns false on failure.
bool write_png(const std::string &path, const RgbaImage &image);

}  // namespace quorix::cli
