// What a host uses to find out whether the texture path works on a machine
// without a capture source of its own: a plain device, shareable test
// textures holding a known picture, their release, and the luma sum of one
// conversion.
#include <cstdlib>
#include <memory>

#include "mfenc/operations.h"

namespace quorix::mfenc {
namespace {

// The largest side of a Direct3D 11 texture (D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION).
constexpr int32_t kMaxTextureSide = 16384;

// A device on the default adapter with the platform's default feature
// levels and BGRA support only (no video support).
HRESULT make_plain_device(ID3D11Device **device, D3D_FEATURE_LEVEL *level,
                          ID3D11DeviceContext **context) {
  return D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr,
                           D3D11_CREATE_DEVICE_BGRA_SUPPORT, nullptr, 0, D3D11_SDK_VERSION, device,
                           level, context);
}

// The test picture, rows from the top without gaps: with `pattern`, the
// bytes of pixel (x, y) are (x + y), y, x (each mod 256) and 255; without,
// every pixel is 80 80 80 FF.
void fill_picture(uint8_t *pixels, int32_t width, int32_t height, bool pattern) {
  for (int64_t y = 0; y < height; ++y) {
    uint8_t *row = pixels + y * width * 4;
    for (int64_t x = 0; x < width; ++x) {
      uint8_t *pixel = row + x * 4;
      pixel[0] = pattern ? static_cast<uint8_t>(x + y) : 0x80;
      pixel[1] = pattern ? static_cast<uint8_t>(y) : 0x80;
      pixel[2] = pattern ? static_cast<uint8_t>(x) : 0x80;
      pixel[3] = 0xFF;
    }
  }
}

// Sum of the luma bytes of the frame area of an NV12 readback.
int64_t luma_sum(const D3D11_MAPPED_SUBRESOURCE &mapped, int32_t width, int32_t height) {
  const auto *rows = static_cast<const uint8_t *>(mapped.pData);
  int64_t sum = 0;
  for (int64_t y = 0; y < height; ++y) {
    const uint8_t *row = rows + y * mapped.RowPitch;
    for (int64_t x = 0; x < width; ++x) sum += row[x];
  }
  return sum;
}

}  // namespace

ID3D11Device *test_plain_device() noexcept {
  ID3D11Device *device = nullptr;
  if (FAILED(make_plain_device(&device, nullptr, nullptr))) return nullptr;
  return device;
}

void test_release(void *object) noexcept {
  if (object) static_cast<IUnknown *>(object)->Release();
}

ID3D11Texture2D *test_shared_texture(int32_t width, int32_t height, int32_t pattern,
                                     int32_t keyed_nt, int32_t rgba) noexcept {
  // No device makes a texture of such a side, and the picture would be
  // allocated and written first: with memory overcommitted, a side of 10^5
  // would fill 40 GB before the device could refuse.
  if (width <= 0 || height <= 0 || width > kMaxTextureSide || height > kMaxTextureSide)
    return nullptr;
  ComRef<ID3D11Device> device;
  ComRef<ID3D11DeviceContext> context;
  D3D_FEATURE_LEVEL level{};
  if (FAILED(make_plain_device(device.put(), &level, context.put())) || !device) return nullptr;
  const int64_t bytes = static_cast<int64_t>(height) * width * 4;
  struct Free {
    void operator()(void *block) const { std::free(block); }
  };
  std::unique_ptr<uint8_t, Free> pixels(
      bytes > 0 ? static_cast<uint8_t *>(std::malloc(static_cast<size_t>(bytes))) : nullptr);
  if (!pixels) return nullptr;
  fill_picture(pixels.get(), width, height, pattern != 0);

  const CD3D11_TEXTURE2D_DESC desc(
      rgba ? DXGI_FORMAT_R8G8B8A8_UNORM : DXGI_FORMAT_B8G8R8A8_UNORM, static_cast<UINT>(width),
      static_cast<UINT>(height), 1, 1, D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET,
      D3D11_USAGE_DEFAULT, 0, 1, 0,
      keyed_nt ? D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX | D3D11_RESOURCE_MISC_SHARED_NTHANDLE
               : D3D11_RESOURCE_MISC_SHARED);
  const D3D11_SUBRESOURCE_DATA initial{pixels.get(), static_cast<UINT>(width) * 4, 0};
  ComRef<ID3D11Texture2D> texture;
  if (FAILED(device->CreateTexture2D(&desc, &initial, texture.put()))) texture.reset();
  pixels.reset();
  if (context) context->Flush();
  // The texture keeps its own hold on the device.
  return texture.detach();
}

int64_t mfenc_blt_luma_sum(VideoEncoderShim *encoder, ID3D11Texture2D *texture) noexcept {
  if (!encoder || !texture || !encoder->binding.encoder_device) return -1;
  if (mfenc_ensure_vp(*encoder) != 0) return -1;
  const int32_t slot = mfenc_blt_to_slot(*encoder, texture);
  if (slot < 0) return -1;

  ID3D11Texture2D *staging = encoder->gpu_input.staging_ring.texture(slot);
  D3D11_TEXTURE2D_DESC desc{};
  staging->GetDesc(&desc);
  desc.Usage = D3D11_USAGE_STAGING;
  desc.BindFlags = 0;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  desc.MiscFlags = 0;
  ComRef<ID3D11Texture2D> readback;
  if (FAILED(encoder->binding.encoder_device->CreateTexture2D(&desc, nullptr, readback.put())) ||
      !readback)
    return -1;
  ID3D11DeviceContext *context = encoder->gpu_input.video_processing.immediate_context.get();
  context->CopyResource(readback.get(), staging);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  if (FAILED(context->Map(readback.get(), 0, D3D11_MAP_READ, 0, &mapped))) return -1;
  const int64_t sum = luma_sum(mapped, encoder->core.width, encoder->core.height);
  context->Unmap(readback.get(), 0);
  return sum;
}

}  // namespace quorix::mfenc
