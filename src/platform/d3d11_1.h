// ID3D11Device1: opening resources shared through NT handles. On Windows the
// SDK provides it; elsewhere this is our declaration with the SDK's names and
// signatures.
#pragma once

#include "platform/d3d11.h"
#include "platform/dxgi1_2.h"

#ifdef _WIN32
#include <d3d11_1.h>
#else

inline constexpr IID IID_ID3D11Device1 = {
    0xa04bfb29, 0x08ef, 0x43d6, {0xa4, 0x9c, 0xa9, 0xbd, 0xbd, 0xcb, 0xe6, 0x86}};

struct ID3D11Device1 : ID3D11Device {
  // A new resource object of this device over the resource behind an NT
  // handle (IDXGIResource1::CreateSharedHandle); the handle stays the caller's.
  virtual HRESULT STDMETHODCALLTYPE OpenSharedResource1(HANDLE resource, REFIID returned_interface,
                                                        void **resource_object) = 0;

 protected:
  ~ID3D11Device1() = default;
};
QUORIX_PLATFORM_IID(ID3D11Device1, ID3D11Device, IID_ID3D11Device1);

#endif  // _WIN32
