#include "mfhost/library_pin.h"

#include "platform/com.h"

namespace quorix::mfhost {

#ifdef _WIN32
namespace {

// Any address inside the library names its module.
const char kAddressInLibrary = 0;

}  // namespace

bool pin_library_in_memory() noexcept {
  HMODULE module = nullptr;
  return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                            reinterpret_cast<LPCWSTR>(&kAddressInLibrary), &module) != FALSE;
}
#else
bool pin_library_in_memory() noexcept {
  return true;
}
#endif

}  // namespace quorix::mfhost
