// The points where tests reach into the emulation. The test build of the
// platform (QUORIX_TEST_SEAMS=1) defines them in testing/, next to the hooks
// tests arm them with (test_hooks.h); the shipped library has only the inline
// answers below, which compile to nothing.
#pragma once

#include "platform/d3d11.h"

namespace platform::emu {
struct TransformEntry;
}

namespace platform::emu::seams {

#if QUORIX_TEST_SEAMS
// What D3D11CreateDevice answers before it makes anything (S_OK: go on).
HRESULT device_creation_result();
// Whether the first CoInitializeEx of a new thread fails, and with what.
bool take_co_initialize_failure(HRESULT *result);
// Whether a built-in transform is left out of enumerations.
bool builtin_hidden(const TransformEntry &entry);
// Counts the emulated COM objects alive: one made, one deleted.
void com_object_made();
void com_object_deleted();
#else
inline HRESULT device_creation_result() {
  return S_OK;
}
inline bool take_co_initialize_failure(HRESULT *) {
  return false;
}
inline bool builtin_hidden(const TransformEntry &) {
  return false;
}
inline void com_object_made() {}
inline void com_object_deleted() {}
#endif

}  // namespace platform::emu::seams
