// Linux emulation only: QUORIX_EMU_NO_HARDWARE_ENCODERS (any value starting
// with "1") hides the emulated platform's hardware encoders for the whole
// process, so that `quorix encode-video --software`, which reaches the library
// only through its exports, can make the encoder fall back to software. On
// Windows the encoders are the system's and nothing here is built.
#ifndef _WIN32

#include <cstdlib>

#include "platform/emu/transform_registry.h"

namespace quorix::mfenc {
namespace {

bool hide_hardware_encoders_if_asked() {
  const char *value = std::getenv("QUORIX_EMU_NO_HARDWARE_ENCODERS");
  if (!value || value[0] != '1') return false;
  platform::emu::TransformRegistry::instance().set_builtin_filter(
      [](const platform::emu::TransformEntry &entry) {
        return entry.category == MFT_CATEGORY_VIDEO_ENCODER &&
               (entry.flags & MFT_ENUM_FLAG_HARDWARE) != 0;
      });
  return true;
}

// Read once when the library is loaded, before any encoder call.
[[maybe_unused]] const bool hardware_encoders_hidden = hide_hardware_encoders_if_asked();

}  // namespace
}  // namespace quorix::mfenc

#endif  // _WIN32
