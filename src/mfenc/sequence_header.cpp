#include "mfenc/sequence_header.h"

namespace quorix::mfenc {

void read_sequence_header(IMFMediaType *type, EncoderCore &core) noexcept {
  UINT32 size = 0;
  if (!type || FAILED(type->GetBlobSize(MF_MT_MPEG_SEQUENCE_HEADER, &size))) return;
  if (size < 1 || size > kExtradataCapacity) return;
  UINT32 copied = 0;
  if (FAILED(
          type->GetBlob(MF_MT_MPEG_SEQUENCE_HEADER, core.extradata, kExtradataCapacity, &copied)))
    return;
  core.extradata_length = copied <= kExtradataCapacity ? copied : 0;
}

}  // namespace quorix::mfenc
