#include "platform/codecs/input_picture_copy.h"

#include <cstring>

#include "common/com_ref.h"

namespace platform::codecs {
namespace {

// Copies the picture's rows into `block`, rows of `stride` bytes: the luma,
// then the interleaved chroma, (width + 1) / 2 pairs a row.
void copy_rows(const Nv12Picture &picture, uint8_t *block, ptrdiff_t stride) {
  const auto luma_bytes = static_cast<size_t>(picture.width);
  const auto chroma_bytes = static_cast<size_t>((picture.width + 1) & ~1);
  uint8_t *out = block;
  for (int row = 0; row < picture.height; ++row, out += stride) {
    std::memcpy(out, picture.luma + row * picture.luma_stride, luma_bytes);
  }
  for (int row = 0; row < (picture.height + 1) / 2; ++row, out += stride) {
    std::memcpy(out, picture.chroma + row * picture.chroma_stride, chroma_bytes);
  }
}

HRESULT copy_timing(IMFSample *from, IMFSample *to) {
  LONGLONG value = 0;
  if (SUCCEEDED(from->GetSampleTime(&value))) {
    if (HRESULT hr = to->SetSampleTime(value); FAILED(hr)) return hr;
  }
  if (SUCCEEDED(from->GetSampleDuration(&value))) {
    if (HRESULT hr = to->SetSampleDuration(value); FAILED(hr)) return hr;
  }
  return S_OK;
}

}  // namespace

HRESULT copy_input_picture(IMFSample *sample, const Nv12InputLayout &layout, ID3D11Device *device,
                           IMFSample **copy) {
  if (!sample || !copy) return E_POINTER;
  *copy = nullptr;
  const size_t size = nv12_block_size(layout.stride, layout.height);
  if (layout.width <= 0 || layout.height <= 0 || layout.stride < ((layout.width + 1) & ~1) ||
      size > 0xFFFFFFFFu) {
    return MF_E_INVALIDMEDIATYPE;
  }
  ComRef<IMFMediaBuffer> buffer;
  HRESULT hr = MFCreateMemoryBuffer(static_cast<DWORD>(size), buffer.put());
  if (FAILED(hr)) return hr;
  BYTE *block = nullptr;
  if (hr = buffer->Lock(&block, nullptr, nullptr); FAILED(hr)) return hr;
  hr = read_nv12_sample(sample, layout, device, [&](const Nv12Picture &picture) {
    copy_rows(picture, block, layout.stride);
    return true;
  });
  buffer->Unlock();
  if (SUCCEEDED(hr)) hr = buffer->SetCurrentLength(static_cast<DWORD>(size));
  ComRef<IMFSample> made;
  if (SUCCEEDED(hr)) hr = MFCreateSample(made.put());
  if (SUCCEEDED(hr)) hr = made->AddBuffer(buffer.get());
  if (SUCCEEDED(hr)) hr = copy_timing(sample, made.get());
  if (FAILED(hr)) return hr;
  *copy = made.detach();
  return S_OK;
}

}  // namespace platform::codecs
