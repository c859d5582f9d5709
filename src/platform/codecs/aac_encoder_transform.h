// The AAC encoder transform: 16-bit PCM in, raw AAC-LC access units out
// (1024 frames each, the first ones the encoder's priming), on libavcodec.
// It takes what the platform's AAC encoder documents: 44100 or 48000 Hz, 1
// or 2 channels, 12000, 16000, 20000 or 24000 bytes per second, payload type
// 0; it refuses other types. Setting the output type writes the
// AudioSpecificConfig into that type's MF_MT_USER_DATA behind the 12 bytes of
// HEAACWAVEINFO after its WAVEFORMATEX part. A drain encodes the last partial
// frame; the next input starts a new stream.
#pragma once

#include "platform/mf.h"

namespace platform::codecs {

// A new encoder, as the registry's factory makes it.
HRESULT create_aac_encoder_transform(IMFTransform **transform);

}  // namespace platform::codecs
