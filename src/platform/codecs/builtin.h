// The transforms this library brings on platforms without Media Foundation.
#pragma once

namespace platform::emu {
class TransformRegistry;
}

namespace platform::codecs {

// Adds the built-in transforms to the registry; called once, on its first use.
void register_builtin_transforms(platform::emu::TransformRegistry &registry);

}  // namespace platform::codecs
