#include "cmd_encode_video_input.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cli_util.h"
#include "platform/d3d11.h"
#include "platform/d3d11_1.h"
#include "platform/dxgi1_2.h"

namespace quorix::cli {
namespace {

// A COM reference of the tool's own.
template <typename T>
struct Released {
  void operator()(T *object) const {
    if (object) object->Release();
  }
};
template <typename T>
using Owned = std::unique_ptr<T, Released<T>>;

constexpr UINT kKeyedNt =
    D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX | D3D11_RESOURCE_MISC_SHARED_NTHANDLE;
// How long the tool waits for its own texture's keyed mutex; nobody else
// holds it for long.
constexpr DWORD kKeyedMutexWaitMs = 1000;

std::string hresult(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

class MemorySender final : public FrameSender {
 public:
  bool load(VideoSource &source) override { return source.next(frame_); }
  int32_t send(VideoEncoderShim *encoder, int64_t timestamp_us, int32_t clean_point) override {
    return quorix_shim_mfenc_send_nv12(encoder, frame_.data(), static_cast<int32_t>(frame_.size()),
                                       timestamp_us, clean_point);
  }

 private:
  std::vector<uint8_t> frame_;
};

// The tool's device and the textures it fills frames into, in turn. A
// texture the encoder was handed as it is (an NV12 texture by shared handle)
// is written again only once the packet of every frame it carried has come
// out: until then the encoder may still read it. When every texture still
// carries a frame, one more is made.
class DeviceFrames {
 public:
  bool open(const D3D11_TEXTURE2D_DESC &desc) {
    desc_ = desc;
    ID3D11Device *device = nullptr;
    ID3D11DeviceContext *context = nullptr;
    HRESULT hr =
        D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr,
                          D3D11_CREATE_DEVICE_BGRA_SUPPORT | D3D11_CREATE_DEVICE_VIDEO_SUPPORT,
                          nullptr, 0, D3D11_SDK_VERSION, &device, nullptr, &context);
    device_.reset(device);
    context_.reset(context);
    if (FAILED(hr) || !device_ || !context_) {
      error("D3D11CreateDevice=" + hresult(hr) + ": no device for the texture input");
      return false;
    }
    // Two to start with, as a renderer double-buffers.
    return add_texture() && add_texture();
  }
  // Writes the next frame (rows of `pitch` bytes) into the next texture that
  // carries no frame, under its keyed mutex when it has one.
  bool upload(const uint8_t *pixels, UINT pitch) {
    if (!take_free_texture()) return false;
    ID3D11Texture2D *texture = current();
    IDXGIKeyedMutex *mutex = nullptr;
    if (FAILED(texture->QueryInterface(IID_IDXGIKeyedMutex, reinterpret_cast<void **>(&mutex))))
      mutex = nullptr;
    Owned<IDXGIKeyedMutex> keyed(mutex);
    if (keyed && keyed->AcquireSync(0, kKeyedMutexWaitMs) != S_OK) {
      error("the frame texture's keyed mutex stays taken");
      return false;
    }
    context_->UpdateSubresource(texture, 0, nullptr, pixels, pitch, 0);
    if (keyed) keyed->ReleaseSync(0);
    return true;
  }
  ID3D11Texture2D *current() const { return textures_[current_].texture.get(); }
  // The encoder took the current texture itself for the frame at `timestamp_us`.
  void carries(int64_t timestamp_us) { textures_[current_].carrying.push_back(timestamp_us); }
  void packet_out(int64_t timestamp_us) {
    for (FrameTexture &texture : textures_) std::erase(texture.carrying, timestamp_us);
  }
  int32_t count() const { return static_cast<int32_t>(textures_.size()); }

 private:
  struct FrameTexture {
    Owned<ID3D11Texture2D> texture;
    std::vector<int64_t> carrying;  // times of the frames whose packets are still to come
  };

  bool add_texture() {
    ID3D11Texture2D *made = nullptr;
    const HRESULT hr = device_->CreateTexture2D(&desc_, nullptr, &made);
    if (FAILED(hr) || !made) {
      error("CreateTexture2D=" + hresult(hr) + ": no texture for the frames");
      return false;
    }
    textures_.push_back({Owned<ID3D11Texture2D>(made), {}});
    return true;
  }
  // Moves to the next texture after the current one that carries no frame.
  bool take_free_texture() {
    for (size_t step = 1; step <= textures_.size(); ++step) {
      const size_t candidate = (current_ + step) % textures_.size();
      if (textures_[candidate].carrying.empty()) {
        current_ = candidate;
        return true;
      }
    }
    if (!add_texture()) return false;
    current_ = textures_.size() - 1;
    return true;
  }

  D3D11_TEXTURE2D_DESC desc_{};
  Owned<ID3D11Device> device_;
  Owned<ID3D11DeviceContext> context_;
  std::vector<FrameTexture> textures_;
  size_t current_ = 0;
};

D3D11_TEXTURE2D_DESC texture_desc(UINT width, UINT height, DXGI_FORMAT format, UINT bind,
                                  UINT misc) {
  return CD3D11_TEXTURE2D_DESC(format, width, height, 1, 1, bind, D3D11_USAGE_DEFAULT, 0, 1, 0,
                               misc);
}

// B8G8R8A8 textures with a keyed mutex, shareable by NT handle, as a capture
// or render host makes them; converted on the encoder's GPU.
class TextureSender final : public FrameSender {
 public:
  explicit TextureSender(const VideoFormat &format) : format_(format) {}
  bool open() {
    return frames_.open(texture_desc(static_cast<UINT>(format_.width),
                                     static_cast<UINT>(format_.height), DXGI_FORMAT_B8G8R8A8_UNORM,
                                     D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET,
                                     kKeyedNt));
  }
  bool load(VideoSource &source) override {
    if (!source.next_rgba(pixels_)) return false;
    for (size_t i = 0; i < pixels_.size(); i += 4) std::swap(pixels_[i], pixels_[i + 2]);
    return frames_.upload(pixels_.data(), static_cast<UINT>(format_.width) * 4);
  }
  // The library has converted the texture into a surface of its own when
  // the send returns: the texture may be written again at once.
  int32_t send(VideoEncoderShim *encoder, int64_t timestamp_us, int32_t clean_point) override {
    return quorix_shim_mfenc_send_d3d11_texture(encoder, frames_.current(), timestamp_us,
                                                clean_point);
  }
  int32_t textures() const override { return frames_.count(); }

