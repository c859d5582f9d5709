// Audio media types of the AAC transforms: making the ones they offer and
// reading the fields of the ones they are given.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/mf.h"

namespace platform::codecs {

// The fields of an audio media type; absent ones are not set.
struct AudioTypeFields {
  GUID subtype = GUID_NULL;
  UINT32 sample_rate = 0;
  UINT32 channels = 0;
  std::optional<UINT32> bits_per_sample;
  std::optional<UINT32> block_alignment;
  std::optional<UINT32> bytes_per_second;
  std::optional<UINT32> aac_payload_type;
  std::optional<UINT32> aac_profile_level;
  std::vector<uint8_t> user_data;  // empty: none
};

// A new media type of major type audio with these fields.
HRESULT make_audio_type(const AudioTypeFields &fields, IMFMediaType **type);

// Whether the type is audio of this subtype.
bool is_audio_of(IMFMediaType *type, REFGUID subtype);

// A UINT32 attribute, or nothing when the type does not have it.
std::optional<UINT32> uint32_of(IMFMediaType *type, REFGUID key);

// The MF_MT_USER_DATA blob; nothing when the type has none.
std::optional<std::vector<uint8_t>> user_data_of(IMFMediaType *type);

}  // namespace platform::codecs
