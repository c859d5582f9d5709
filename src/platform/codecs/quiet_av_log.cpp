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

// The private contexts of the decoders the platform opens: they have no
// parent link to their codec context (each frame thread has its own), so
// they are known by their class.
bool is_decoder_private_class(const AVClass *type) {
  static const AVClass *const kClasses[] = {
      avcodec_find_decoder(AV_CODEC_ID_H264) ? avcodec_find_decoder(AV_CODEC_ID_H264)->priv_class
                                             : nullptr,
      avcodec_find_decoder(AV_CODEC_ID_HEVC) ? avcodec_find_decoder(AV_CODEC_ID_HEVC)->priv_class
                                             : nullptr,
  };
  for (const AVClass *known : kClasses)
    if (known && type == known) return true;
  return false;
}

// Whether the message's context is one of ours, a helper whose parent chain
// leads to one of ours, or a platform decoder's private context.
bool from_our_context(void *context) {
  for (int depth = 0; context && depth < 4; ++depth) {
    const AVClass *type = *static_cast<const AVClass **>(context);
    if (!type) return false;
    if (is_decoder_private_class(type)) return true;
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
