// The host side of the encoder fuzz target's texture operations: a few
// textures alive at a time, each on a device of its own as the library's test
// textures are (or NV12 ones made through the platform, as a capture
// component makes them), and shared handles of every kind a host can pass,
// right or wrong. Everything is released when the input is done.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <vector>

#include "common/com_ref.h"
#include "platform/d3d11.h"
#include "platform/d3d11_1.h"
#include "platform/dxgi1_2.h"
#include "quorix_codecs.h"

namespace quorix::fuzz {

class HostTextures {
 public:
  // A handle for send_d3d11 and what must be done with it afterwards.
  struct Handle {
    void *value = nullptr;
    bool close_handle = false;  // an NT handle still open
    int close_fd = -1;          // a descriptor that is no texture's
  };

  HostTextures() = default;
  HostTextures(const HostTextures &) = delete;
  HostTextures &operator=(const HostTextures &) = delete;
  ~HostTextures() {
    for (void *texture : textures_) quorix_shim_mfenc_test_texture_release(texture);
  }

  // A test texture: kind bit 0 the picture, bit 1 keyed mutex and NT handle
  // (else legacy sharing), bit 2 R8G8B8A8 (else B8G8R8A8). Null when refused.
  void *rgb(int32_t width, int32_t height, uint8_t kind) {
    return keep(
        quorix_shim_mfenc_test_shared_fmt(width, height, kind & 1, kind >> 1 & 1, kind >> 2 & 1));
  }

  // An NV12 texture shared by NT handle, on a device of its own; null when
  // the size is refused (NV12 wants even sides).
  void *nv12(int32_t width, int32_t height) {
    ComRef<ID3D11Device> device;
    if (FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                 D3D11_SDK_VERSION, device.put(), nullptr, nullptr)))
      return nullptr;
    const CD3D11_TEXTURE2D_DESC desc(
        DXGI_FORMAT_NV12, static_cast<UINT>(width), static_cast<UINT>(height), 1, 1,
        D3D11_BIND_RENDER_TARGET, D3D11_USAGE_DEFAULT, 0, 1, 0,
        D3D11_RESOURCE_MISC_SHARED | D3D11_RESOURCE_MISC_SHARED_NTHANDLE);
    ID3D11Texture2D *texture = nullptr;
    if (FAILED(device->CreateTexture2D(&desc, nullptr, &texture))) return nullptr;
    return keep(texture);
  }

  // One of the textures alive, or null when there is none.
  void *any(uint8_t pick) const {
    return textures_.empty() ? nullptr : textures_[pick % textures_.size()];
  }

  // Lets go of one texture (the encoder may still hold it in its cache).
  void drop(uint8_t pick) {
    if (textures_.empty()) return;
    const size_t index = pick % textures_.size();
    quorix_shim_mfenc_test_texture_release(textures_[index]);
    textures_.erase(textures_.begin() + static_cast<std::ptrdiff_t>(index));
  }

  // Takes or gives back the keyed mutex of a texture that has one, as the
  // producer does around its rendering.
  void hold_keyed_mutex(void *texture) {
    if (ComRef<IDXGIKeyedMutex> mutex = keyed_mutex(texture)) mutex->AcquireSync(0, 0);
  }
  void release_keyed_mutex(void *texture) {
    if (ComRef<IDXGIKeyedMutex> mutex = keyed_mutex(texture)) mutex->ReleaseSync(0);
  }

  // kind % 5: an NV12 texture's NT handle; the same handle already closed; an
  // RGB texture's NT handle; an RGB texture's legacy handle; a pipe's
  // descriptor as a handle.
  Handle shared_handle(uint8_t kind, int32_t width, int32_t height) {
    Handle handle;
    switch (kind % 5) {
      case 0:
      case 1:
        handle.value = nt_handle(nv12(width, height));
        handle.close_handle = handle.value != nullptr;
        if (kind % 5 == 1 && handle.close_handle) {
          CloseHandle(handle.value);
          handle.close_handle = false;
        }
        break;
      case 2:
        handle.value = nt_handle(rgb(width, height, 2));
        handle.close_handle = handle.value != nullptr;
        break;
      case 3:
        handle.value = legacy_handle(rgb(width, height, 0));
        break;
      default: {
        int ends[2];
        if (pipe(ends) == 0) {
          ::close(ends[1]);
          handle.close_fd = ends[0];
          handle.value = reinterpret_cast<void *>(static_cast<intptr_t>(ends[0]) + 1);
        }
        break;
      }
    }
    return handle;
  }

  void close(const Handle &handle) {
    if (handle.close_handle) CloseHandle(handle.value);
    if (handle.close_fd >= 0) ::close(handle.close_fd);
  }

 private:
  static constexpr size_t kKept = 4;

  void *keep(void *texture) {
    if (!texture) return nullptr;
    if (textures_.size() == kKept) drop(0);
    textures_.push_back(texture);
    return texture;
  }

  static ComRef<IDXGIKeyedMutex> keyed_mutex(void *texture) {
    ComRef<IDXGIKeyedMutex> mutex;
    if (texture && FAILED(static_cast<ID3D11Texture2D *>(texture)->QueryInterface(
                       IID_IDXGIKeyedMutex, mutex.put_void())))
      mutex.reset();
    return mutex;
  }

  static void *nt_handle(void *texture) {
    ComRef<IDXGIResource1> resource;
    HANDLE handle = nullptr;
    if (texture &&
        SUCCEEDED(static_cast<ID3D11Texture2D *>(texture)->QueryInterface(IID_IDXGIResource1,
                                                                          resource.put_void())) &&
        FAILED(resource->CreateSharedHandle(nullptr, DXGI_SHARED_RESOURCE_READ, nullptr, &handle)))
      handle = nullptr;
    return handle;
  }

  static void *legacy_handle(void *texture) {
    ComRef<IDXGIResource> resource;
    HANDLE handle = nullptr;
    if (texture &&
        SUCCEEDED(static_cast<ID3D11Texture2D *>(texture)->QueryInterface(IID_IDXGIResource,
                                                                          resource.put_void())) &&
        FAILED(resource->GetSharedHandle(&handle)))
      handle = nullptr;
    return handle;
  }

  std::vector<void *> textures_;
};

}  // namespace quorix::fuzz
