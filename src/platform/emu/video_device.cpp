// The device's ID3D11VideoDevice and the immediate context's
// ID3D11VideoContext: making the video processor's objects, setting its
// colour spaces and rectangles, and running it.
#include "platform/emu/d3d11_objects.h"
#include "platform/emu/video_processor.h"

namespace platform::emu {

namespace {

template <typename Object, typename Interface, typename... Args>
HRESULT make_into(Interface **out, Args &&...args) {
  ComRef<Object> made = make_com<Object>(std::forward<Args>(args)...);
  if (!made) return E_OUTOFMEMORY;
  *out = ComRef<Interface>(std::move(made)).detach();
  return S_OK;
}

}  // namespace

HRESULT Device::CreateVideoProcessorEnumerator(const D3D11_VIDEO_PROCESSOR_CONTENT_DESC *desc,
                                               ID3D11VideoProcessorEnumerator **enumerator) {
  if (enumerator) *enumerator = nullptr;
  if (!desc || !enumerator || desc->InputWidth == 0 || desc->InputHeight == 0 ||
      desc->OutputWidth == 0 || desc->OutputHeight == 0) {
    return E_INVALIDARG;
  }
  if (desc->InputFrameFormat != D3D11_VIDEO_FRAME_FORMAT_PROGRESSIVE) return E_NOTIMPL;
  return make_into<VideoProcessorEnumerator>(enumerator, ComRef<Device>::retain(this), *desc);
}

HRESULT Device::CreateVideoProcessor(ID3D11VideoProcessorEnumerator *enumerator,
                                     UINT rate_conversion_index, ID3D11VideoProcessor **processor) {
  if (processor) *processor = nullptr;
  auto *ours = dynamic_cast<VideoProcessorEnumerator *>(enumerator);
  // One rate conversion is offered: the frame-rate-preserving one.
  if (!ours || ours->device() != this || !processor || rate_conversion_index != 0) {
    return E_INVALIDARG;
  }
  return make_into<VideoProcessor>(processor, ComRef<Device>::retain(this), ours->content());
}

HRESULT Device::CreateVideoProcessorInputView(ID3D11Resource *resource,
                                              ID3D11VideoProcessorEnumerator *enumerator,
                                              const D3D11_VIDEO_PROCESSOR_INPUT_VIEW_DESC *desc,
                                              ID3D11VideoProcessorInputView **view) {
  if (view) *view = nullptr;
  Texture2D *texture = as_texture(resource);
  auto *ours = dynamic_cast<VideoProcessorEnumerator *>(enumerator);
  if (!texture || texture->device() != this || !ours || ours->device() != this || !desc || !view) {
    return E_INVALIDARG;
  }
  const D3D11_TEXTURE2D_DESC &texture_desc = texture->memory()->desc;
  if (desc->FourCC != 0 || desc->ViewDimension != D3D11_VPIV_DIMENSION_TEXTURE2D ||
      desc->Texture2D.MipSlice != 0 || desc->Texture2D.ArraySlice >= texture_desc.ArraySize ||
      !(video_processor_format_support(texture_desc.Format) &
        D3D11_VIDEO_PROCESSOR_FORMAT_SUPPORT_INPUT)) {
    return E_INVALIDARG;
  }
  return make_into<VideoProcessorInputView>(view, ComRef<Texture2D>::retain(texture), *desc);
}

HRESULT Device::CreateVideoProcessorOutputView(ID3D11Resource *resource,
                                               ID3D11VideoProcessorEnumerator *enumerator,
                                               const D3D11_VIDEO_PROCESSOR_OUTPUT_VIEW_DESC *desc,
                                               ID3D11VideoProcessorOutputView **view) {
  if (view) *view = nullptr;
  Texture2D *texture = as_texture(resource);
  auto *ours = dynamic_cast<VideoProcessorEnumerator *>(enumerator);
  if (!texture || texture->device() != this || !ours || ours->device() != this || !desc || !view) {
    return E_INVALIDARG;
  }
  if (desc->ViewDimension == D3D11_VPOV_DIMENSION_TEXTURE2DARRAY) return E_NOTIMPL;
  const D3D11_TEXTURE2D_DESC &texture_desc = texture->memory()->desc;
  // The processor renders into its output: a render target.
  if (desc->ViewDimension != D3D11_VPOV_DIMENSION_TEXTURE2D || desc->Texture2D.MipSlice != 0 ||
      !(texture_desc.BindFlags & D3D11_BIND_RENDER_TARGET) ||
      !(video_processor_format_support(texture_desc.Format) &
        D3D11_VIDEO_PROCESSOR_FORMAT_SUPPORT_OUTPUT)) {
    return E_INVALIDARG;
  }
  return make_into<VideoProcessorOutputView>(view, ComRef<Texture2D>::retain(texture), *desc);
}

namespace {

VideoProcessor *processor_of(ID3D11VideoProcessor *processor, Device *device) {
  auto *ours = dynamic_cast<VideoProcessor *>(processor);
  return ours && ours->device() == device ? ours : nullptr;
}

// The platform ignores settings of streams a processor does not have; this
// one has one stream.
constexpr UINT kStreams = 1;

}  // namespace

void ImmediateContext::VideoProcessorSetOutputTargetRect(ID3D11VideoProcessor *processor,
                                                         BOOL enable, const RECT *rect) {
  VideoProcessor *ours = processor_of(processor, device_);
  if (!ours || (enable && !rect)) return;
  ours->change([&](VideoProcessorSettings &s) {
    s.target = {enable != FALSE, enable ? *rect : RECT{}};
  });
}

void ImmediateContext::VideoProcessorSetOutputColorSpace(
    ID3D11VideoProcessor *processor, const D3D11_VIDEO_PROCESSOR_COLOR_SPACE *color_space) {
  VideoProcessor *ours = processor_of(processor, device_);
  if (!ours || !color_space) return;
  ours->change([&](VideoProcessorSettings &s) { s.output_color_space = *color_space; });
}

void ImmediateContext::VideoProcessorSetStreamColorSpace(
    ID3D11VideoProcessor *processor, UINT stream_index,
    const D3D11_VIDEO_PROCESSOR_COLOR_SPACE *color_space) {
  VideoProcessor *ours = processor_of(processor, device_);
  if (!ours || !color_space || stream_index >= kStreams) return;
  ours->change([&](VideoProcessorSettings &s) { s.stream_color_space = *color_space; });
}

void ImmediateContext::VideoProcessorSetStreamSourceRect(ID3D11VideoProcessor *processor,
                                                         UINT stream_index, BOOL enable,
                                                         const RECT *rect) {
  VideoProcessor *ours = processor_of(processor, device_);
  if (!ours || stream_index >= kStreams || (enable && !rect)) return;
  ours->change([&](VideoProcessorSettings &s) {
    s.source = {enable != FALSE, enable ? *rect : RECT{}};
  });
}

void ImmediateContext::VideoProcessorSetStreamDestRect(ID3D11VideoProcessor *processor,
                                                       UINT stream_index, BOOL enable,
                                                       const RECT *rect) {
  VideoProcessor *ours = processor_of(processor, device_);
  if (!ours || stream_index >= kStreams || (enable && !rect)) return;
  ours->change([&](VideoProcessorSettings &s) {
    s.destination = {enable != FALSE, enable ? *rect : RECT{}};
  });
}

HRESULT ImmediateContext::VideoProcessorBlt(ID3D11VideoProcessor *processor,
                                            ID3D11VideoProcessorOutputView *view, UINT,
                                            UINT stream_count,
                                            const D3D11_VIDEO_PROCESSOR_STREAM *streams) {
  VideoProcessor *ours = processor_of(processor, device_);
  auto *output = dynamic_cast<VideoProcessorOutputView *>(view);
  if (!ours || !output || output->texture()->device() != device_ || !streams || stream_count == 0) {
    return E_INVALIDARG;
  }
  HRESULT hr = device_->faults().video_processor_blt();
  if (FAILED(hr)) return hr;
  if (stream_count > kStreams) return E_NOTIMPL;
  const D3D11_VIDEO_PROCESSOR_STREAM &stream = streams[0];
  // Without an enabled stream the target would be background only; past and
  // future frames (deinterlacing) and stereo are not offered.
  if (!stream.Enable || stream.PastFrames || stream.FutureFrames || stream.pInputSurfaceRight) {
    return E_NOTIMPL;
  }
  auto *input = dynamic_cast<VideoProcessorInputView *>(stream.pInputSurface);
  if (!input || input->texture()->device() != device_) return E_INVALIDARG;
  return process_video(ours->settings(), *input, *output);
}

}  // namespace platform::emu
