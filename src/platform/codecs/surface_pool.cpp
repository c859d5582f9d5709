#include "platform/codecs/surface_pool.h"

#include <cstring>

extern "C" {
#include <libavutil/frame.h>
}

#include "platform/emu/d3d11_access.h"
#include "platform/emu/sample_release.h"

namespace platform::codecs {
namespace {

D3D11_TEXTURE2D_DESC surface_desc(const SurfaceFormat &format, UINT count) {
  return CD3D11_TEXTURE2D_DESC(DXGI_FORMAT_NV12, static_cast<UINT>(format.width),
                               static_cast<UINT>(format.height), count, 1, D3D11_BIND_DECODER);
}

// Writes the picture into one subresource of an NV12 texture at least its size.
HRESULT write_picture(ID3D11Texture2D *texture, UINT index, const DecodedPicture &picture) {
  emu::TextureAccess access(texture, index);
  if (!access.valid()) return E_UNEXPECTED;
  const AVFrame &frame = *picture.frame;
  const D3D11_TEXTURE2D_DESC &desc = access.desc();
  if (desc.Format != DXGI_FORMAT_NV12 || desc.Width < static_cast<UINT>(frame.width) ||
      desc.Height < static_cast<UINT>(frame.height))
    return MF_E_INVALIDMEDIATYPE;
  // The chroma plane lies Height rows below the first luma row.
  write_nv12(frame, access.data(),
             access.data() + static_cast<size_t>(access.row_pitch()) * desc.Height,
             access.row_pitch());
  return S_OK;
}

}  // namespace

std::shared_ptr<SurfacePool> SurfacePool::create(ID3D11Device *device, const SurfaceFormat &format,
                                                 UINT count) {
  if (!device || count == 0) return nullptr;
  const D3D11_TEXTURE2D_DESC desc = surface_desc(format, count);
  ComRef<ID3D11Texture2D> surfaces;
  if (FAILED(device->CreateTexture2D(&desc, nullptr, surfaces.put())) || !surfaces) return nullptr;
  return std::make_shared<SurfacePool>(std::move(surfaces), format, count);
}

SurfacePool::SurfacePool(ComRef<ID3D11Texture2D> surfaces, const SurfaceFormat &format, UINT count)
    : surfaces_(std::move(surfaces)), format_(format), busy_(count, false) {}

bool SurfacePool::try_acquire(UINT &index) {
  std::lock_guard lock(mutex_);
  for (UINT free = 0; free < busy_.size(); ++free) {
    if (!busy_[free]) {
      busy_[free] = true;
      index = free;
      return true;
    }
  }
  return false;
}

uint64_t SurfacePool::changes() const {
  std::lock_guard lock(mutex_);
  return changes_;
}

void SurfacePool::wait_for_change(uint64_t counted) {
  std::unique_lock lock(mutex_);
  freed_.wait(lock, [&] { return changes_ != counted; });
}

void SurfacePool::wake() {
  {
    std::lock_guard lock(mutex_);
    ++changes_;
  }
  freed_.notify_all();
}

void SurfacePool::release(UINT index) {
  {
    std::lock_guard lock(mutex_);
    if (index < busy_.size()) busy_[index] = false;
    ++changes_;
  }
  freed_.notify_all();
}

UINT SurfacePool::in_use() const {
  std::lock_guard lock(mutex_);
  UINT count = 0;
  for (bool busy : busy_) count += busy ? 1 : 0;
  return count;
}

HRESULT SurfacePool::make_sample(UINT index, const DecodedPicture &picture, IMFSample **sample) {
  if (!sample) return E_POINTER;
  *sample = nullptr;
  // Until the sample exists, the surface goes back by this path.
  ComRef<IMFSample> made;
  HRESULT hr = write_picture(surfaces_.get(), index, picture);
  ComRef<IMFMediaBuffer> buffer;
  if (SUCCEEDED(hr))
    hr =
        MFCreateDXGISurfaceBuffer(IID_ID3D11Texture2D, surfaces_.get(), index, FALSE, buffer.put());
  if (SUCCEEDED(hr)) {
    std::shared_ptr<SurfacePool> self = shared_from_this();
    hr =
        emu::create_sample_with_release_notice([self, index] { self->release(index); }, made.put());
  }
  if (FAILED(hr)) {
    release(index);
    return hr;
  }
  // From here the sample's release frees the surface, on every path.
  hr = made->AddBuffer(buffer.get());
  if (SUCCEEDED(hr) && picture.timing.time) hr = made->SetSampleTime(*picture.timing.time);
  if (SUCCEEDED(hr) && picture.timing.duration)
    hr = made->SetSampleDuration(*picture.timing.duration);
  if (FAILED(hr)) return hr;
  *sample = made.detach();
  return S_OK;
}

HRESULT make_picture_sample(IMFMediaBuffer *buffer, const FrameTiming &timing, IMFSample **sample) {
  if (!sample) return E_POINTER;
  ComRef<IMFSample> made;
  HRESULT hr = MFCreateSample(made.put());
  if (SUCCEEDED(hr)) hr = made->AddBuffer(buffer);
  if (SUCCEEDED(hr) && timing.time) hr = made->SetSampleTime(*timing.time);
  if (SUCCEEDED(hr) && timing.duration) hr = made->SetSampleDuration(*timing.duration);
  if (SUCCEEDED(hr)) *sample = made.detach();
  return hr;
}

HRESULT make_nv12_texture_buffer(ID3D11Device *device, const SurfaceFormat &format,
                                 const DecodedPicture &picture, IMFMediaBuffer **buffer) {
  if (!device || !buffer) return E_POINTER;
  const D3D11_TEXTURE2D_DESC desc = surface_desc(format, 1);
  ComRef<ID3D11Texture2D> texture;
  HRESULT hr = device->CreateTexture2D(&desc, nullptr, texture.put());
  if (SUCCEEDED(hr)) hr = write_picture(texture.get(), 0, picture);
  if (SUCCEEDED(hr))
    hr = MFCreateDXGISurfaceBuffer(IID_ID3D11Texture2D, texture.get(), 0, FALSE, buffer);
  return hr;
}

HRESULT make_nv12_memory_buffer(const SurfaceFormat &format, const DecodedPicture &picture,
                                IMFMediaBuffer **buffer) {
  if (!buffer) return E_POINTER;
  const AVFrame &frame = *picture.frame;
  if (frame.width > format.width || frame.height > format.height) return MF_E_INVALIDMEDIATYPE;
  const DWORD size = nv12_surface_bytes(format);
  ComRef<IMFMediaBuffer> made;
  HRESULT hr = MFCreateMemoryBuffer(size, made.put());
  if (FAILED(hr)) return hr;
  BYTE *bytes = nullptr;
  hr = made->Lock(&bytes, nullptr, nullptr);
  if (FAILED(hr)) return hr;
  const size_t pitch = static_cast<size_t>(format.width);
  std::memset(bytes, 0, size);
  write_nv12(frame, bytes, bytes + pitch * static_cast<size_t>(format.height), pitch);
  made->Unlock();
  hr = made->SetCurrentLength(size);
  if (SUCCEEDED(hr)) *buffer = made.detach();
  return hr;
}

}  // namespace platform::codecs
