// The platform's transform catalogue: the libavcodec transforms this library
// brings where the system has no Media Foundation, and the policy of which of
// them a machine shows.
#include <cstdlib>

#include "platform/codecs/aac_decoder_transform.h"
#include "platform/codecs/aac_encoder_transform.h"
#include "platform/codecs/async_video_decoder.h"
#include "platform/codecs/async_video_encoder.h"
#include "platform/codecs/sync_video_decoder.h"
#include "platform/codecs/sync_video_encoder.h"
#include "platform/emu/transform_registry.h"

namespace platform::codecs {
namespace {

using emu::TransformEntry;

// One switch per category: QUORIX_EMU_NO_HARDWARE_ENCODERS (or _DECODERS)
// starting with "1" leaves the device-bound video encoders (or decoders) out,
// as on a machine without that hardware. Read when the catalogue is
// registered (the first enumeration), so a program (quorix encode-video
// --software, decode-video --software) can set it before its first call.
bool device_bound_switched_off(const char *variable) {
  const char *value = std::getenv(variable);
  return value && value[0] == '1';
}

TransformEntry video_encoder_entry(VideoCodec codec, bool device_bound) {
  TransformEntry entry;
  entry.category = MFT_CATEGORY_VIDEO_ENCODER;
  entry.input_types = {{MFMediaType_Video, MFVideoFormat_NV12}};
  const bool hevc = codec == VideoCodec::kHevc;
  entry.output_types = {{MFMediaType_Video, hevc ? MFVideoFormat_HEVC : MFVideoFormat_H264}};
  const std::wstring codec_name = hevc ? L"HEVC" : L"H.264";
  const std::wstring library = hevc ? L"libx265" : L"libx264";
  if (device_bound) {
    // Listed where hardware encoders are: asynchronous, bound to a device.
    entry.flags = MFT_ENUM_FLAG_ASYNCMFT | MFT_ENUM_FLAG_HARDWARE;
    entry.friendly_name =
        L"Quorix " + codec_name + L" Encoder (" + library + L", device-bound async)";
    entry.factory = [codec](IMFTransform **transform) {
      return create_async_video_encoder(codec, transform);
    };
  } else {
    // A plain synchronous software encoder: every software enumeration lists it.
    entry.flags = MFT_ENUM_FLAG_SYNCMFT;
    entry.friendly_name = L"Quorix " + codec_name + L" Encoder (" + library + L", software)";
    entry.factory = [codec](IMFTransform **transform) {
      return create_sync_video_encoder(codec, transform);
    };
  }
  return entry;
}

void register_video_encoders(emu::TransformRegistry &registry) {
  const bool device_bound = !device_bound_switched_off("QUORIX_EMU_NO_HARDWARE_ENCODERS");
  for (VideoCodec codec : {VideoCodec::kH264, VideoCodec::kHevc}) {
    if (device_bound) registry.add(video_encoder_entry(codec, true));
    registry.add(video_encoder_entry(codec, false));
  }
}

// The AAC decoder and encoder: synchronous, in the audio categories, as the
// platform's own AAC transforms are listed.
void register_aac_transforms(emu::TransformRegistry &registry) {
  TransformEntry decoder;
  decoder.category = MFT_CATEGORY_AUDIO_DECODER;
  decoder.flags = MFT_ENUM_FLAG_SYNCMFT;
  decoder.input_types = {{MFMediaType_Audio, MFAudioFormat_AAC}};
  decoder.output_types = {{MFMediaType_Audio, MFAudioFormat_Float}};
  decoder.friendly_name = L"Quorix AAC Decoder (libavcodec)";
  decoder.factory = create_aac_decoder_transform;
  registry.add(std::move(decoder));

  TransformEntry encoder;
  encoder.category = MFT_CATEGORY_AUDIO_ENCODER;
  encoder.flags = MFT_ENUM_FLAG_SYNCMFT;
  encoder.input_types = {{MFMediaType_Audio, MFAudioFormat_PCM}};
  encoder.output_types = {{MFMediaType_Audio, MFAudioFormat_AAC}};
  encoder.friendly_name = L"Quorix AAC Encoder (libavcodec)";
  encoder.factory = create_aac_encoder_transform;
  registry.add(std::move(encoder));
}

TransformEntry video_decoder_entry(VideoCodec codec, bool device_bound) {
  TransformEntry entry;
  entry.category = MFT_CATEGORY_VIDEO_DECODER;
  const bool hevc = codec == VideoCodec::kHevc;
  entry.input_types = {{MFMediaType_Video, hevc ? MFVideoFormat_HEVC : MFVideoFormat_H264}};
  entry.output_types = {{MFMediaType_Video, MFVideoFormat_NV12}};
  const std::wstring codec_name = hevc ? L"HEVC" : L"H.264";
  if (device_bound) {
    // Listed where hardware decoders are: asynchronous, bound to a device.
    entry.flags = MFT_ENUM_FLAG_ASYNCMFT | MFT_ENUM_FLAG_HARDWARE;
    entry.friendly_name = L"Quorix " + codec_name + L" Decoder (libavcodec, device-bound async)";
    entry.factory = [codec](IMFTransform **transform) {
      return create_async_video_decoder(codec, transform);
    };
  } else {
    entry.flags = MFT_ENUM_FLAG_SYNCMFT;
    entry.friendly_name = L"Quorix " + codec_name + L" Decoder (libavcodec, software)";
    entry.factory = [codec](IMFTransform **transform) {
      return create_sync_video_decoder(codec, transform);
    };
  }
  return entry;
}

void register_video_decoders(emu::TransformRegistry &registry) {
  const bool device_bound = !device_bound_switched_off("QUORIX_EMU_NO_HARDWARE_DECODERS");
  for (VideoCodec codec : {VideoCodec::kH264, VideoCodec::kHevc}) {
    if (device_bound) registry.add(video_decoder_entry(codec, true));
    registry.add(video_decoder_entry(codec, false));
  }
}

}  // namespace
}  // namespace platform::codecs

void platform::emu::register_builtin_transforms(TransformRegistry &registry) {
  platform::codecs::register_video_encoders(registry);
  platform::codecs::register_aac_transforms(registry);
  platform::codecs::register_video_decoders(registry);
}
