// Small helpers for tests of the emulated adapter.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "common/com_ref.h"
#include "platform/d3d11.h"

namespace platform_test {

inline ComRef<ID3D11Device> make_device(ComRef<ID3D11DeviceContext> *context = nullptr) {
  const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0};
  ComRef<ID3D11Device> device;
  EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr,
                              D3D11_CREATE_DEVICE_BGRA_SUPPORT | D3D11_CREATE_DEVICE_VIDEO_SUPPORT,
                              levels, 2, D3D11_SDK_VERSION, device.put(), nullptr,
                              context ? context->put() : nullptr),
            S_OK);
  return device;
}

inline D3D11_TEXTURE2D_DESC texture_desc(UINT width, UINT height, DXGI_FORMAT format,
                                         D3D11_USAGE usage = D3D11_USAGE_DEFAULT,
                                         UINT cpu_access = 0, UINT bind = 0) {
  return CD3D11_TEXTURE2D_DESC(format, width, height, 1, 1, bind, usage, cpu_access);
}

// A texture filled from `pixels`, rows of `pitch` bytes (NV12: luma rows,
// then the chroma rows).
inline ComRef<ID3D11Texture2D> make_texture(ID3D11Device *device, const D3D11_TEXTURE2D_DESC &desc,
                                            const std::vector<BYTE> *pixels = nullptr,
                                            UINT pitch = 0) {
  D3D11_SUBRESOURCE_DATA data{pixels ? pixels->data() : nullptr, pitch, 0};
  ComRef<ID3D11Texture2D> texture;
  EXPECT_EQ(device->CreateTexture2D(&desc, pixels ? &data : nullptr, texture.put()), S_OK);
  return texture;
}

// An NV12 texture filled from `pixels` with rows of `width` bytes.
inline ComRef<ID3D11Texture2D> nv12_texture(ID3D11Device *device, UINT width, UINT height,
                                            const std::vector<BYTE> &pixels) {
  return make_texture(device, texture_desc(width, height, DXGI_FORMAT_NV12), &pixels, width);
}

// An NV12 staging texture the CPU can read back.
inline ComRef<ID3D11Texture2D> nv12_staging(ID3D11Device *device, UINT width, UINT height) {
  return make_texture(device, texture_desc(width, height, DXGI_FORMAT_NV12, D3D11_USAGE_STAGING,
                                           D3D11_CPU_ACCESS_READ));
}

// The current reference count, read the way the staging ring reads it.
inline ULONG reference_count(IUnknown *object) {
  object->AddRef();
  return object->Release();
}

// NV12 pixels of a w x h frame with pitch w: luma y*w+x, chroma 200+i.
inline std::vector<BYTE> nv12_pattern(UINT width, UINT height) {
  std::vector<BYTE> pixels(width * (height + height / 2));
  for (UINT i = 0; i < width * height; ++i) pixels[i] = static_cast<BYTE>(i);
  for (UINT i = width * height; i < pixels.size(); ++i) {
    pixels[i] = static_cast<BYTE>(200 + (i - width * height));
  }
  return pixels;
}

// Bytes of one row of pixels of the formats these tests use.
inline UINT row_bytes(const D3D11_TEXTURE2D_DESC &desc) {
  return desc.Format == DXGI_FORMAT_NV12 ? desc.Width : desc.Width * 4;
}

// Rows of one subresource: NV12 has Height / 2 chroma rows below the luma.
inline UINT texture_rows(const D3D11_TEXTURE2D_DESC &desc) {
  return desc.Format == DXGI_FORMAT_NV12 ? desc.Height + desc.Height / 2 : desc.Height;
}

// The pixels of any texture, read back on its own device through a staging
// copy: rows of row_bytes() without padding.
inline std::vector<BYTE> read_pixels(ID3D11Texture2D *texture) {
  ComRef<ID3D11Device> device;
  texture->GetDevice(device.put());
  ComRef<ID3D11DeviceContext> context;
  device->GetImmediateContext(context.put());
  D3D11_TEXTURE2D_DESC desc{};
  texture->GetDesc(&desc);
  ComRef<ID3D11Texture2D> staging =
      make_texture(device.get(), texture_desc(desc.Width, desc.Height, desc.Format,
                                              D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_READ));
  if (!staging) return {};
  context->CopyResource(staging.get(), texture);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  if (context->Map(staging.get(), 0, D3D11_MAP_READ, 0, &mapped) != S_OK) return {};
  std::vector<BYTE> pixels;
  const auto *rows = static_cast<const BYTE *>(mapped.pData);
  for (UINT row = 0; row < texture_rows(desc); ++row) {
    pixels.insert(pixels.end(), rows + row * mapped.RowPitch,
                  rows + row * mapped.RowPitch + row_bytes(desc));
  }
  context->Unmap(staging.get(), 0);
  return pixels;
}

// Deterministic pixels for a texture: rows of row_bytes(), varied by `seed`.
inline std::vector<BYTE> pattern(const D3D11_TEXTURE2D_DESC &desc, unsigned seed) {
  std::vector<BYTE> pixels(static_cast<std::size_t>(row_bytes(desc)) * texture_rows(desc));
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    pixels[i] = static_cast<BYTE>((i * 7 + seed * 31 + i / row_bytes(desc)) & 0xFF);
  }
  return pixels;
}

}  // namespace platform_test
