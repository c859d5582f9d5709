// IDXGIResource1: NT handles of shared resources. On Windows the SDK provides
// it; elsewhere this is our declaration with the SDK's names and signatures.
#pragma once

#include "platform/dxgi.h"

#ifdef _WIN32
#include <dxgi1_2.h>
#else

// Access rights of a shared handle.
inline constexpr DWORD DXGI_SHARED_RESOURCE_READ = 0x80000000u;
inline constexpr DWORD DXGI_SHARED_RESOURCE_WRITE = 0x1u;

inline constexpr IID IID_IDXGIResource1 = {
    0x30961379, 0x4609, 0x4a41, {0x99, 0x8e, 0x54, 0xfe, 0x56, 0x7e, 0xe0, 0xc1}};

struct IDXGIResource1 : IDXGIResource {
  // A new NT handle to the resource, which the caller closes with CloseHandle.
  // Only for resources created with D3D11_RESOURCE_MISC_SHARED_NTHANDLE.
  virtual HRESULT STDMETHODCALLTYPE CreateSharedHandle(const SECURITY_ATTRIBUTES *attributes,
                                                       DWORD access, LPCWSTR name,
                                                       HANDLE *handle) = 0;

 protected:
  ~IDXGIResource1() = default;
};
QUORIX_PLATFORM_IID(IDXGIResource1, IDXGIResource, IID_IDXGIResource1);

#endif  // _WIN32
