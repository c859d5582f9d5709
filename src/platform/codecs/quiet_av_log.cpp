#include "platform/codecs/quiet_av_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

namespace platform::codecs {
namespace {

std::atomic<int> quiet_holders{0};

// Whether the message's context is one of ours, or a helper whose parent
// chain leads to one of ours.
bool from_our_context(void *context) {
  for (int depth = 0; context && depth < 4; ++depth) {
    const AVClass *type = *static_cast<const AVClass **>(context);
    if (!type) return false;
    if (type == avcodec_get_class())
      return static_cast<const AVCodecContext *>(context)->log_level_offset == kQuietLogOffset;
    if (type->parent_log_context_offset == 0) return false;
    context = *reinterpret_cast<void **>(static_cast<uint8_t *>(context) +
                                         type->parent_log_context_offset);
  }
  return false;
}

void filtered_log(void *context, int level, const char *format, va_list arguments) {
  if (quiet_holders.load(std::memory_order_relaxed) > 0) {
    const bool no_context = !context || !*static_cast<const AVClass **>(context);
    if (no_context || from_our_context(context)) return;
  }
  av_log_default_callback(context, level, format, arguments);
}

}  // namespace

QuietCodecLog::QuietCodecLog() {
  static std::once_flag installed;
  std::call_once(installed, [] { av_log_set_callback(filtered_log); });
  quiet_holders.fetch_add(1);
}

QuietCodecLog::~QuietCodecLog() {
  quiet_holders.fetch_sub(1);
}

}  // namespace platform::codecs
