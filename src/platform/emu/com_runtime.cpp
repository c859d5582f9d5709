// COM apartments per thread, task memory, VARIANT, and the kernel helpers
// the shims use (UTF-8 conversion, CloseHandle).
#include <unistd.h>

#include <cstdlib>

#include "platform/com.h"
#include "platform/emu/nt_handle.h"
#include "platform/emu/seams.h"

namespace {

enum class Apartment { none, single_threaded, multithreaded };

struct ThreadComState {
  bool called = false;  // CoInitializeEx has run on this thread before
  Apartment apartment = Apartment::none;
  unsigned joins = 0;  // successful CoInitializeEx calls not yet undone
};
thread_local ThreadComState com_state;

}  // namespace

HRESULT CoInitializeEx(void *reserved, DWORD coinit) {
  if (reserved) return E_INVALIDARG;
  const bool first_call = !com_state.called;
  com_state.called = true;
  if (HRESULT failure; first_call && platform::emu::seams::take_co_initialize_failure(&failure))
    return failure;
  const Apartment wanted =
      (coinit & COINIT_APARTMENTTHREADED) ? Apartment::single_threaded : Apartment::multithreaded;
  if (com_state.apartment == Apartment::none) {
    com_state.apartment = wanted;
    com_state.joins = 1;
    return S_OK;
  }
  if (com_state.apartment != wanted) return RPC_E_CHANGED_MODE;
  ++com_state.joins;
  return S_FALSE;
}

void CoUninitialize() {
  if (com_state.joins == 0) return;
  if (--com_state.joins == 0) com_state.apartment = Apartment::none;
}

void *CoTaskMemAlloc(SIZE_T size) {
  return std::malloc(size ? size : 1);
}

void CoTaskMemFree(void *block) {
  std::free(block);
}

void VariantInit(VARIANT *variant) {
  if (!variant) return;
  variant->vt = VT_EMPTY;
  variant->wReserved1 = variant->wReserved2 = variant->wReserved3 = 0;
  variant->ullVal = 0;
}

HRESULT VariantClear(VARIANT *variant) {
  if (!variant) return E_INVALIDARG;
  if (variant->vt == VT_UNKNOWN && variant->punkVal) variant->punkVal->Release();
  VariantInit(variant);
  return S_OK;
}

namespace {

// UTF-8 bytes of one code point; invalid ones become U+FFFD.
int encode_utf8(std::uint32_t code, char out[4]) {
  if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
  if (code < 0x80) {
    out[0] = static_cast<char>(code);
    return 1;
  }
  if (code < 0x800) {
    out[0] = static_cast<char>(0xC0 | (code >> 6));
    out[1] = static_cast<char>(0x80 | (code & 0x3F));
    return 2;
  }
  if (code < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (code >> 12));
    out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (code & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (code >> 18));
  out[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (code & 0x3F));
  return 4;
}

}  // namespace

int WideCharToMultiByte(UINT code_page, DWORD, LPCWSTR text, int length, LPSTR out, int out_size,
                        LPCSTR, BOOL *used_default_char) {
  if (used_default_char) *used_default_char = FALSE;
  if (code_page != CP_UTF8 || !text || length == 0 || length < -1 || out_size < 0) return 0;
  if (out_size > 0 && !out) return 0;
  std::size_t count = 0;
  if (length == -1) {
    while (text[count] != L'\0') ++count;
    ++count;  // the NUL is converted too
  } else {
    count = static_cast<std::size_t>(length);
  }
  long written = 0;
  for (std::size_t i = 0; i < count; ++i) {
    char bytes[4];
    const int n = encode_utf8(static_cast<std::uint32_t>(text[i]), bytes);
    if (out_size > 0) {
      if (written + n > out_size) return 0;  // what fits stays written
      for (int b = 0; b < n; ++b) out[written + b] = bytes[b];
    }
    written += n;
    if (written > 0x7FFFFFFF - 4) return 0;
  }
  return static_cast<int>(written);
}

BOOL CloseHandle(HANDLE handle) {
  const int fd = platform::emu::fd_from_handle(handle);
  if (fd < 0) return FALSE;
  return ::close(fd) == 0 ? TRUE : FALSE;
}
