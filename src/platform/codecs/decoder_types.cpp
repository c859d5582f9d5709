#include "platform/codecs/decoder_types.h"

#include "platform/codecs/media_type_helpers.h"

namespace platform::codecs {

std::optional<SurfaceFormat> surface_format_of_output_type(IMFMediaType *type) {
  UINT32 width = 0, height = 0;
  if (!type || FAILED(MFGetAttributeSize(type, MF_MT_FRAME_SIZE, &width, &height)) || width == 0 ||
      height == 0 || width > kMaxPictureSide || height > kMaxPictureSide)
    return std::nullopt;
  SurfaceFormat format;
  format.width = static_cast<int>(width);
  format.height = static_cast<int>(height);
  format.display = {0, 0, format.width, format.height};
  MFVideoArea area{};
  UINT32 size = 0;
  if (SUCCEEDED(type->GetBlob(MF_MT_MINIMUM_DISPLAY_APERTURE, reinterpret_cast<UINT8 *>(&area),
                              sizeof area, &size)) &&
      size == sizeof area) {
    format.display = {area.OffsetX.value, area.OffsetY.value, static_cast<int>(area.Area.cx),
                      static_cast<int>(area.Area.cy)};
  }
  return format;
}

HRESULT DecoderTypes::set_input_type(IMFMediaType *type, bool test_only) {
  if (!type) {
    if (!test_only) {
      input_type_.reset();
      output_type_.reset();
      offered_.reset();
    }
    return S_OK;
  }
  if (!has_guid(type, MF_MT_MAJOR_TYPE, MFMediaType_Video) ||
      !has_guid(type, MF_MT_SUBTYPE, codec_subtype(codec_)))
    return MF_E_INVALIDMEDIATYPE;
  UINT32 width = 0, height = 0;
  const bool sized = SUCCEEDED(MFGetAttributeSize(type, MF_MT_FRAME_SIZE, &width, &height));
  std::optional<SurfaceFormat> format = surface_format_of_input(type);
  if (sized && !format) return MF_E_INVALIDMEDIATYPE;
  if (test_only) return S_OK;
  ComRef<IMFMediaType> stored;
  HRESULT hr = copy_type(type, stored.put());
  if (FAILED(hr)) return hr;
  input_type_ = std::move(stored);
  output_type_.reset();
  offered_ = format;
  return S_OK;
}

HRESULT DecoderTypes::input_current_type(IMFMediaType **type) const {
  if (!type) return E_POINTER;
  if (!input_type_) return MF_E_TRANSFORM_TYPE_NOT_SET;
  return copy_type(input_type_.get(), type);
}

HRESULT DecoderTypes::input_available_type(DWORD index, IMFMediaType **type) const {
  if (!type) return E_POINTER;
  if (index > 0) return MF_E_NO_MORE_TYPES;
  return make_video_type(codec_subtype(codec_), type);
}

HRESULT DecoderTypes::output_available_type(DWORD index, IMFMediaType **type) const {
  if (!type) return E_POINTER;
  if (!input_type_) return MF_E_TRANSFORM_TYPE_NOT_SET;
  // Until the stream has told its size there is nothing to offer.
  if (index > 0 || !offered_) return MF_E_NO_MORE_TYPES;
  return make_nv12_output_type(*offered_, type);
}

HRESULT DecoderTypes::set_output_type(IMFMediaType *type, bool test_only) {
  if (!type) {
    if (!test_only) output_type_.reset();
    return S_OK;
  }
  if (!input_type_) return MF_E_TRANSFORM_TYPE_NOT_SET;
  if (!offered_) return MF_E_INVALIDMEDIATYPE;
  UINT32 width = 0, height = 0;
  if (!has_guid(type, MF_MT_MAJOR_TYPE, MFMediaType_Video) ||
      !has_guid(type, MF_MT_SUBTYPE, MFVideoFormat_NV12) ||
      FAILED(MFGetAttributeSize(type, MF_MT_FRAME_SIZE, &width, &height)) ||
      width != static_cast<UINT32>(offered_->width) ||
      height != static_cast<UINT32>(offered_->height))
    return MF_E_INVALIDMEDIATYPE;
  if (test_only) return S_OK;
  // What the client gets back is the type offered, aperture included.
  ComRef<IMFMediaType> stored;
  HRESULT hr = make_nv12_output_type(*offered_, stored.put());
  if (FAILED(hr)) return hr;
  output_type_ = std::move(stored);
  return S_OK;
}

HRESULT DecoderTypes::output_current_type(IMFMediaType **type) const {
  if (!type) return E_POINTER;
  if (!output_type_) return MF_E_TRANSFORM_TYPE_NOT_SET;
  return copy_type(output_type_.get(), type);
}

void DecoderTypes::offer(const SurfaceFormat &format) {
  offered_ = format;
  output_type_.reset();
}

void DecoderTypes::input_stream_info(MFT_INPUT_STREAM_INFO *info) const {
  *info = {};
  info->dwFlags = MFT_INPUT_STREAM_WHOLE_SAMPLES | MFT_INPUT_STREAM_SINGLE_SAMPLE_PER_BUFFER;
}

void DecoderTypes::output_stream_info(MFT_OUTPUT_STREAM_INFO *info) const {
  *info = {};
  // Each picture comes in a sample of the transform's own.
  info->dwFlags = MFT_OUTPUT_STREAM_WHOLE_SAMPLES | MFT_OUTPUT_STREAM_SINGLE_SAMPLE_PER_BUFFER |
                  MFT_OUTPUT_STREAM_FIXED_SAMPLE_SIZE | MFT_OUTPUT_STREAM_PROVIDES_SAMPLES;
  if (offered_) info->cbSize = nv12_surface_bytes(*offered_);
}

}  // namespace platform::codecs
