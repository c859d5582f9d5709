// An encoded packet as a Media Foundation sample: one memory buffer with the
// bytes, the frame's time and duration, MFSampleExtension_CleanPoint on key frames.
#pragma once

#include "platform/codecs/av_video_encoder.h"
#include "platform/mf.h"

namespace platform::codecs {

HRESULT make_packet_sample(const EncodedPacket &packet, IMFSample **sample);

}  // namespace platform::codecs
