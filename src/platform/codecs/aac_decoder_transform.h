// The AAC decoder transform: raw AAC (MF_MT_USER_DATA holding the 12 bytes
// of HEAACWAVEINFO after its WAVEFORMATEX part, then the
// AudioSpecificConfig; payload type 0) in, interleaved 32-bit float out, on
// libavcodec. It offers float output for the format it was given (the input
// type's rate and channel count, else the configuration's) and, when the
// decoded stream turns out to differ (SBR doubles the rate, parametric stereo
// makes two channels of one), signals MF_E_TRANSFORM_STREAM_CHANGE and then
// offers the format it found. Output times follow the input's.
#pragma once

#include "platform/mf.h"

namespace platform::codecs {

// A new decoder, as the registry's factory makes it.
HRESULT create_aac_decoder_transform(IMFTransform **transform);

}  // namespace platform::codecs
