// The NV12 pixels of an input sample: a system-memory buffer with the input
// type's stride, or an NV12 texture of the bound device behind an
// IMFDXGIBuffer. Pixels are locked only while the caller copies them out.
#pragma once

#include <functional>

#include "platform/codecs/nv12_picture.h"
#include "platform/d3d11.h"
#include "platform/mf.h"

namespace platform::codecs {

struct Nv12InputLayout {
  int width = 0;
  int height = 0;
  int stride = 0;  // of memory buffers; textures bring their own pitch
};

// Locks the sample's pixels, lets `copy` take what it needs, unlocks. `device`
// is the device textures must belong to; null refuses texture input
// (MF_E_UNSUPPORTED_D3D_TYPE). E_FAIL when `copy` answers false.
HRESULT read_nv12_sample(IMFSample *sample, const Nv12InputLayout &layout, ID3D11Device *device,
                         const std::function<bool(const Nv12Picture &)> &copy);

}  // namespace platform::codecs
