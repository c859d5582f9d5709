/*
 * Translates between plain field values and the attributes of a Media Foundation audio type.
 * Building goes through one function that hands out a complete type or an error; the readers turn
 * a missing attribute into false or an empty optional, so callers need no HRESULT handling. The
 * readers expect a non-null type.
 */
#include "platform/codecs/audio_media_type.h"

#include "common/com_ref.h"

namespace platform::codecs {

HRESULT make_audio_type(const AudioTypeFields &fields, IMFMediaType **type) {
  if (!type) return E_POINTER;
  ComRef<IMFMediaType> made;
  HRESULT hr = MFCreateMediaType(made.put());
  if (FAILED(hr)) return hr;
  made->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
  made->SetGUID(MF_MT_SUBTYPE, fields.subtype);
  made->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, fields.sample_rate);
  made->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, fields.channels);
  // The table holds references into `fields`, so it must not outlive this call. An engaged
  // optional is written even when it is 0: a payload type of 0 becomes an attribute, while an
  // empty optional leaves the key absent.
  const struct {
    const GUID &key;
    const std::optional<UINT32> &value;
  } optional_fields[] = {
      {MF_MT_AUDIO_BITS_PER_SAMPLE, fields.bits_per_sample},
      {MF_MT_AUDIO_BLOCK_ALIGNMENT, fields.block_alignment},
      {MF_MT_AUDIO_AVG_BYTES_PER_SECOND, fields.bytes_per_second},
      {MF_MT_AAC_PAYLOAD_TYPE, fields.aac_payload_type},
      {MF_MT_AAC_AUDIO_PROFILE_LEVEL_INDICATION, fields.aac_profile_level},
  };
  for (const auto &field : optional_fields)
    if (field.value && FAILED(hr = made->SetUINT32(field.key, *field.value))) return hr;
  if (!fields.user_data.empty()) {
    hr = made->SetBlob(MF_MT_USER_DATA, fields.user_data.data(),
                       static_cast<UINT32>(fields.user_data.size()));
    if (FAILED(hr)) return hr;
  }
  *type = made.detach();
  return S_OK;
}

bool is_audio_of(IMFMediaType *type, REFGUID subtype) {
  GUID major = GUID_NULL, minor = GUID_NULL;
  // A type lacking either GUID is simply no match.
  return SUCCEEDED(type->GetGUID(MF_MT_MAJOR_TYPE, &major)) && major == MFMediaType_Audio &&
         SUCCEEDED(type->GetGUID(MF_MT_SUBTYPE, &minor)) && minor == subtype;
}

std::optional<UINT32> uint32_of(IMFMediaType *type, REFGUID key) {
  UINT32 value = 0;
  if (FAILED(type->GetUINT32(key, &value))) return std::nullopt;
  return value;
}

std::optional<std::vector<uint8_t>> user_data_of(IMFMediaType *type) {
  UINT32 size = 0;
  if (FAILED(type->GetBlobSize(MF_MT_USER_DATA, &size))) return std::nullopt;
  std::vector<uint8_t> data(size);
  UINT32 read = 0;
  // A blob of length 0 skips the read and yields an empty vector, which callers can tell apart
  // from the empty optional of a type without the attribute.
  if (size > 0 && FAILED(type->GetBlob(MF_MT_USER_DATA, data.data(), size, &read)))
    return std::nullopt;
  return data;
}

}  // namespace platform::codecs
