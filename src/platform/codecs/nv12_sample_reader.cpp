#include "platform/codecs/nv12_sample_reader.h"

#include "common/com_ref.h"
#include "platform/emu/d3d11_access.h"

namespace platform::codecs {
namespace {

// The sample's one buffer, or its buffers joined.
HRESULT buffer_of(IMFSample *sample, ComRef<IMFMediaBuffer> &buffer) {
  if (!sample) return E_POINTER;
  DWORD count = 0;
  HRESULT hr = sample->GetBufferCount(&count);
  if (FAILED(hr)) return hr;
  if (count == 0) return E_INVALIDARG;
  hr = count == 1 ? sample->GetBufferByIndex(0, buffer.put())
                  : sample->ConvertToContiguousBuffer(buffer.put());
  if (FAILED(hr)) return hr;
  return buffer ? S_OK : E_INVALIDARG;
}

struct TextureInput {
  ComRef<ID3D11Texture2D> texture;
  UINT subresource = 0;
};

// The texture behind a DXGI buffer, checked against the layout and device
// from its description.
HRESULT texture_input(IMFDXGIBuffer *dxgi, const Nv12InputLayout &layout, ID3D11Device *device,
                      TextureInput &input) {
  if (!device) return MF_E_UNSUPPORTED_D3D_TYPE;
  HRESULT hr = dxgi->GetResource(IID_ID3D11Texture2D, input.texture.put_void());
  if (SUCCEEDED(hr)) hr = dxgi->GetSubresourceIndex(&input.subresource);
  if (FAILED(hr)) return hr;
  if (!input.texture || !emu::texture_belongs_to(input.texture.get(), device)) {
    return MF_E_UNSUPPORTED_D3D_TYPE;
  }
  D3D11_TEXTURE2D_DESC desc{};
  input.texture->GetDesc(&desc);
  if (input.subresource >= desc.ArraySize) return E_INVALIDARG;
  if (desc.Format != DXGI_FORMAT_NV12 || desc.Width < static_cast<UINT>(layout.width) ||
      desc.Height < static_cast<UINT>(layout.height)) {
    return MF_E_INVALIDMEDIATYPE;
  }
  return S_OK;
}

// The DXGI side of a buffer, when it has one.
ComRef<IMFDXGIBuffer> dxgi_of(const ComRef<IMFMediaBuffer> &buffer) {
  ComRef<IMFDXGIBuffer> dxgi;
  if (FAILED(buffer.query(IID_IMFDXGIBuffer, dxgi))) dxgi.reset();
  return dxgi;
}

HRESULT read_texture(const TextureInput &input, const Nv12InputLayout &layout,
                     const std::function<bool(const Nv12Picture &)> &copy) {
  emu::TextureAccess access(input.texture.get(), input.subresource);
  if (!access.valid()) return E_INVALIDARG;
  const D3D11_TEXTURE2D_DESC &desc = access.desc();
  const UINT chroma_rows = static_cast<UINT>(layout.height + 1) / 2;
  if (access.rows() < desc.Height + chroma_rows || access.row_pitch() < desc.Width) {
    return MF_E_INVALIDMEDIATYPE;
  }
  // The chroma plane lies Height rows below the first luma row.
  Nv12Picture picture =
      nv12_in_block(access.data(), access.row_pitch(), layout.width, layout.height);
  picture.chroma = access.data() + static_cast<size_t>(access.row_pitch()) * desc.Height;
  return copy(picture) ? S_OK : E_FAIL;
}

HRESULT read_memory(IMFMediaBuffer *buffer, const Nv12InputLayout &layout,
                    const std::function<bool(const Nv12Picture &)> &copy) {
  BYTE *data = nullptr;
  DWORD max_length = 0, length = 0;
  HRESULT hr = buffer->Lock(&data, &max_length, &length);
  if (FAILED(hr)) return hr;
  if (!data || length < nv12_block_size(layout.stride, layout.height)) {
    hr = MF_E_BUFFERTOOSMALL;
  } else {
    hr = copy(nv12_in_block(data, layout.stride, layout.width, layout.height)) ? S_OK : E_FAIL;
  }
  buffer->Unlock();
  return hr;
}

}  // namespace

HRESULT read_nv12_sample(IMFSample *sample, const Nv12InputLayout &layout, ID3D11Device *device,
                         const std::function<bool(const Nv12Picture &)> &copy) {
  ComRef<IMFMediaBuffer> buffer;
  if (HRESULT hr = buffer_of(sample, buffer); FAILED(hr)) return hr;
  if (ComRef<IMFDXGIBuffer> dxgi = dxgi_of(buffer)) {
    TextureInput input;
    if (HRESULT hr = texture_input(dxgi.get(), layout, device, input); FAILED(hr)) return hr;
    return read_texture(input, layout, copy);
  }
  return read_memory(buffer.get(), layout, copy);
}

}  // namespace platform::codecs
