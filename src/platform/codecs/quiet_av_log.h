// The platform's libavcodec contexts print nothing, as the platform's own
// codecs would not. Messages about a context come at its level plus
// kQuietLogOffset, past every level that is shown. Some problems of a damaged
// stream are reported through other contexts: helpers whose parent is the codec
// context (picture-size checks), the decoder's private context (packet
// splitting), or none at all (some parameter-set checks). For those, a decoder
// holds a QuietCodecLog: while one lives, a process-wide log filter drops the
// helpers' messages and those without a context, and passes every other message
// to libavutil's default output.
#pragma once

namespace platform::codecs {

// Added to the level of every message of our contexts: even errors (16) end
// up past AV_LOG_TRACE (56).
inline constexpr int kQuietLogOffset = 64;

class QuietCodecLog {
 public:
  QuietCodecLog();
  ~QuietCodecLog();
  QuietCodecLog(const QuietCodecLog &) = delete;
  QuietCodecLog &operator=(const QuietCodecLog &) = delete;
};

}  // namespace platform::codecs
