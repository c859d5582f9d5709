// ICodecAPI, through which codec settings are read and written. On Windows
// the SDK provides it; elsewhere this is our declaration with the SDK's names
// and signatures.
#pragma once

#include "platform/com.h"

#ifdef _WIN32
#include <strmif.h>
#else

inline constexpr IID IID_ICodecAPI = {
    0x901db4c7, 0x31ce, 0x41a2, {0x85, 0xdc, 0x8f, 0xa0, 0xbf, 0x41, 0xb8, 0xda}};

struct ICodecAPI : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE IsSupported(const GUID *api) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsModifiable(const GUID *api) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDefaultValue(const GUID *api, VARIANT *value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetValue(const GUID *api, VARIANT *value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetValue(const GUID *api, VARIANT *value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetAllDefaults() = 0;

 protected:
  ~ICodecAPI() = default;
};
QUORIX_PLATFORM_IID(ICodecAPI, IUnknown, IID_ICodecAPI);

#endif  // _WIN32
