// The emulated video processor: converts B8G8R8A8 or R8G8B8A8 textures
// (full-range RGB) into NV12 textures with the library's own RGB->NV12
// arithmetic, 1:1, as the processor and its stream are configured.
// What a GPU's processor also does and this one does not (scaling, other
// formats, several streams, background fill, deinterlacing) is refused with
// E_NOTIMPL rather than done approximately.
#pragma once

#include <mutex>

#include "common/com_ref.h"
#include "platform/d3d11.h"
#include "platform/emu/com_object.h"

namespace platform::emu {

class Device;
class Texture2D;

class VideoProcessorEnumerator final : public ComObject<ID3D11VideoProcessorEnumerator> {
 public:
  VideoProcessorEnumerator(ComRef<Device> device, const D3D11_VIDEO_PROCESSOR_CONTENT_DESC &desc);

  void STDMETHODCALLTYPE GetDevice(ID3D11Device **device) override;
  HRESULT STDMETHODCALLTYPE
  GetVideoProcessorContentDesc(D3D11_VIDEO_PROCESSOR_CONTENT_DESC *content_desc) override;
  HRESULT STDMETHODCALLTYPE CheckVideoProcessorFormat(DXGI_FORMAT format, UINT *flags) override;

  Device *device() const { return device_.get(); }
  const D3D11_VIDEO_PROCESSOR_CONTENT_DESC &content() const { return desc_; }

 private:
  ComRef<Device> device_;
  const D3D11_VIDEO_PROCESSOR_CONTENT_DESC desc_;
};

// The settings a video context makes on a processor, for its one stream.
struct VideoProcessorSettings {
  struct OptionalRect {
    bool enabled = false;
    RECT rect{};
  };
  D3D11_VIDEO_PROCESSOR_COLOR_SPACE stream_color_space{};
  D3D11_VIDEO_PROCESSOR_COLOR_SPACE output_color_space{};
  OptionalRect source;
  OptionalRect destination;
  OptionalRect target;
};

class VideoProcessor final : public ComObject<ID3D11VideoProcessor> {
 public:
  VideoProcessor(ComRef<Device> device, const D3D11_VIDEO_PROCESSOR_CONTENT_DESC &desc);

  void STDMETHODCALLTYPE GetDevice(ID3D11Device **device) override;
  void STDMETHODCALLTYPE GetContentDesc(D3D11_VIDEO_PROCESSOR_CONTENT_DESC *desc) override;

  Device *device() const { return device_.get(); }
  VideoProcessorSettings settings() const;
  template <typename Change>
  void change(Change &&change) {
    std::lock_guard lock(mutex_);
    change(settings_);
  }

 private:
  ComRef<Device> device_;
  const D3D11_VIDEO_PROCESSOR_CONTENT_DESC desc_;
  mutable std::mutex mutex_;
  VideoProcessorSettings settings_;
};

// A view of one texture for the processor: its input (Interface
// ID3D11VideoProcessorInputView) or its output, with the description it was
// made with.
template <typename Interface, typename Desc>
class VideoProcessorView final : public ComObject<Interface> {
 public:
  VideoProcessorView(ComRef<Texture2D> texture, const Desc &desc);

  void STDMETHODCALLTYPE GetDevice(ID3D11Device **device) override;
  void STDMETHODCALLTYPE GetResource(ID3D11Resource **resource) override;
  void STDMETHODCALLTYPE GetDesc(Desc *desc) override;

  Texture2D *texture() const { return texture_.get(); }
  const Desc &desc() const { return desc_; }

 private:
  ComRef<Texture2D> texture_;
  const Desc desc_;
};

using VideoProcessorInputView =
    VideoProcessorView<ID3D11VideoProcessorInputView, D3D11_VIDEO_PROCESSOR_INPUT_VIEW_DESC>;
using VideoProcessorOutputView =
    VideoProcessorView<ID3D11VideoProcessorOutputView, D3D11_VIDEO_PROCESSOR_OUTPUT_VIEW_DESC>;
extern template class VideoProcessorView<ID3D11VideoProcessorInputView,
                                         D3D11_VIDEO_PROCESSOR_INPUT_VIEW_DESC>;
extern template class VideoProcessorView<ID3D11VideoProcessorOutputView,
                                         D3D11_VIDEO_PROCESSOR_OUTPUT_VIEW_DESC>;

// D3D11_VIDEO_PROCESSOR_FORMAT_SUPPORT bits of a format here.
UINT video_processor_format_support(DXGI_FORMAT format);

// One Blt of `input` into `output` as `settings` say; the views belong to
// one device. S_OK, E_INVALIDARG for rectangles outside their surfaces,
// E_NOTIMPL for what this processor does not do.
HRESULT process_video(const VideoProcessorSettings &settings, const VideoProcessorInputView &input,
                      const VideoProcessorOutputView &output);

}  // namespace platform::emu
