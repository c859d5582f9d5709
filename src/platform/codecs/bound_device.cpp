#include "platform/codecs/bound_device.h"

#include <utility>

namespace platform::codecs {

HRESULT bound_device_of(ULONG_PTR param, BoundDevice &bound) {
  bound = {};
  if (param == 0) return S_OK;
  BoundDevice found;
  auto *unknown = reinterpret_cast<IUnknown *>(param);
  HRESULT hr = unknown->QueryInterface(IID_IMFDXGIDeviceManager, found.manager.put_void());
  if (FAILED(hr)) return hr;
  HANDLE handle = nullptr;
  hr = found.manager->OpenDeviceHandle(&handle);
  if (FAILED(hr)) return hr;
  hr = found.manager->LockDevice(handle, IID_ID3D11Device, found.device.put_void(), TRUE);
  if (SUCCEEDED(hr)) found.manager->UnlockDevice(handle, FALSE);
  found.manager->CloseDeviceHandle(handle);
  if (FAILED(hr)) return hr;
  if (!found.device) return MF_E_DXGI_DEVICE_NOT_INITIALIZED;
  bound = std::move(found);
  return S_OK;
}

}  // namespace platform::codecs
