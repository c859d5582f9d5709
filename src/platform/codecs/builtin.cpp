#include "platform/codecs/builtin.h"

#include "platform/emu/transform_registry.h"

namespace platform::codecs {

void register_builtin_transforms(platform::emu::TransformRegistry &) {}

}  // namespace platform::codecs
