// The version the library was built as, for hosts that check at run time
// which library they loaded.
#include "quorix_codecs.h"

extern "C" {

QUORIX_API uint32_t quorix_version(void) noexcept {
  return QUORIX_VERSION_NUMBER;
}

QUORIX_API const char *quorix_version_string(void) noexcept {
  return QUORIX_VERSION_STRING;
}

}  // extern "C"
