// A host as it is built elsewhere: only the installed headers and the two
// shared libraries. It makes a device and a texture with its own pixels
// through the platform library, reads them back, and hands the device to
// the codec library's encoder.
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/d3d11.h"
#include "quorix_codecs.h"

namespace {

constexpr UINT kWidth = 64;
constexpr UINT kHeight = 48;

int fail(const char *what, HRESULT hr = S_OK) {
  std::fprintf(stderr, "host: %s (hr=0x%08X)\n", what, static_cast<unsigned>(hr));
  return 1;
}

}  // namespace

int main() {
  ID3D11Device *device = nullptr;
  ID3D11DeviceContext *context = nullptr;
  HRESULT hr = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr,
                                 D3D11_CREATE_DEVICE_BGRA_SUPPORT, nullptr, 0, D3D11_SDK_VERSION,
                                 &device, nullptr, &context);
  if (FAILED(hr) || !device || !context) return fail("D3D11CreateDevice", hr);

  // The host's own picture: every byte a function of its place.
  std::vector<BYTE> pixels(kWidth * kHeight * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<BYTE>(i * 7 + i / 256);
  CD3D11_TEXTURE2D_DESC desc(DXGI_FORMAT_B8G8R8A8_UNORM, kWidth, kHeight, 1, 1,
                             D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET);
  const D3D11_SUBRESOURCE_DATA initial{pixels.data(), kWidth * 4, 0};
  ID3D11Texture2D *texture = nullptr;
  hr = device->CreateTexture2D(&desc, &initial, &texture);
  if (FAILED(hr) || !texture) return fail("CreateTexture2D", hr);

  desc.Usage = D3D11_USAGE_STAGING;
  desc.BindFlags = 0;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  ID3D11Texture2D *staging = nullptr;
  hr = device->CreateTexture2D(&desc, nullptr, &staging);
  if (FAILED(hr) || !staging) return fail("CreateTexture2D (staging)", hr);
  context->CopyResource(staging, texture);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  hr = context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped);
  if (FAILED(hr)) return fail("Map", hr);
  int mismatched_rows = 0;
  for (UINT y = 0; y < kHeight; ++y) {
    const BYTE *row = static_cast<const BYTE *>(mapped.pData) + std::size_t{y} * mapped.RowPitch;
    if (std::memcmp(row, pixels.data() + std::size_t{y} * kWidth * 4, kWidth * 4) != 0) {
      ++mismatched_rows;
    }
  }
  context->Unmap(staging, 0);
  if (mismatched_rows) return fail("the read-back pixels differ from the host's");

  // The codec library takes the host's device for its encoder.
  VideoEncoderShim *encoder = quorix_shim_mfenc_create(0, kWidth, kHeight, 0, 0, 0, 0, device);
  if (!encoder) return fail("quorix_shim_mfenc_create");
  const int32_t bound = quorix_shim_mfenc_has_d3d11(encoder);
  quorix_shim_mfenc_destroy(encoder);
  if (bound != 1) return fail("the encoder did not bind the host's device");

  staging->Release();
  texture->Release();
  context->Release();
  if (device->Release() != 0) return fail("the device outlived its last reference");
  std::printf("host: %ux%u texture read back whole, device bound by the encoder\n", kWidth,
              kHeight);
  return 0;
}
