#include "platform/codecs/nv12_sample_reader.h"

namespace platform::codecs {

Nv12SampleReader::~Nv12SampleReader() {
  if (buffer_locked_) buffer_->Unlock();
}

HRESULT Nv12SampleReader::lock(IMFSample *sample, const Nv12InputLayout &layout,
                               ID3D11Device *device) {
  if (!sample) return E_POINTER;
  DWORD count = 0;
  HRESULT hr = sample->GetBufferCount(&count);
  if (FAILED(hr)) return hr;
  if (count == 0) return E_INVALIDARG;
  hr = count == 1 ? sample->GetBufferByIndex(0, buffer_.put())
                  : sample->ConvertToContiguousBuffer(buffer_.put());
  if (FAILED(hr)) return hr;
  if (!buffer_) return E_INVALIDARG;
  ComRef<IMFDXGIBuffer> dxgi;
  if (SUCCEEDED(buffer_.query(IID_IMFDXGIBuffer, dxgi)) && dxgi) {
    return lock_texture(dxgi.get(), layout, device);
  }
  return lock_memory(layout);
}

HRESULT Nv12SampleReader::lock_texture(IMFDXGIBuffer *dxgi, const Nv12InputLayout &layout,
                                       ID3D11Device *device) {
  if (!device) return MF_E_UNSUPPORTED_D3D_TYPE;
  UINT subresource = 0;
  HRESULT hr = dxgi->GetResource(IID_ID3D11Texture2D, texture_.put_void());
  if (SUCCEEDED(hr)) hr = dxgi->GetSubresourceIndex(&subresource);
  if (FAILED(hr)) return hr;
  if (!texture_ || !emu::texture_belongs_to(texture_.get(), device)) {
    return MF_E_UNSUPPORTED_D3D_TYPE;
  }
  auto access = std::make_unique<emu::TextureAccess>(texture_.get(), subresource);
  if (!access->valid()) return E_INVALIDARG;
  const D3D11_TEXTURE2D_DESC &desc = access->desc();
  const UINT chroma_rows = static_cast<UINT>(layout.height + 1) / 2;
  if (desc.Format != DXGI_FORMAT_NV12 || desc.Width < static_cast<UINT>(layout.width) ||
      desc.Height < static_cast<UINT>(layout.height) ||
      access->rows() < desc.Height + chroma_rows || access->row_pitch() < desc.Width) {
    return MF_E_INVALIDMEDIATYPE;
  }
  // The chroma plane lies Height rows below the first luma row.
  picture_ = nv12_in_block(access->data(), access->row_pitch(), layout.width, layout.height);
  picture_.chroma = access->data() + static_cast<size_t>(access->row_pitch()) * desc.Height;
  texture_access_ = std::move(access);
  return S_OK;
}

HRESULT Nv12SampleReader::lock_memory(const Nv12InputLayout &layout) {
  BYTE *data = nullptr;
  DWORD max_length = 0, length = 0;
  HRESULT hr = buffer_->Lock(&data, &max_length, &length);
  if (FAILED(hr)) return hr;
  buffer_locked_ = true;
  if (!data || length < nv12_block_size(layout.stride, layout.height)) return MF_E_BUFFERTOOSMALL;
  picture_ = nv12_in_block(data, layout.stride, layout.width, layout.height);
  return S_OK;
}

HRESULT check_nv12_sample(IMFSample *sample, const Nv12InputLayout &layout, ID3D11Device *device) {
  Nv12SampleReader reader;
  return reader.lock(sample, layout, device);
}

}  // namespace platform::codecs