 private:
  VideoFormat format_;
  DeviceFrames frames_;
  std::vector<uint8_t> pixels_;
};

// NV12 textures at the even size around the frame, shared by an NT handle
// made for each send, as a capture component hands them over.
class SharedNv12Sender final : public FrameSender {
 public:
  explicit SharedNv12Sender(const VideoFormat &format)
      : format_(format),
        stride_(static_cast<UINT>((format.width + 1) & ~1)),
        even_height_(static_cast<UINT>((format.height + 1) & ~1)) {}
  bool open() {
    return frames_.open(
        texture_desc(stride_, even_height_, DXGI_FORMAT_NV12, D3D11_BIND_RENDER_TARGET,
                     D3D11_RESOURCE_MISC_SHARED | D3D11_RESOURCE_MISC_SHARED_NTHANDLE));
  }
  bool load(VideoSource &source) override {
    if (!source.next(frame_)) return false;
    // The texture holds luma rows to the even height, the last one repeated.
    const size_t height = static_cast<size_t>(format_.height);
    padded_.assign(frame_.begin(), frame_.begin() + static_cast<std::ptrdiff_t>(height * stride_));
    if (even_height_ > height)
      padded_.insert(padded_.end(),
                     frame_.begin() + static_cast<std::ptrdiff_t>((height - 1) * stride_),
                     frame_.begin() + static_cast<std::ptrdiff_t>(height * stride_));
    padded_.insert(padded_.end(), frame_.begin() + static_cast<std::ptrdiff_t>(height * stride_),
                   frame_.end());
    return frames_.upload(padded_.data(), stride_);
  }
  int32_t send(VideoEncoderShim *encoder, int64_t timestamp_us, int32_t clean_point) override {
    IDXGIResource1 *resource = nullptr;
    HANDLE handle = nullptr;
    if (FAILED(frames_.current()->QueryInterface(IID_IDXGIResource1,
                                                 reinterpret_cast<void **>(&resource))))
      return -1;
    const HRESULT hr =
        resource->CreateSharedHandle(nullptr, DXGI_SHARED_RESOURCE_READ, nullptr, &handle);
    resource->Release();
    if (FAILED(hr) || !handle) {
      error("CreateSharedHandle=" + hresult(hr) + ": the frame cannot be shared");
      return -1;
    }
    const int32_t sent = quorix_shim_mfenc_send_d3d11(encoder, handle, timestamp_us, clean_point);
    CloseHandle(handle);
    // The encoder reads this texture itself: not written again until the
    // frame's packet has come out.
    if (sent == 0) frames_.carries(timestamp_us);
    return sent;
  }
  void packet_out(int64_t timestamp_us) override { frames_.packet_out(timestamp_us); }
  int32_t textures() const override { return frames_.count(); }

 private:
  VideoFormat format_;
  UINT stride_;
  UINT even_height_;
  DeviceFrames frames_;
  std::vector<uint8_t> frame_, padded_;
};

}  // namespace

bool parse_input_route(const std::string &name, InputRoute &route) {
  for (InputRoute candidate :
       {InputRoute::kMemory, InputRoute::kTexture, InputRoute::kSharedNv12}) {
    if (name == input_route_name(candidate)) {
      route = candidate;
      return true;
    }
  }
  return false;
}

const char *input_route_name(InputRoute route) {
  switch (route) {
    case InputRoute::kTexture:
      return "texture";
    case InputRoute::kSharedNv12:
      return "shared-nv12";
    default:
      return "memory";
  }
}

std::unique_ptr<FrameSender> make_frame_sender(InputRoute route, const VideoFormat &format) {
  switch (route) {
    case InputRoute::kTexture: {
      auto sender = std::make_unique<TextureSender>(format);
      return sender->open() ? std::move(sender) : nullptr;
    }
    case InputRoute::kSharedNv12: {
      auto sender = std::make_unique<SharedNv12Sender>(format);
      return sender->open() ? std::move(sender) : nullptr;
    }
    default:
      return std::make_unique<MemorySender>();
  }
}

}  // namespace quorix::cli
