#include "platform/codecs/picture_format.h"

#include "platform/codecs/media_type_helpers.h"

namespace platform::codecs {
namespace {

int align_up(int value) {
  return (value + kSurfaceAlignment - 1) / kSurfaceAlignment * kSurfaceAlignment;
}

MFVideoArea video_area_of(const DisplayArea &area) {
  MFVideoArea blob{};
  blob.OffsetX.value = static_cast<short>(area.x);
  blob.OffsetY.value = static_cast<short>(area.y);
  blob.Area.cx = area.width;
  blob.Area.cy = area.height;
  return blob;
}

}  // namespace

std::optional<SurfaceFormat> surface_format_of(const PictureFormat &picture) {
  if (picture.coded_width <= 0 || picture.coded_height <= 0 ||
      picture.coded_width > kMaxPictureSide || picture.coded_height > kMaxPictureSide)
    return std::nullopt;
  SurfaceFormat format;
  format.width = align_up(picture.coded_width);
  format.height = align_up(picture.coded_height);
  const DisplayArea &d = picture.display;
  const bool inside = d.x >= 0 && d.y >= 0 && d.width > 0 && d.height > 0 &&
                      d.x + d.width <= picture.coded_width &&
                      d.y + d.height <= picture.coded_height;
  format.display = inside ? d : DisplayArea{0, 0, picture.coded_width, picture.coded_height};
  return format;
}

std::optional<SurfaceFormat> surface_format_of_input(IMFMediaType *input_type) {
  UINT32 width = 0, height = 0;
  if (!input_type || FAILED(MFGetAttributeSize(input_type, MF_MT_FRAME_SIZE, &width, &height)) ||
      width == 0 || height == 0 || width > kMaxPictureSide || height > kMaxPictureSide)
    return std::nullopt;
  const int w = static_cast<int>(width), h = static_cast<int>(height);
  return surface_format_of(PictureFormat{w, h, {0, 0, w, h}});
}

HRESULT make_nv12_output_type(const SurfaceFormat &format, IMFMediaType **type) {
  if (!type) return E_POINTER;
  ComRef<IMFMediaType> made;
  HRESULT hr = make_video_type(MFVideoFormat_NV12, made.put());
  const MFVideoArea aperture = video_area_of(format.display);
  const UINT32 width = static_cast<UINT32>(format.width);
  if (SUCCEEDED(hr))
    hr =
        MFSetAttributeSize(made.get(), MF_MT_FRAME_SIZE, width, static_cast<UINT32>(format.height));
  if (SUCCEEDED(hr))
    hr = made->SetBlob(MF_MT_MINIMUM_DISPLAY_APERTURE, reinterpret_cast<const UINT8 *>(&aperture),
                       sizeof aperture);
  if (SUCCEEDED(hr)) hr = made->SetUINT32(MF_MT_INTERLACE_MODE, MFVideoInterlace_Progressive);
  if (SUCCEEDED(hr)) hr = MFSetAttributeRatio(made.get(), MF_MT_PIXEL_ASPECT_RATIO, 1, 1);
  if (SUCCEEDED(hr)) hr = made->SetUINT32(MF_MT_DEFAULT_STRIDE, width);
  if (SUCCEEDED(hr)) hr = made->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, 1);
  if (SUCCEEDED(hr)) hr = made->SetUINT32(MF_MT_SAMPLE_SIZE, nv12_surface_bytes(format));
  if (SUCCEEDED(hr)) *type = made.detach();
  return hr;
}

DWORD nv12_surface_bytes(const SurfaceFormat &format) {
  return static_cast<DWORD>(format.width) * static_cast<DWORD>(format.height) * 3 / 2;
}

}  // namespace platform::codecs
