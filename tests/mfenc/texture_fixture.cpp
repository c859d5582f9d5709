/*
 * Builds the pictures and Direct3D 11 textures that the encoder tests send, and the values they
 * expect back. Generated 4-byte pixels go through the library's converter to I420, which is either
 * summed, kept as the reference picture or repacked as NV12 for upload. Both texture builders
 * share one creation helper, and textures must come from the device that will use them or be
 * created shareable. Direct3D failures are recorded as non-fatal test failures, so execution
 * continues and a caller can get an empty reference or a null handle.
 */
#include "texture_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace quorix::test {

std::vector<uint8_t> test_picture(int width, int height, bool pattern) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t *pixel = pixels.data() + (static_cast<size_t>(y) * width + x) * 4;
      // The casts keep the low byte: at x = 200, y = 100 the sum 300 is stored as 44.
      pixel[0] = pattern ? static_cast<uint8_t>(x + y) : 0x80;
      pixel[1] = pattern ? static_cast<uint8_t>(y) : 0x80;
      pixel[2] = pattern ? static_cast<uint8_t>(x) : 0x80;
      pixel[3] = 0xFF;
    }
  return pixels;
}

std::vector<uint8_t> converted_i420(const std::vector<uint8_t> &pixels, int width, int height,
                                    bool bgra) {
  const size_t luma = static_cast<size_t>(width) * height;
  // Halves are rounded up so an odd last column or row keeps its chroma sample: 1279 x 719 gives
  // 640 x 360 per plane.
  const size_t chroma = static_cast<size_t>((width + 1) / 2) * ((height + 1) / 2);
  std::vector<uint8_t> i420(luma + 2 * chroma);
  quorix_rgba_to_i420(pixels.data(), width * 4, width, height, i420.data(), i420.data() + luma,
                      i420.data() + luma + chroma, /*full_range=*/0, /*matrix=*/1, bgra ? 1 : 0);
  return i420;
}

int64_t predicted_luma_sum(const std::vector<uint8_t> &pixels, int width, int height, bool bgra) {
  const std::vector<uint8_t> i420 = converted_i420(pixels, width, height, bgra);
  int64_t sum = 0;
  // The bound stops at the end of the Y plane, so the chroma that follows is left out.
  for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) sum += i420[i];
  return sum;
}

std::vector<uint8_t> moving_picture(int width, int height, int frame, bool bgra) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  std::vector<double> columns(width), rows(height);
  // The waves depend on one axis each, so they are computed once per column and row. A new frame
  // moves them 9 pixels left and 5 up: column 0 of frame 1 equals column 9 of frame 0.
  for (int x = 0; x < width; ++x) columns[x] = std::sin((x + 9.0 * frame) / 53.0);
  for (int y = 0; y < height; ++y) rows[y] = std::cos((y + 5.0 * frame) / 41.0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t *p = pixels.data() + (static_cast<size_t>(y) * width + x) * 4;
      // The product stays within -1 to 1, so red lies between 38 and 218 and the cast cannot wrap.
      const auto red = static_cast<uint8_t>(128 + 90 * columns[x] * rows[y]);
      const auto green = static_cast<uint8_t>(128 + 80 * rows[y]);
      const auto blue = static_cast<uint8_t>(128 + 80 * columns[x]);
      p[0] = bgra ? blue : red;
      p[1] = green;
      p[2] = bgra ? red : blue;
      p[3] = 0xFF;
    }
  return pixels;
}

