// The time and duration a frame carries through a codec (100-ns units),
// where its sample had them.
#pragma once

#include <cstdint>
#include <optional>

namespace platform::codecs {

struct FrameTiming {
  std::optional<int64_t> time;
  std::optional<int64_t> duration;
};

}  // namespace platform::codecs
