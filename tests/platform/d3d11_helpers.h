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
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = width;
  desc.Height = height;
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = format;
  desc.SampleDesc = {1, 0};
  desc.Usage = usage;
  desc.BindFlags = bind;
  desc.CPUAccessFlags = cpu_access;
  return desc;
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

}  // namespace platform_test
