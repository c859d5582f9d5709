#include "platform/codecs/encoder_transform_state.h"

#include <algorithm>

namespace platform::codecs {
namespace {

constexpr UINT32 kMaxDimension = 16384;
constexpr UINT32 kMaxBFrames = 16;

GUID subtype_of(VideoCodec codec) {
  return codec == VideoCodec::kHevc ? MFVideoFormat_HEVC : MFVideoFormat_H264;
}

bool has_guid(IMFMediaType *type, REFGUID key, REFGUID expected) {
  GUID value = GUID_NULL;
  return SUCCEEDED(type->GetGUID(key, &value)) && value == expected;
}

// An interlace mode, when given, must be progressive.
bool progressive_or_unset(IMFMediaType *type) {
  UINT32 mode = 0;
  return FAILED(type->GetUINT32(MF_MT_INTERLACE_MODE, &mode)) ||
         mode == MFVideoInterlace_Progressive;
}

bool profile_allowed(VideoCodec codec, UINT32 profile) {
  if (codec == VideoCodec::kHevc) return profile == eAVEncH265VProfile_Main_420_8;
  return profile == eAVEncH264VProfile_Base || profile == eAVEncH264VProfile_Main ||
         profile == eAVEncH264VProfile_High;
}

HRESULT copy_type(IMFMediaType *source, IMFMediaType **copy) {
  ComRef<IMFMediaType> type;
  HRESULT hr = MFCreateMediaType(type.put());
  if (SUCCEEDED(hr)) hr = source->CopyAllItems(type.get());
  if (SUCCEEDED(hr)) *copy = type.detach();
  return hr;
}

}  // namespace

HRESULT EncoderTransformState::set_output_type(IMFMediaType *type, bool test_only) {
  if (encoder_holds_frames()) return MF_E_INVALIDREQUEST;  // not while frames are on their way
  if (!type) {
    if (!test_only) {
      output_type_.reset();
      input_type_.reset();
      encoder_.reset();
    }
    return S_OK;
  }
  VideoEncoderSettings s;
  s.codec = codec_;
  UINT32 width = 0, height = 0, fps_num = 0, fps_den = 0, bitrate = 0;
  if (!has_guid(type, MF_MT_MAJOR_TYPE, MFMediaType_Video) ||
      !has_guid(type, MF_MT_SUBTYPE, subtype_of(codec_)) ||
      FAILED(MFGetAttributeSize(type, MF_MT_FRAME_SIZE, &width, &height)) ||
      FAILED(MFGetAttributeRatio(type, MF_MT_FRAME_RATE, &fps_num, &fps_den)) ||
      FAILED(type->GetUINT32(MF_MT_AVG_BITRATE, &bitrate)) || !progressive_or_unset(type)) {
    return MF_E_INVALIDMEDIATYPE;
  }
  if (width == 0 || height == 0 || width > kMaxDimension || height > kMaxDimension ||
      fps_num == 0 || fps_den == 0 || fps_num > INT32_MAX || fps_den > INT32_MAX || bitrate == 0) {
    return MF_E_INVALIDMEDIATYPE;
  }
  UINT32 profile = codec_ == VideoCodec::kHevc ? UINT32{eAVEncH265VProfile_Main_420_8}
                                               : UINT32{eAVEncH264VProfile_Main};
  if (SUCCEEDED(type->GetUINT32(MF_MT_MPEG2_PROFILE, &profile)) &&
      !profile_allowed(codec_, profile)) {
    return MF_E_INVALIDMEDIATYPE;
  }
  if (test_only) return S_OK;

  ComRef<IMFMediaType> stored;
  HRESULT hr = copy_type(type, stored.put());
  if (FAILED(hr)) return hr;
  stored->DeleteItem(MF_MT_MPEG_SEQUENCE_HEADER);  // ours comes from the encoder
  s.width = static_cast<int>(width);
  s.height = static_cast<int>(height);
  s.fps_num = static_cast<int>(fps_num);
  s.fps_den = static_cast<int>(fps_den);
  s.bitrate = bitrate;
  s.profile = static_cast<int>(profile);
  // A second thread pays off from 720p up; smaller pictures encode fast enough on one.
  s.threads = static_cast<UINT64>(width) * height >= 1280u * 720u ? 2 : 1;
  settings_ = s;
  output_type_ = std::move(stored);
  input_type_.reset();
  encoder_.reset();
  return S_OK;
}

HRESULT EncoderTransformState::set_input_type(IMFMediaType *type, bool test_only) {
  if (encoder_holds_frames()) return MF_E_INVALIDREQUEST;
  if (!type) {
    if (!test_only) {
      input_type_.reset();
      encoder_.reset();
    }
    return S_OK;
  }
  if (!output_type_) return MF_E_TRANSFORM_TYPE_NOT_SET;
  UINT32 width = 0, height = 0;
  if (!has_guid(type, MF_MT_MAJOR_TYPE, MFMediaType_Video) ||
      !has_guid(type, MF_MT_SUBTYPE, MFVideoFormat_NV12) ||
      FAILED(MFGetAttributeSize(type, MF_MT_FRAME_SIZE, &width, &height)) ||
      width != static_cast<UINT32>(settings_.width) ||
      height != static_cast<UINT32>(settings_.height) || !progressive_or_unset(type)) {
    return MF_E_INVALIDMEDIATYPE;
  }
  UINT32 fps_num = 0, fps_den = 0;
  if (SUCCEEDED(MFGetAttributeRatio(type, MF_MT_FRAME_RATE, &fps_num, &fps_den)) &&
      static_cast<UINT64>(fps_num) * static_cast<UINT32>(settings_.fps_den) !=
          static_cast<UINT64>(fps_den) * static_cast<UINT32>(settings_.fps_num)) {
    return MF_E_INVALIDMEDIATYPE;
  }
  const int even_width = (settings_.width + 1) & ~1;
  int stride = even_width;
  UINT32 stride_bits = 0;
  if (SUCCEEDED(type->GetUINT32(MF_MT_DEFAULT_STRIDE, &stride_bits))) {
    // A LONG stored as UINT32; negative (bottom-up) layouts are not taken.
    stride = static_cast<INT32>(stride_bits);
    if (stride < even_width || stride > 4 * static_cast<int>(kMaxDimension)) {
      return MF_E_INVALIDMEDIATYPE;
    }
  }
  if (test_only) return S_OK;

  ComRef<IMFMediaType> stored;
  HRESULT hr = copy_type(type, stored.put());
  if (FAILED(hr)) return hr;
  auto encoder = std::make_shared<GuardedCodec<AvVideoEncoder>>(settings_);
  input_type_ = std::move(stored);
  stride_ = stride;
  encoder_ = std::move(encoder);
  apply_codec_settings();
  // Opening now gives the sequence header to the output type at once.
  if (!encoder_->lock()->open()) {
    input_type_.reset();
    encoder_.reset();
    return MF_E_INVALIDMEDIATYPE;
  }
  return S_OK;
}

HRESULT EncoderTransformState::output_current_type(IMFMediaType **type) {
  if (!type) return E_POINTER;
  if (!output_type_) return MF_E_TRANSFORM_TYPE_NOT_SET;
  ComRef<IMFMediaType> copy;
  HRESULT hr = copy_type(output_type_.get(), copy.put());
  if (FAILED(hr)) return hr;
  if (encoder_) {
    GuardedCodec<AvVideoEncoder>::Access encoder = encoder_->lock();
    // open() also applies settings changed before the stream's first frame.
    if (encoder->open() && !encoder->sequence_header().empty()) {
      const std::vector<uint8_t> &header = encoder->sequence_header();
      hr = copy->SetBlob(MF_MT_MPEG_SEQUENCE_HEADER, header.data(),
                         static_cast<UINT32>(header.size()));
      if (FAILED(hr)) return hr;
    }
  }
  *type = copy.detach();
  return S_OK;
}

HRESULT EncoderTransformState::input_current_type(IMFMediaType **type) const {
  if (!type) return E_POINTER;
  if (!input_type_) return MF_E_TRANSFORM_TYPE_NOT_SET;
  return copy_type(input_type_.get(), type);
}

HRESULT EncoderTransformState::output_available_type(DWORD index, IMFMediaType **type) {
  if (!type) return E_POINTER;
  if (index > 0) return MF_E_NO_MORE_TYPES;
  if (output_type_) return output_current_type(type);
  ComRef<IMFMediaType> partial;
  HRESULT hr = MFCreateMediaType(partial.put());
  if (SUCCEEDED(hr)) hr = partial->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
  if (SUCCEEDED(hr)) hr = partial->SetGUID(MF_MT_SUBTYPE, subtype_of(codec_));
  if (SUCCEEDED(hr)) *type = partial.detach();
  return hr;
}

HRESULT EncoderTransformState::input_available_type(DWORD index, IMFMediaType **type) const {
  if (!type) return E_POINTER;
  if (!output_type_) return MF_E_TRANSFORM_TYPE_NOT_SET;
  if (index > 0) return MF_E_NO_MORE_TYPES;
  ComRef<IMFMediaType> nv12;
  HRESULT hr = MFCreateMediaType(nv12.put());
  if (SUCCEEDED(hr)) hr = nv12->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
  if (SUCCEEDED(hr)) hr = nv12->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_NV12);
  if (SUCCEEDED(hr)) hr = nv12->SetUINT32(MF_MT_INTERLACE_MODE, MFVideoInterlace_Progressive);
  if (SUCCEEDED(hr)) {
    hr = MFSetAttributeSize(nv12.get(), MF_MT_FRAME_SIZE, static_cast<UINT32>(settings_.width),
                            static_cast<UINT32>(settings_.height));
  }
  if (SUCCEEDED(hr)) {
    hr = MFSetAttributeRatio(nv12.get(), MF_MT_FRAME_RATE, static_cast<UINT32>(settings_.fps_num),
                             static_cast<UINT32>(settings_.fps_den));
  }
  if (SUCCEEDED(hr)) hr = MFSetAttributeRatio(nv12.get(), MF_MT_PIXEL_ASPECT_RATIO, 1, 1);
  if (SUCCEEDED(hr)) {
    hr = nv12->SetUINT32(MF_MT_DEFAULT_STRIDE, static_cast<UINT32>((settings_.width + 1) & ~1));
  }
  if (SUCCEEDED(hr)) *type = nv12.detach();
  return hr;
}

