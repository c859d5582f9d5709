// Helpers for the encoder's texture-path tests: textures and devices that
// release themselves, host pictures in RGBA or BGRA and what the library's
// own converter makes of them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/com_ref.h"
#include "platform/d3d11.h"
#include "platform/d3d11_1.h"
#include "platform/dxgi1_2.h"
#include "quorix_codecs.h"

namespace quorix::test {

struct TextureRelease {
  void operator()(void *texture) const { quorix_shim_mfenc_test_texture_release(texture); }
};
// A test texture of the diagnostics exports, released with their call.
using TestTexture = std::unique_ptr<void, TextureRelease>;

inline TestTexture test_texture(int32_t width, int32_t height, bool pattern, bool keyed_nt,
                                bool rgba) {
  return TestTexture(quorix_shim_mfenc_test_shared_fmt(width, height, pattern ? 1 : 0,
                                                       keyed_nt ? 1 : 0, rgba ? 1 : 0));
}

// The bytes the test textures hold: with `pattern`, pixel (x, y) is
// (x + y), y, x, 255 (each mod 256) in memory order, else 80 80 80 FF.
std::vector<uint8_t> test_picture(int width, int height, bool pattern);

// What quorix_rgba_to_i420 makes of a picture of 4-byte pixels (rows of
// width * 4 bytes): BT.709, limited range. Planes back to back: Y (width x
// height), U and V ((width + 1) / 2 x (height + 1) / 2).
std::vector<uint8_t> converted_i420(const std::vector<uint8_t> &pixels, int width, int height,
                                    bool bgra);

// The sum of the luma bytes quorix_rgba_to_i420 predicts for a picture.
int64_t predicted_luma_sum(const std::vector<uint8_t> &pixels, int width, int height, bool bgra);

// A moving picture in 4-byte pixels: smooth colour waves drifting across,
// red, green and blue at the channel positions of the layout.
std::vector<uint8_t> moving_picture(int width, int height, int frame, bool bgra);

// An I420 picture (w x h, chroma rounded up) as NV12 with an even stride,
// the last column repeated. As an NV12 texture holds it (`texture`): luma
// rows to the even height, the last row repeated, then the chroma; as the
// encoder takes NV12 from memory: the chroma right below the h luma rows.
std::vector<uint8_t> nv12_of(const std::vector<uint8_t> &i420, int width, int height,
                             bool texture = true);

// A device of the test's own, as a host makes one (BGRA and video support).
ComRef<ID3D11Device> host_device();

// A B8G8R8A8 or R8G8B8A8 texture of `device` holding `pixels`, shared as
// `misc` says (0: not shareable).
ComRef<ID3D11Texture2D> rgb_texture(ID3D11Device *device, int width, int height,
                                    const std::vector<uint8_t> &pixels, bool rgba, UINT misc);

// An NV12 render target of `device` (even sides), holding `nv12` (rows of
// `width` bytes, the chroma rows right below the luma) when given, shared as
// `misc` says.
ComRef<ID3D11Texture2D> nv12_texture(ID3D11Device *device, int width, int height,
                                     const std::vector<uint8_t> *nv12, UINT misc);

// An NT handle of a shareable texture (closed by the caller).
HANDLE nt_handle_of(ID3D11Texture2D *texture);

}  // namespace quorix::test
