// MFCreateDXGISurfaceBuffer: a media buffer over one subresource of a
// texture. It holds a reference to the texture for as long as it lives.
// Lock copies the pixels out in contiguous form (rows of Width bytes, the
// chroma rows right after the luma), Lock2D with the texture's own pitch;
// the unlock writes them back.
#include <mutex>
#include <vector>

#include "platform/emu/attribute_store.h"
#include "platform/emu/com_object.h"
#include "platform/emu/d3d11_access.h"
#include "platform/emu/plane_copy.h"
#include "platform/mf.h"

namespace platform::emu {
namespace {

class SurfaceBuffer final : public ComObject<IMFMediaBuffer, IMF2DBuffer, IMFDXGIBuffer> {
 public:
  SurfaceBuffer(ComRef<ID3D11Texture2D> texture, UINT subresource)
      : texture_(std::move(texture)), subresource_(subresource) {
    D3D11_TEXTURE2D_DESC desc{};
    texture_->GetDesc(&desc);
    row_bytes_ = texture_row_bytes(desc);
    rows_ = texture_rows(desc);
    current_length_ = contiguous_length();
  }

  // IMFMediaBuffer
  HRESULT STDMETHODCALLTYPE Lock(BYTE **buffer, DWORD *max_length, DWORD *current_length) override {
    if (!buffer) return E_POINTER;
    std::lock_guard lock(mutex_);
    if (locked_2d_ > 0) return MF_E_INVALIDREQUEST;
    if (locked_ == 0) {
      HRESULT hr = copy_out(/*native_pitch=*/false);
      if (FAILED(hr)) return hr;
    }
    ++locked_;
    *buffer = shadow_.data();
    if (max_length) *max_length = contiguous_length();
    if (current_length) *current_length = current_length_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Unlock() override {
    std::lock_guard lock(mutex_);
    if (locked_ == 0) return MF_E_INVALIDREQUEST;
    if (--locked_ == 0) copy_back(/*native_pitch=*/false);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCurrentLength(DWORD *length) override {
    if (!length) return E_POINTER;
    std::lock_guard lock(mutex_);
    *length = current_length_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetCurrentLength(DWORD length) override {
    if (length > contiguous_length()) return E_INVALIDARG;
    std::lock_guard lock(mutex_);
    current_length_ = length;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetMaxLength(DWORD *length) override {
    if (!length) return E_POINTER;
    *length = contiguous_length();
    return S_OK;
  }

  // IMF2DBuffer
  HRESULT STDMETHODCALLTYPE Lock2D(BYTE **scanline0, LONG *pitch) override {
    if (!scanline0 || !pitch) return E_POINTER;
    std::lock_guard lock(mutex_);
    if (locked_ > 0) return MF_E_INVALIDREQUEST;
    if (locked_2d_ == 0) {
      HRESULT hr = copy_out(/*native_pitch=*/true);
      if (FAILED(hr)) return hr;
    }
    ++locked_2d_;
    *scanline0 = shadow_.data();
    *pitch = static_cast<LONG>(shadow_pitch_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Unlock2D() override {
    std::lock_guard lock(mutex_);
    if (locked_2d_ == 0) return MF_E_INVALIDREQUEST;
    if (--locked_2d_ == 0) copy_back(/*native_pitch=*/true);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetScanline0AndPitch(BYTE **scanline0, LONG *pitch) override {
    if (!scanline0 || !pitch) return E_POINTER;
    std::lock_guard lock(mutex_);
    if (locked_2d_ == 0) return MF_E_INVALIDREQUEST;
    *scanline0 = shadow_.data();
    *pitch = static_cast<LONG>(shadow_pitch_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsContiguousFormat(BOOL *contiguous) override {
    if (!contiguous) return E_POINTER;
    TextureAccess access(texture_.get(), subresource_);
    if (!access.valid()) return E_UNEXPECTED;
    *contiguous = access.row_pitch() == row_bytes_ ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetContiguousLength(DWORD *length) override {
    if (!length) return E_POINTER;
    *length = contiguous_length();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ContiguousCopyTo(BYTE *destination, DWORD size) override {
    if (!destination) return E_POINTER;
    if (size < contiguous_length()) return E_INVALIDARG;
    TextureAccess access(texture_.get(), subresource_);
    if (!access.valid()) return E_UNEXPECTED;
    copy_plane(destination, row_bytes_, access.data(), access.row_pitch(), row_bytes_, rows_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ContiguousCopyFrom(const BYTE *source, DWORD size) override {
    if (!source) return E_POINTER;
    if (size < contiguous_length()) return E_INVALIDARG;
    TextureAccess access(texture_.get(), subresource_);
    if (!access.valid()) return E_UNEXPECTED;
    copy_plane(access.data(), access.row_pitch(), source, row_bytes_, row_bytes_, rows_);
    return S_OK;
  }

  // IMFDXGIBuffer
  HRESULT STDMETHODCALLTYPE GetResource(REFIID riid, LPVOID *object) override {
    if (!object) return E_POINTER;
    return texture_->QueryInterface(riid, object);
  }
  HRESULT STDMETHODCALLTYPE GetSubresourceIndex(UINT *index) override {
    if (!index) return E_POINTER;
    *index = subresource_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetUnknown(REFIID key, REFIID riid, LPVOID *object) override {
    return objects_.GetUnknown(key, riid, object);
  }
  HRESULT STDMETHODCALLTYPE SetUnknown(REFIID key, IUnknown *object) override {
    if (!object) return objects_.DeleteItem(key);
    return objects_.SetUnknown(key, object);
  }

 private:
  DWORD contiguous_length() const { return row_bytes_ * rows_; }

  HRESULT copy_out(bool native_pitch) {
    TextureAccess access(texture_.get(), subresource_);
    if (!access.valid()) return E_UNEXPECTED;
    shadow_pitch_ = native_pitch ? access.row_pitch() : row_bytes_;
    try {
      shadow_.assign(static_cast<std::size_t>(shadow_pitch_) * rows_, 0);
    } catch (...) {
      return E_OUTOFMEMORY;
    }
    copy_plane(shadow_.data(), shadow_pitch_, access.data(), access.row_pitch(), row_bytes_, rows_);
    return S_OK;
  }

  void copy_back(bool) {
    TextureAccess access(texture_.get(), subresource_);
    if (!access.valid()) return;
    copy_plane(access.data(), access.row_pitch(), shadow_.data(), shadow_pitch_, row_bytes_, rows_);
  }

  const ComRef<ID3D11Texture2D> texture_;
  const UINT subresource_;
  UINT row_bytes_ = 0;
  UINT rows_ = 0;
  std::mutex mutex_;
  DWORD current_length_ = 0;
  int locked_ = 0;
  int locked_2d_ = 0;
  std::vector<BYTE> shadow_;
  UINT shadow_pitch_ = 0;
  AttributeStore objects_;
};

}  // namespace
}  // namespace platform::emu

HRESULT MFCreateDXGISurfaceBuffer(REFIID riid, IUnknown *surface, UINT subresource_index, BOOL,
                                  IMFMediaBuffer **buffer) {
  using namespace platform::emu;
  if (!buffer || !surface) return E_POINTER;
  *buffer = nullptr;
  if (!(riid == IID_ID3D11Texture2D)) return E_INVALIDARG;
  ComRef<ID3D11Texture2D> texture;
  if (FAILED(surface->QueryInterface(IID_ID3D11Texture2D, texture.put_void()))) {
    return E_NOINTERFACE;
  }
  if (!is_emulated_texture(texture.get())) return E_INVALIDARG;
  D3D11_TEXTURE2D_DESC desc{};
  texture->GetDesc(&desc);
  if (subresource_index >= desc.ArraySize) return E_INVALIDARG;
  ComRef<SurfaceBuffer> made = make_com<SurfaceBuffer>(std::move(texture), subresource_index);
  if (!made) return E_OUTOFMEMORY;
  *buffer = ComRef<IMFMediaBuffer>(std::move(made)).detach();
  return S_OK;
}
