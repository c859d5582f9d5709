#include "platform/codecs/av_owned.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace platform::codecs {

void AvCodecContextFree::operator()(AVCodecContext *context) const {
  avcodec_free_context(&context);
}
void AvFrameFree::operator()(AVFrame *frame) const {
  av_frame_free(&frame);
}
void AvPacketFree::operator()(AVPacket *packet) const {
  av_packet_free(&packet);
}

}  // namespace platform::codecs