void EncoderTransformState::input_stream_info(MFT_INPUT_STREAM_INFO *info) const {
  *info = {};
  info->dwFlags = MFT_INPUT_STREAM_WHOLE_SAMPLES | MFT_INPUT_STREAM_SINGLE_SAMPLE_PER_BUFFER |
                  MFT_INPUT_STREAM_FIXED_SAMPLE_SIZE;
  if (input_type_) info->cbSize = static_cast<DWORD>(nv12_block_size(stride_, settings_.height));
}

void EncoderTransformState::output_stream_info(MFT_OUTPUT_STREAM_INFO *info) const {
  *info = {};
  // Each packet comes in a sample of the transform's own.
  info->dwFlags = MFT_OUTPUT_STREAM_WHOLE_SAMPLES | MFT_OUTPUT_STREAM_SINGLE_SAMPLE_PER_BUFFER |
                  MFT_OUTPUT_STREAM_PROVIDES_SAMPLES;
  if (output_type_) {
    const DWORD coded = static_cast<DWORD>(((settings_.width + 1) & ~1) *
                                           static_cast<DWORD>((settings_.height + 1) & ~1));
    info->cbSize = coded * 3 / 2 + 4096;
  }
}

bool EncoderTransformState::codec_api_supported(const GUID &api) {
  return api == CODECAPI_AVLowLatencyMode || api == CODECAPI_AVEncMPVDefaultBPictureCount ||
         api == CODECAPI_AVEncCommonMeanBitRate;
}

