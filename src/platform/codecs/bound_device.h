// The device a transform is bound to by MFT_MESSAGE_SET_D3D_MANAGER: the
// IMFDXGIDeviceManager passed in the message and the Direct3D 11 device it
// holds, whose textures the transform reads or writes.
#pragma once

#include "common/com_ref.h"
#include "platform/d3d11.h"
#include "platform/mf.h"

namespace platform::codecs {

struct BoundDevice {
  ComRef<IMFDXGIDeviceManager> manager;
  ComRef<ID3D11Device> device;
};

// The manager and device of a MFT_MESSAGE_SET_D3D_MANAGER parameter; a zero
// parameter unbinds (both empty). Fails when the parameter is no device
// manager or the manager holds no device.
HRESULT bound_device_of(ULONG_PTR param, BoundDevice &bound);

}  // namespace platform::codecs
