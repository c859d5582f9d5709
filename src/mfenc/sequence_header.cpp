#include "mfenc/sequence_header.h"

namespace quorix::mfenc {

void read_sequence_header(IMFMediaType *type, VideoEncoderShim &encoder) noexcept {
  UINT32 size = 0;
  if (!type || FAILED(type->GetBlobSize(MF_MT_MPEG_SEQUENCE_HEADER, &size))) return;
  if (size < 1 || size > kExtradataCapacity) return;
  UINT32 copied = 0;
  if (FAILED(type->GetBlob(MF_MT_MPEG_SEQUENCE_HEADER, encoder.extradata, kExtradataCapacity,
                           &copied)))
    return;
  encoder.extradata_length = copied <= kExtradataCapacity ? copied : 0;
}

}  // namespace quorix::mfenc