HRESULT EncoderTransformState::get_codec_value(const GUID &api, VARIANT *value) const {
  if (!value) return E_POINTER;
  VariantInit(value);
  if (api == CODECAPI_AVLowLatencyMode) {
    value->vt = VT_BOOL;
    value->boolVal = low_latency_ ? VARIANT_TRUE : VARIANT_FALSE;
  } else if (api == CODECAPI_AVEncMPVDefaultBPictureCount) {
    value->vt = VT_UI4;
    value->ulVal = b_frames_;
  } else if (api == CODECAPI_AVEncCommonMeanBitRate) {
    value->vt = VT_UI4;
    value->ulVal = mean_bitrate_ ? mean_bitrate_ : static_cast<UINT32>(settings_.bitrate);
  } else {
    return E_NOTIMPL;
  }
  return S_OK;
}

HRESULT EncoderTransformState::get_codec_default(const GUID &api, VARIANT *value) const {
  if (!value) return E_POINTER;
  if (!codec_api_supported(api)) return E_NOTIMPL;
  EncoderTransformState defaults(codec_);
  defaults.settings_ = settings_;
  return defaults.get_codec_value(api, value);
}

HRESULT EncoderTransformState::set_codec_value(const GUID &api, const VARIANT &value) {
  const bool unsigned_value = value.vt == VT_UI4 || value.vt == VT_UINT;
  if (api == CODECAPI_AVLowLatencyMode) {
    if (value.vt == VT_BOOL) {
      low_latency_ = value.boolVal != VARIANT_FALSE;
    } else if (unsigned_value) {
      low_latency_ = value.ulVal != 0;
    } else {
      return E_INVALIDARG;
    }
  } else if (api == CODECAPI_AVEncMPVDefaultBPictureCount) {
    if (!unsigned_value || value.ulVal > kMaxBFrames) return E_INVALIDARG;
    b_frames_ = value.ulVal;
  } else if (api == CODECAPI_AVEncCommonMeanBitRate) {
    if (!unsigned_value || value.ulVal == 0) return E_INVALIDARG;
    mean_bitrate_ = value.ulVal;
  } else {
    return E_NOTIMPL;
  }
  apply_codec_settings();
  return S_OK;
}

void EncoderTransformState::set_codec_defaults() {
  low_latency_ = false;
  b_frames_ = 0;
  mean_bitrate_ = 0;
  apply_codec_settings();
}

void EncoderTransformState::apply_codec_settings() {
  if (!encoder_) return;
  GuardedCodec<AvVideoEncoder>::Access encoder = encoder_->lock();
  encoder->set_low_latency(low_latency_);
  encoder->set_b_frames(static_cast<int>(b_frames_));
  encoder->set_bitrate(mean_bitrate_ ? mean_bitrate_ : settings_.bitrate);
}

bool EncoderTransformState::encoder_holds_frames() const {
  if (!encoder_) return false;
  GuardedCodec<AvVideoEncoder>::Access encoder = encoder_->lock();
  return encoder->frames_in_flight() > 0 || encoder->has_packet();
}

}  // namespace platform::codecs
