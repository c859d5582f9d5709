// An input picture copied into memory of the transform's own when the
// transform accepts it, as a hardware encoder copies each input into
// surfaces of its own: the client's sample, and the texture or buffer behind
// it, are let go of when ProcessInput returns, and nothing the client writes
// afterwards reaches the encode.
#pragma once

#include "platform/codecs/nv12_sample_reader.h"
#include "platform/d3d11.h"
#include "platform/mf.h"

namespace platform::codecs {

// A new sample holding one memory buffer with the NV12 picture of `sample`
// in `layout` (the layout's stride, the chroma right below the luma rows),
// and the sample's time and duration where it has them. `device` is the
// device textures must belong to (null refuses texture input). The errors
// of read_nv12_sample, or of making the sample.
HRESULT copy_input_picture(IMFSample *sample, const Nv12InputLayout &layout, ID3D11Device *device,
                           IMFSample **copy);

}  // namespace platform::codecs
