// ID3D10Multithread, which Direct3D 11 devices also answer. On Windows the
// SDK provides it; elsewhere this is our declaration with the SDK's names and
// signatures.
#pragma once

#include "platform/com.h"

#ifdef _WIN32
#include <d3d10.h>
#else

inline constexpr IID IID_ID3D10Multithread = {
    0x9b7e4e00, 0x342c, 0x4106, {0xa1, 0x9f, 0x4f, 0x27, 0x04, 0xf6, 0x89, 0xf0}};

struct ID3D10Multithread : IUnknown {
  virtual void STDMETHODCALLTYPE Enter() = 0;
  virtual void STDMETHODCALLTYPE Leave() = 0;
  virtual BOOL STDMETHODCALLTYPE SetMultithreadProtected(BOOL protect) = 0;
  virtual BOOL STDMETHODCALLTYPE GetMultithreadProtected() = 0;

 protected:
  ~ID3D10Multithread() = default;
};
QUORIX_PLATFORM_IID(ID3D10Multithread, IUnknown, IID_ID3D10Multithread);

#endif  // _WIN32