std::vector<uint8_t> nv12_of(const std::vector<uint8_t> &i420, int width, int height,
                             bool texture) {
  const int even_w = (width + 1) & ~1, even_h = (height + 1) & ~1;
  const int luma_rows = texture ? even_h : height;
  const int cw = (width + 1) / 2, ch = (height + 1) / 2;
  const uint8_t *u = i420.data() + static_cast<size_t>(width) * height;
  const uint8_t *v = u + static_cast<size_t>(cw) * ch;
  // For 1279 x 719 a texture takes 1280 * (720 + 360) bytes, the memory layout 1280 * (719 + 360).
  std::vector<uint8_t> nv12(static_cast<size_t>(even_w) * (luma_rows + even_h / 2));
  // Clamping the source coordinates repeats the edge: column 1279 of a 1279-wide picture reads
  // column 1278.
  for (int y = 0; y < luma_rows; ++y)
    for (int x = 0; x < even_w; ++x)
      nv12[static_cast<size_t>(y) * even_w + x] =
          i420[static_cast<size_t>(std::min(y, height - 1)) * width + std::min(x, width - 1)];
  uint8_t *chroma = nv12.data() + static_cast<size_t>(even_w) * luma_rows;
  for (int y = 0; y < even_h / 2; ++y)
    for (int x = 0; x < even_w / 2; ++x) {
      // Half the even size equals the rounded-up I420 chroma size, so no clamping is needed here.
      chroma[static_cast<size_t>(y) * even_w + 2 * x] = u[static_cast<size_t>(y) * cw + x];
      chroma[static_cast<size_t>(y) * even_w + 2 * x + 1] = v[static_cast<size_t>(y) * cw + x];
    }
  return nv12;
}

ComRef<ID3D11Device> host_device() {
  ComRef<ID3D11Device> device;
  EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr,
                              D3D11_CREATE_DEVICE_BGRA_SUPPORT | D3D11_CREATE_DEVICE_VIDEO_SUPPORT,
                              nullptr, 0, D3D11_SDK_VERSION, device.put(), nullptr, nullptr),
            S_OK);
  return device;
}

namespace {

ComRef<ID3D11Texture2D> make_texture(ID3D11Device *device, int width, int height,
                                     DXGI_FORMAT format, UINT bind, UINT misc,
                                     const uint8_t *pixels, UINT pitch) {
  const CD3D11_TEXTURE2D_DESC desc(format, static_cast<UINT>(width), static_cast<UINT>(height), 1,
                                   1, bind, D3D11_USAGE_DEFAULT, 0, 1, 0, misc);
  const D3D11_SUBRESOURCE_DATA data{pixels, pitch, 0};
  ComRef<ID3D11Texture2D> texture;
  // Without pixels the texture is created with undefined contents.
  EXPECT_EQ(device->CreateTexture2D(&desc, pixels ? &data : nullptr, texture.put()), S_OK);
  return texture;
}

}  // namespace

ComRef<ID3D11Texture2D> rgb_texture(ID3D11Device *device, int width, int height,
                                    const std::vector<uint8_t> &pixels, bool rgba, UINT misc) {
  return make_texture(device, width, height,
                      rgba ? DXGI_FORMAT_R8G8B8A8_UNORM : DXGI_FORMAT_B8G8R8A8_UNORM,
                      D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET, misc, pixels.data(),
                      static_cast<UINT>(width) * 4);
}

ComRef<ID3D11Texture2D> nv12_texture(ID3D11Device *device, int width, int height,
                                     const std::vector<uint8_t> *nv12, UINT misc) {
  // The pitch equals the width, and Direct3D finds the chroma at pitch * height, so the data must
  // have no row padding.
  return make_texture(device, width, height, DXGI_FORMAT_NV12, D3D11_BIND_RENDER_TARGET, misc,
                      nv12 ? nv12->data() : nullptr, static_cast<UINT>(width));
}

HANDLE nt_handle_of(ID3D11Texture2D *texture) {
  ComRef<IDXGIResource1> resource;
  HANDLE handle = nullptr;
  EXPECT_EQ(texture->QueryInterface(IID_IDXGIResource1, resource.put_void()), S_OK);
  // If the query failed, the handle stays null instead of the call going through an empty
  // reference.
  if (resource) {
    EXPECT_EQ(resource->CreateSharedHandle(nullptr, DXGI_SHARED_RESOURCE_READ, nullptr, &handle),
              S_OK);
  }
  return handle;
}

}  // namespace quorix::test
