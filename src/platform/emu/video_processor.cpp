#include "platform/emu/video_processor.h"

#include <mutex>

#include "pixel/rgba_to_nv12.h"
#include "platform/emu/d3d11_access.h"
#include "platform/emu/d3d11_objects.h"

namespace platform::emu {

namespace {

void get_device(Device *device, ID3D11Device **out) {
  if (!out) return;
  device->AddRef();
  *out = device;
}

bool inside(const RECT &rect, UINT width, UINT height) {
  return rect.left >= 0 && rect.top >= 0 && rect.left < rect.right && rect.top < rect.bottom &&
         rect.right <= static_cast<LONG>(width) && rect.bottom <= static_cast<LONG>(height);
}

LONG width_of(const RECT &rect) {
  return rect.right - rect.left;
}

LONG height_of(const RECT &rect) {
  return rect.bottom - rect.top;
}

}  // namespace

UINT video_processor_format_support(DXGI_FORMAT format) {
  switch (format) {
    case DXGI_FORMAT_B8G8R8A8_UNORM:
    case DXGI_FORMAT_R8G8B8A8_UNORM:
      return D3D11_VIDEO_PROCESSOR_FORMAT_SUPPORT_INPUT;
    case DXGI_FORMAT_NV12:
      return D3D11_VIDEO_PROCESSOR_FORMAT_SUPPORT_OUTPUT;
    default:
      return 0;
  }
}

VideoProcessorEnumerator::VideoProcessorEnumerator(ComRef<Device> device,
                                                   const D3D11_VIDEO_PROCESSOR_CONTENT_DESC &desc)
    : device_(std::move(device)), desc_(desc) {}

void VideoProcessorEnumerator::GetDevice(ID3D11Device **device) {
  get_device(device_.get(), device);
}

HRESULT VideoProcessorEnumerator::GetVideoProcessorContentDesc(
    D3D11_VIDEO_PROCESSOR_CONTENT_DESC *content_desc) {
  if (!content_desc) return E_INVALIDARG;
  *content_desc = desc_;
  return S_OK;
}

HRESULT VideoProcessorEnumerator::CheckVideoProcessorFormat(DXGI_FORMAT format, UINT *flags) {
  if (!flags) return E_INVALIDARG;
  *flags = video_processor_format_support(format);
  return S_OK;
}

VideoProcessor::VideoProcessor(ComRef<Device> device,
                               const D3D11_VIDEO_PROCESSOR_CONTENT_DESC &desc)
    : device_(std::move(device)), desc_(desc) {}

void VideoProcessor::GetDevice(ID3D11Device **device) {
  get_device(device_.get(), device);
}

void VideoProcessor::GetContentDesc(D3D11_VIDEO_PROCESSOR_CONTENT_DESC *desc) {
  if (desc) *desc = desc_;
}

VideoProcessorSettings VideoProcessor::settings() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

template <typename Interface, typename Desc>
VideoProcessorView<Interface, Desc>::VideoProcessorView(ComRef<Texture2D> texture, const Desc &desc)
    : texture_(std::move(texture)), desc_(desc) {}

template <typename Interface, typename Desc>
void VideoProcessorView<Interface, Desc>::GetDevice(ID3D11Device **device) {
  get_device(texture_->device(), device);
}

template <typename Interface, typename Desc>
void VideoProcessorView<Interface, Desc>::GetResource(ID3D11Resource **resource) {
  if (resource) *resource = ComRef<ID3D11Resource>(texture_).detach();
}

template <typename Interface, typename Desc>
void VideoProcessorView<Interface, Desc>::GetDesc(Desc *desc) {
  if (desc) *desc = desc_;
}

template class VideoProcessorView<ID3D11VideoProcessorInputView,
                                  D3D11_VIDEO_PROCESSOR_INPUT_VIEW_DESC>;
template class VideoProcessorView<ID3D11VideoProcessorOutputView,
                                  D3D11_VIDEO_PROCESSOR_OUTPUT_VIEW_DESC>;

HRESULT process_video(const VideoProcessorSettings &settings, const VideoProcessorInputView &input,
                      const VideoProcessorOutputView &output) {
  TextureMemory &from = *input.texture()->memory();
  TextureMemory &to = *output.texture()->memory();
  const D3D11_VIDEO_PROCESSOR_COLOR_SPACE &in_space = settings.stream_color_space;
  const D3D11_VIDEO_PROCESSOR_COLOR_SPACE &out_space = settings.output_color_space;
  // RGB in studio range and xvYCC out are conversions this processor lacks.
  if (in_space.RGB_Range != 0 || out_space.YCbCr_xvYCC != 0) return E_NOTIMPL;

  const RECT target = settings.target.enabled ? settings.target.rect
                                              : RECT{0, 0, static_cast<LONG>(to.desc.Width),
                                                     static_cast<LONG>(to.desc.Height)};
  const RECT source = settings.source.enabled ? settings.source.rect
                                              : RECT{0, 0, static_cast<LONG>(from.desc.Width),
                                                     static_cast<LONG>(from.desc.Height)};
  // Without a destination rectangle the stream writes nothing and the target
  // is background only; background fill is not offered.
  if (!settings.destination.enabled) return E_NOTIMPL;
  const RECT destination = settings.destination.rect;
  if (!inside(target, to.desc.Width, to.desc.Height) ||
      !inside(source, from.desc.Width, from.desc.Height) ||
      !inside(destination, to.desc.Width, to.desc.Height)) {
    return E_INVALIDARG;
  }
  // 1:1 only, the stream covering the whole target (no background around
  // it), starting on a chroma sample of the NV12 output.
  if (width_of(source) != width_of(destination) || height_of(source) != height_of(destination) ||
      destination.left != target.left || destination.top != target.top ||
      destination.right != target.right || destination.bottom != target.bottom ||
      ((destination.left | destination.top) & 1)) {
    return E_NOTIMPL;
  }

  std::scoped_lock lock(from.mutex, to.mutex);
  const std::size_t in_pitch = from.row_pitch;
  const std::size_t out_pitch = to.row_pitch;
  const BYTE *rgba = from.subresource(input.desc().Texture2D.ArraySlice) + source.top * in_pitch +
                     static_cast<std::size_t>(source.left) * 4;
  BYTE *luma = to.subresource(0);
  BYTE *chroma = luma + to.desc.Height * out_pitch;  // the chroma plane follows the luma
  quorix::pixel::rgba_to_nv12(
      rgba, static_cast<ptrdiff_t>(in_pitch), width_of(destination), height_of(destination),
      luma + destination.top * out_pitch + destination.left, static_cast<ptrdiff_t>(out_pitch),
      chroma + destination.top / 2 * out_pitch + destination.left,
      static_cast<ptrdiff_t>(out_pitch),
      out_space.Nominal_Range == D3D11_VIDEO_PROCESSOR_NOMINAL_RANGE_0_255 ? 1 : 0,
      out_space.YCbCr_Matrix ? 1 : 0, from.desc.Format == DXGI_FORMAT_B8G8R8A8_UNORM ? 1 : 0);
  return S_OK;
}

}  // namespace platform::emu
