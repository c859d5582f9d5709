// The codec configuration an encoder publishes on its output type.
#pragma once

#include "mfenc/encoder_record.h"

namespace quorix::mfenc {

// Copies the type's MF_MT_MPEG_SEQUENCE_HEADER into the extradata
// when it holds 1 to 256 bytes; otherwise leaves extradata as it was.
void read_sequence_header(IMFMediaType *type, EncoderCore &core) noexcept;

}  // namespace quorix::mfenc
