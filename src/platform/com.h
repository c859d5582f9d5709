// COM and Windows base declarations the shims are written against. On Windows
// they come from the SDK; elsewhere this header declares the same names with
// the same meaning, implemented by src/platform/emu/.
#pragma once

#ifdef _WIN32
// std::min and std::max stay usable in every file that includes this one.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <objbase.h>
#include <unknwn.h>
#include <oleauto.h>
#else
// The platform's functions are declared with C linkage and default
// visibility: the Linux platform library (libquorix_platform.so) exports them
// under these names, as the system's DLLs do on Windows.

#include <cstddef>
#include <cstdint>

// ---- base types ------------------------------------------------------------
using HRESULT = std::int32_t;
using BOOL = int;
using BYTE = std::uint8_t;
using UINT8 = std::uint8_t;
using WORD = std::uint16_t;
using USHORT = std::uint16_t;
using SHORT = std::int16_t;
using INT = int;
using UINT = unsigned int;
using INT32 = std::int32_t;
using UINT32 = std::uint32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using DWORD = std::uint32_t;
using INT64 = std::int64_t;
using UINT64 = std::uint64_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using LONG_PTR = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using SIZE_T = std::size_t;
using FLOAT = float;
using DOUBLE = double;
using WCHAR = wchar_t;
using LPWSTR = wchar_t *;
using LPCWSTR = const wchar_t *;
using LPSTR = char *;
using LPCSTR = const char *;
using LPVOID = void *;
using HANDLE = void *;
using HMODULE = void *;
using VARIANT_BOOL = std::int16_t;
using VARTYPE = std::uint16_t;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define STDMETHODCALLTYPE
#define WINAPI

#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)

constexpr HRESULT hresult_from_bits(std::uint32_t bits) {
  return static_cast<HRESULT>(bits);
}

// ---- HRESULT codes ---------------------------------------------------------
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = hresult_from_bits(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = hresult_from_bits(0x80004002u);
inline constexpr HRESULT E_POINTER = hresult_from_bits(0x80004003u);
inline constexpr HRESULT E_ABORT = hresult_from_bits(0x80004004u);
inline constexpr HRESULT E_FAIL = hresult_from_bits(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = hresult_from_bits(0x8000FFFFu);
inline constexpr HRESULT E_ACCESSDENIED = hresult_from_bits(0x80070005u);
inline constexpr HRESULT E_HANDLE = hresult_from_bits(0x80070006u);
inline constexpr HRESULT E_OUTOFMEMORY = hresult_from_bits(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = hresult_from_bits(0x80070057u);
inline constexpr HRESULT E_NOT_SUFFICIENT_BUFFER = hresult_from_bits(0x8007007Au);
inline constexpr HRESULT RPC_E_CHANGED_MODE = hresult_from_bits(0x80010106u);
inline constexpr HRESULT CO_E_NOTINITIALIZED = hresult_from_bits(0x800401F0u);

// ---- GUIDs -----------------------------------------------------------------
struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID &;
using REFIID = const IID &;
using REFCLSID = const CLSID &;

constexpr bool operator==(const GUID &a, const GUID &b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i) {
    if (a.Data4[i] != b.Data4[i]) return false;
  }
  return true;
}
constexpr BOOL IsEqualGUID(REFGUID a, REFGUID b) {
  return a == b ? TRUE : FALSE;
}
constexpr BOOL IsEqualIID(REFIID a, REFIID b) {
  return a == b ? TRUE : FALSE;
}

inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// Maps an interface to its IID (and its base interface), so that generic
// code (the emulated objects' QueryInterface, ComRef helpers) can name an
// interface's IID without compiler extensions.
template <typename Interface>
struct platform_iid;

#define QUORIX_PLATFORM_IID(Interface, Base, Iid) \
  template <>                                     \
  struct platform_iid<Interface> {                \
    using base = Base;                            \
    static constexpr const IID &value = Iid;      \
  }

// ---- IUnknown --------------------------------------------------------------
inline constexpr IID IID_IUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IUnknown {
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) = 0;
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE Release() = 0;

 protected:
  ~IUnknown() = default;
};
template <>
struct platform_iid<IUnknown> {
  using base = void;
  static constexpr const IID &value = IID_IUnknown;
};

// ---- COM runtime -----------------------------------------------------------
enum COINIT : DWORD {
  COINIT_MULTITHREADED = 0x0,
  COINIT_APARTMENTTHREADED = 0x2,
  COINIT_DISABLE_OLE1DDE = 0x4,
  COINIT_SPEED_OVER_MEMORY = 0x8,
};

extern "C" {
#pragma GCC visibility push(default)
HRESULT CoInitializeEx(void *reserved, DWORD coinit);
void CoUninitialize();
void *CoTaskMemAlloc(SIZE_T size);
void CoTaskMemFree(void *block);
#pragma GCC visibility pop
}  // extern "C"

// ---- VARIANT ---------------------------------------------------------------
enum VARENUM : VARTYPE {
  VT_EMPTY = 0,
  VT_I4 = 3,
  VT_R8 = 5,
  VT_BOOL = 11,
  VT_UNKNOWN = 13,
  VT_UI1 = 17,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
};
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONGLONG llVal;
    LONG lVal;
    BYTE bVal;
    SHORT iVal;
    DOUBLE dblVal;
    VARIANT_BOOL boolVal;
    IUnknown *punkVal;
    ULONG ulVal;
    ULONGLONG ullVal;
    INT intVal;
    UINT uintVal;
  };
};

extern "C" {
#pragma GCC visibility push(default)
void VariantInit(VARIANT *variant);
HRESULT VariantClear(VARIANT *variant);
#pragma GCC visibility pop
}  // extern "C"

// ---- kernel ----------------------------------------------------------------
inline constexpr UINT CP_UTF8 = 65001;
inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));

// Results of bounded waits (IDXGIKeyedMutex::AcquireSync reports them as its
// HRESULT) and the wait that never times out.
inline constexpr LONG WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_ABANDONED = 0x80;
inline constexpr DWORD INFINITE = 0xFFFFFFFF;

// Whether a handle made for the caller can be inherited by child processes;
// the security descriptor is not used on this platform.
struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES *;

struct SIZE {
  LONG cx;
  LONG cy;
};

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

// Converts UTF-32 wchar_t text to UTF-8 (the only code page supported).
// length -1 means NUL-terminated (the NUL is converted and counted).
// out_size 0 asks for the size; a too small buffer gets what fits in whole
// characters and the call returns 0.
extern "C" {
#pragma GCC visibility push(default)
int WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR text, int length, LPSTR out,
                        int out_size, LPCSTR default_char, BOOL *used_default_char);
BOOL CloseHandle(HANDLE handle);
#pragma GCC visibility pop
}  // extern "C"

#endif  // _WIN32
