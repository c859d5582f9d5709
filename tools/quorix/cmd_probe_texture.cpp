#include "cmd_probe_texture.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "quorix_codecs.h"

namespace quorix::cli {
namespace {

// An even and an odd size: the odd one checks that only the frame area of
// the even-sized staging surface is measured.
struct ProbeSize {
  int32_t width, height;
};
constexpr ProbeSize kSizes[] = {{320, 240}, {321, 241}};

struct Route {
  const char *name;
  int32_t keyed_nt;
  int32_t rgba;
};
constexpr Route kRoutes[] = {
    {"B8G8R8A8, legacy shared handle", 0, 0},
    {"B8G8R8A8, keyed mutex + NT handle", 1, 0},
    {"R8G8B8A8, legacy shared handle", 0, 1},
    {"R8G8B8A8, keyed mutex + NT handle", 1, 1},
};

// The test textures' picture: pixel (x, y) holds (x + y), y, x, 255.
std::vector<uint8_t> test_picture(int32_t width, int32_t height) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      uint8_t *p = pixels.data() + (static_cast<size_t>(y) * width + x) * 4;
      p[0] = static_cast<uint8_t>(x + y);
      p[1] = static_cast<uint8_t>(y);
      p[2] = static_cast<uint8_t>(x);
      p[3] = 255;
    }
  return pixels;
}

// What quorix_rgba_to_i420 (BT.709, limited range) makes of the luma.
int64_t predicted_luma_sum(int32_t width, int32_t height, bool bgra) {
  const std::vector<uint8_t> pixels = test_picture(width, height);
  const size_t luma = static_cast<size_t>(width) * height;
  const size_t chroma = static_cast<size_t>((width + 1) / 2) * ((height + 1) / 2);
  std::vector<uint8_t> i420(luma + 2 * chroma);
  quorix_rgba_to_i420(pixels.data(), width * 4, width, height, i420.data(), i420.data() + luma,
                      i420.data() + luma + chroma, 0, 1, bgra ? 1 : 0);
  int64_t sum = 0;
  for (size_t i = 0; i < luma; ++i) sum += i420[i];
  return sum;
}

std::string last_error(VideoEncoderShim *encoder) {
  char text[256];
  const int32_t n = quorix_shim_mfenc_last_import_error(encoder, text, sizeof text);
  return std::string(text, static_cast<size_t>(n > 0 ? n : 0));
}

// One size on one encoder handle: every route. False when any fails.
bool probe_size(const ProbeSize &size) {
  VideoEncoderShim *encoder =
      quorix_shim_mfenc_create(0, size.width, size.height, 0, 0, 0, 0, nullptr);
  if (!encoder) {
    std::printf("  %dx%d: FAIL (no encoder)\n", size.width, size.height);
    return false;
  }
  if (!quorix_shim_mfenc_has_d3d11(encoder)) {
    std::printf("  %dx%d: FAIL (the encoder has no Direct3D 11 device: no texture input)\n",
                size.width, size.height);
    quorix_shim_mfenc_destroy(encoder);
    return false;
  }
  bool all = true;
  for (const Route &route : kRoutes) {
    void *texture =
        quorix_shim_mfenc_test_shared_fmt(size.width, size.height, 1, route.keyed_nt, route.rgba);
    const int64_t expected = predicted_luma_sum(size.width, size.height, route.rgba == 0);
    const int64_t measured = texture ? quorix_shim_mfenc_test_blt_luma_sum(encoder, texture) : -1;
    const bool pass = texture && measured == expected;
    all = all && pass;
    std::printf("  %dx%d %-34s %s: luma sum %lld, predicted %lld\n", size.width, size.height,
                route.name, pass ? "pass" : "FAIL", static_cast<long long>(measured),
                static_cast<long long>(expected));
    if (!texture) std::printf("      no test texture could be made\n");
    // The import's notes: the cross-device note and the sharing route taken.
    const std::string notes = last_error(encoder);
    if (!notes.empty()) std::printf("      %s\n", notes.c_str());
    quorix_shim_mfenc_test_texture_release(texture);
  }
  quorix_shim_mfenc_destroy(encoder);
  return all;
}

}  // namespace

int run_texture_probe() {
  std::printf(
      "texture input (test textures of their own device, converted by the encoder device's "
      "video processor)\n");
  bool all = true;
  for (const ProbeSize &size : kSizes) all = probe_size(size) && all;
  std::printf("texture input: %s\n", all ? "pass" : "FAIL");
  return all ? 0 : 1;
}

}  // namespace quorix::cli
