// The NV12 pixels of an input sample, locked for the reader's lifetime: a
// system-memory buffer with the input type's stride, or an NV12 texture of the
// bound device behind an IMFDXGIBuffer.
#pragma once

#include <memory>

#include "common/com_ref.h"
#include "platform/codecs/nv12_picture.h"
#include "platform/d3d11.h"
#include "platform/emu/d3d11_access.h"
#include "platform/mf.h"

namespace platform::codecs {

struct Nv12InputLayout {
  int width = 0;
  int height = 0;
  int stride = 0;  // of memory buffers; textures bring their own pitch
};

class Nv12SampleReader {
 public:
  Nv12SampleReader() = default;
  Nv12SampleReader(const Nv12SampleReader &) = delete;
  Nv12SampleReader &operator=(const Nv12SampleReader &) = delete;
  ~Nv12SampleReader();

  // Locks the sample's pixels. `device` is the device textures must belong to;
  // null refuses texture input (MF_E_UNSUPPORTED_D3D_TYPE).
  HRESULT lock(IMFSample *sample, const Nv12InputLayout &layout, ID3D11Device *device);
  const Nv12Picture &picture() const { return picture_; }

 private:
  HRESULT lock_texture(IMFDXGIBuffer *dxgi, const Nv12InputLayout &layout, ID3D11Device *device);
  HRESULT lock_memory(const Nv12InputLayout &layout);

  ComRef<IMFMediaBuffer> buffer_;
  bool buffer_locked_ = false;
  ComRef<ID3D11Texture2D> texture_;
  std::unique_ptr<emu::TextureAccess> texture_access_;
  Nv12Picture picture_;
};

// Checks that a sample could be read with this layout and device, without
// keeping anything locked.
HRESULT check_nv12_sample(IMFSample *sample, const Nv12InputLayout &layout, ID3D11Device *device);

}  // namespace platform::codecs
