// Small pieces of media-type work the codec transforms share.
#pragma once

#include "platform/codecs/annexb.h"
#include "platform/mf.h"

namespace platform::codecs {

// The compressed video subtype of the codec.
GUID codec_subtype(VideoCodec codec);

// Whether the type has `key` set to `expected`.
bool has_guid(IMFMediaType *type, REFGUID key, REFGUID expected);

// A new type holding every item of `source`.
HRESULT copy_type(IMFMediaType *source, IMFMediaType **copy);

// A new video type of `subtype`, nothing else set.
HRESULT make_video_type(REFGUID subtype, IMFMediaType **type);

}  // namespace platform::codecs
