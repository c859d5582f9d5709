#include "platform/codecs/media_type_helpers.h"

#include "common/com_ref.h"

namespace platform::codecs {

GUID codec_subtype(VideoCodec codec) {
  return codec == VideoCodec::kHevc ? MFVideoFormat_HEVC : MFVideoFormat_H264;
}

bool has_guid(IMFMediaType *type, REFGUID key, REFGUID expected) {
  GUID value = GUID_NULL;
  return SUCCEEDED(type->GetGUID(key, &value)) && value == expected;
}

HRESULT copy_type(IMFMediaType *source, IMFMediaType **copy) {
  if (!copy) return E_POINTER;
  ComRef<IMFMediaType> type;
  HRESULT hr = MFCreateMediaType(type.put());
  if (SUCCEEDED(hr)) hr = source->CopyAllItems(type.get());
  if (SUCCEEDED(hr)) *copy = type.detach();
  return hr;
}

HRESULT make_video_type(REFGUID subtype, IMFMediaType **type) {
  if (!type) return E_POINTER;
  ComRef<IMFMediaType> made;
  HRESULT hr = MFCreateMediaType(made.put());
  if (SUCCEEDED(hr)) hr = made->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
  if (SUCCEEDED(hr)) hr = made->SetGUID(MF_MT_SUBTYPE, subtype);
  if (SUCCEEDED(hr)) *type = made.detach();
  return hr;
}

}  // namespace platform::codecs
