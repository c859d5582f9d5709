// The friendly name of an enumerated transform, in UTF-8.
#pragma once

#include <cstddef>
#include <string>

#include "platform/com.h"
#include "platform/mf.h"

namespace quorix::mfhost {

// The object's MFT_FRIENDLY_NAME_Attribute in UTF-8, cut to at most
// `max_bytes` bytes on a character boundary. False when it has none. May
// throw std::bad_alloc.
bool friendly_name_utf8(IMFAttributes *attributes, size_t max_bytes, std::string &name);

}  // namespace quorix::mfhost
