// Fuzz target: the video decoder shim's calls in any order with any
// arguments, as a careless host makes them. The program (call_program.h)
// creates up to three decoders (device-bound or software, the host's device
// or none, any codec and size), sends access units (the payload's, cut where
// pictures begin, or program bytes, or none at all), receives with or without
// a record, drains, maps received frames whole or by any region into
// destinations of any capacity, opens their shared handles on a device of its
// own, releases frames (also after their decoder is gone), asks whether the
// platform has a decoder and destroys decoders with frames queued or held.
// The payload's first byte says which codec's rules cut the rest into units.
//
// After each call the target checks what the interface promises: return
// values in their set, records cleared or untouched as stated, frames that
// describe an NV12 texture, mapping results and bytes that follow from the
// texture's size and the region (and match the same texture mapped whole),
// nothing written past what a mapping reports. At the end of the program
// every decoder is destroyed and every frame released, and no descriptor,
// Media Foundation start-up or platform object may remain.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "annexb_units.h"
#include "call_program.h"
#include "common/com_ref.h"
#include "platform/d3d11.h"
#include "platform/d3d11_1.h"
#include "quorix_codecs.h"

namespace {

using quorix::fuzz::all_bytes_are;
using quorix::fuzz::kUntouched;
using quorix::fuzz::ProgramReader;

constexpr size_t kMaxDecoders = 3;
constexpr size_t kMaxHeldFrames = 12;
constexpr int kMaxCalls = 64;

// The lines the decoder writes whatever its debug switch says.
#define FAILURE_LINES                                                                   \
  {                                                                                     \
    "[mfdec] SetInputType failed hr=0x", "[mfdec] no decoder MFT for codec ",           \
        "[mfdec] D3D11CreateDevice failed hr=0x", "[mfdec] ProcessInput hr=0x",         \
        "[mfdec] extract: software sample", "[mfdec] CreateTexture2D(shareable) hr=0x", \
        "[mfdec] MFStartup failed"                                                      \
  }

struct HeldFrame {
  DecodedVideoFrame record;
  D3D11_TEXTURE2D_DESC desc;
};

ComRef<ID3D11Device> new_device() {
  ComRef<ID3D11Device> device;
  if (FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                               D3D11_SDK_VERSION, device.put(), nullptr, nullptr)))
    device.reset();
  return device;
}

// The region quorix_shim_mfdec_map_nv12_region reads from a texture of
// `desc`, or nothing when the origin lies outside it (-3).
struct MapRegion {
  int64_t x = 0;
  int64_t y = 0;
  int64_t width = 0;
  int64_t height = 0;
};

std::optional<MapRegion> map_region(const D3D11_TEXTURE2D_DESC &desc, int32_t x, int32_t y,
                                    int32_t w, int32_t h) {
  const int64_t texture_width = desc.Width, texture_height = desc.Height;
  MapRegion region{0, 0, texture_width, texture_height};
  if (w > 0 && h > 0) {
    region = {x & ~int64_t{1}, y & ~int64_t{1}, w, h};
    if (region.x < 0 || region.y < 0) return std::nullopt;
  }
  if (region.x >= texture_width || region.y >= texture_height) return std::nullopt;
  region.width = std::min(region.width, texture_width - region.x);
  region.height = std::min(region.height, texture_height - region.y);
  return region;
}

int64_t bytes_of(const MapRegion &region) {
  return (region.height + (region.height + 1) / 2) * region.width;
}

// What the mapping answers with a handle, a texture and a destination.
int64_t expected_map_result(const D3D11_TEXTURE2D_DESC &desc, int32_t x, int32_t y, int32_t w,
                            int32_t h, int64_t capacity) {
  const std::optional<MapRegion> region = map_region(desc, x, y, w, h);
  if (!region) return -3;
  return capacity < bytes_of(*region) ? -2 : bytes_of(*region);
}

class Host {
 public:
  Host(const uint8_t *payload, size_t payload_size) {
    if (payload_size == 0) return;
    const int32_t codec = payload[0] & 1;
    stream_ = payload + 1;
    stream_size_ = payload_size - 1;
    starts_ = quorix::fuzz::unit_starts(codec, stream_, stream_size_);
  }

  // Decoders go first, the frames they handed out after them.
  ~Host() {
    for (VideoDecoderShim *decoder : decoders_) quorix_shim_mfdec_destroy(decoder);
    for (HeldFrame &frame : frames_)
      quorix_shim_mfdec_release_frame(nullptr, frame.record.shared_handle, frame.record.texture);
  }

  Host(const Host &) = delete;
  Host &operator=(const Host &) = delete;

  void run(ProgramReader &program) {
    static constexpr quorix::fuzz::CallOf<Host> kCalls[] = {
        &Host::create, &Host::destroy, &Host::send,    &Host::send,        &Host::receive,
        &Host::drain,  &Host::map,     &Host::release, &Host::open_shared, &Host::query};
    quorix::fuzz::run_calls(*this, program, kCalls, kMaxCalls);
  }

 private:
  VideoDecoderShim *decoder_at(uint8_t pick) {
    VideoDecoderShim **decoder = quorix::fuzz::element_or_null(decoders_, pick);
    return decoder ? *decoder : nullptr;
  }

  void create(ProgramReader &program) {
    const uint8_t how = program.byte();
    const int32_t codec = program.pick({0, 1, 2, -1, 0x7FFFFFFF});
    const int32_t width = program.pick({0, 64, 176, 1280, 62, -1, 1, 4096, 16384});
    const int32_t height = program.pick({0, 48, 144, 720, 46, -1, 1, 2304, 16384});
    if (decoders_.size() == kMaxDecoders) return;
    ID3D11Device *device = nullptr;
    if (how & 1) {
      devices_.push_back(new_device());
      device = devices_.back().get();
    }
    std::optional<platform::emu::test::ScopedHiddenBuiltins> software;
    if (how & 2) software.emplace(platform::emu::test::is_hardware);
    VideoDecoderShim *decoder =
        quorix_shim_mfdec_create(device, codec, nullptr, nullptr, width, height);
    if (decoder) decoders_.push_back(decoder);
  }

  void destroy(ProgramReader &program) {
    const size_t index = program.byte() % (decoders_.size() + 1);
    if (index == decoders_.size()) {
      quorix_shim_mfdec_destroy(nullptr);
      return;
    }
    quorix_shim_mfdec_destroy(decoders_[index]);
    decoders_.erase(decoders_.begin() + static_cast<std::ptrdiff_t>(index));
  }

  void send(ProgramReader &program) {
    VideoDecoderShim *decoder = decoder_at(program.byte());
    const uint8_t source = program.byte();
    const int64_t timestamp = program.pick({0, 40000, 33367, -15, 0x7FFFFFFF, -0x7FFFFFFF - 1});
    const int32_t keyframe = program.pick({0, 1, -1});
    std::vector<uint8_t> unit;
    int32_t length = 0;
    switch (source % 4) {
      case 0:
      case 1:
        unit = next_unit();
        length = static_cast<int32_t>(unit.size());
        break;
      case 2:
        unit = program.bytes(program.byte());
        length = static_cast<int32_t>(unit.size());
        break;
      default:
        // No bytes: a null pointer with a length, or bytes with none.
        if (source & 4) unit = {0, 0, 1};
        length = source & 8 ? -1 : (source & 4 ? 0 : 16);
        break;
    }
    const uint8_t *data = unit.empty() ? nullptr : unit.data();
    const int32_t result = quorix_shim_mfdec_send(decoder, data, length, timestamp, keyframe);
    if (!decoder || !data || length <= 0)
      FUZZ_PROMISE(result == -1, "send without a decoder, bytes or length returned %d", result);
    else
      FUZZ_PROMISE(result == 0 || result == -1, "send returned %d", result);
  }

  std::vector<uint8_t> next_unit() {
    if (starts_.empty()) return {};
    const size_t u = next_unit_++ % starts_.size();
    const size_t end = u + 1 < starts_.size() ? starts_[u + 1] : stream_size_;
    std::vector<uint8_t> unit(stream_ + starts_[u], stream_ + end);
    unit.shrink_to_fit();
    return unit;
  }

  void receive(ProgramReader &program) {
    VideoDecoderShim *decoder = decoder_at(program.byte());
    const bool with_record = (program.byte() & 7) != 0;
    HeldFrame frame{};
    std::memset(&frame.record, kUntouched, sizeof frame.record);
    const int32_t result =
        quorix_shim_mfdec_receive(decoder, with_record ? &frame.record : nullptr);
    if (!decoder || !with_record) return quorix::fuzz::expect_refused_receive(result, frame.record);
    FUZZ_PROMISE(result == 0 || result == 1, "receive returned %d", result);
    if (result == 0) return quorix::fuzz::expect_zero_record(result, frame.record);
    const DecodedVideoFrame &record = frame.record;
    FUZZ_PROMISE(record.texture, "a received frame has no texture");
    FUZZ_PROMISE(record.reserved == 0 && record.padding == 0,
                 "a received frame's reserved fields are %d and %d", record.reserved,
                 record.padding);
    FUZZ_PROMISE(record.width > 0 && record.height > 0, "a received frame is %d x %d", record.width,
                 record.height);
    FUZZ_PROMISE(record.crop_x >= 0 && record.crop_y >= 0 && record.crop_x % 2 == 0 &&
                     record.crop_y % 2 == 0,
                 "a received frame's display area starts at (%d, %d)", record.crop_x,
                 record.crop_y);
    static_cast<ID3D11Texture2D *>(record.texture)->GetDesc(&frame.desc);
    const D3D11_TEXTURE2D_DESC &desc = frame.desc;
    FUZZ_PROMISE(
        desc.Format == DXGI_FORMAT_NV12 && desc.Width > 0 && desc.Height > 0 &&
            desc.MipLevels == 1 && desc.ArraySize == 1 && desc.Usage == D3D11_USAGE_DEFAULT &&
            desc.BindFlags == D3D11_BIND_SHADER_RESOURCE && desc.CPUAccessFlags == 0 &&
            desc.MiscFlags == (D3D11_RESOURCE_MISC_SHARED | D3D11_RESOURCE_MISC_SHARED_NTHANDLE),
        "a received texture is format %u, %u x %u, usage %u, bind 0x%X, misc 0x%X", desc.Format,
        desc.Width, desc.Height, desc.Usage, desc.BindFlags, desc.MiscFlags);
    if (frames_.size() < kMaxHeldFrames) {
      frames_.push_back(frame);
    } else {
      quorix_shim_mfdec_release_frame(decoder, record.shared_handle, record.texture);
    }
  }

  void drain(ProgramReader &program) {
    VideoDecoderShim *decoder = decoder_at(program.byte());
    const int32_t result = quorix_shim_mfdec_drain(decoder);
    FUZZ_PROMISE(result == (decoder ? 0 : -1), "drain returned %d", result);
  }

  void map(ProgramReader &program) {
    VideoDecoderShim *decoder = decoder_at(program.byte());
    const uint8_t pick = program.byte();
    const uint8_t how = program.byte();
    const int32_t x = program.pick({0, 1, 3, 2, -1, -2, 64, 1920, 0x7FFFFFFF});
    const int32_t y = program.pick({0, 5, 4, 1, -1, 48, 1088, 0x7FFFFFFF});
    const int32_t w = program.pick({0, 100, 1, 2, 7, -1, 64, 0x7FFFFFFF});
    const int32_t h = program.pick({0, 50, 1, 5, 3, -1, 48, 0x7FFFFFFF});
    const HeldFrame *frame =
        frames_.empty() || (how & 0x80) ? nullptr : &frames_[pick % frames_.size()];
    void *texture = frame ? frame->record.texture : nullptr;
    const bool whole = how & 1;
    const int64_t needed = frame ? expected_map_result(frame->desc, whole ? 0 : x, whole ? 0 : y,
                                                       whole ? 0 : w, whole ? 0 : h, 0x7FFFFFFF)
                                 : 0;
    // The capacity: just enough, one byte short, none, or a lot.
    int64_t capacity = needed > 0 ? needed : 64;
    switch (how >> 1 & 3) {
      case 1:
        capacity -= 1;
        break;
      case 2:
        capacity = how & 8 ? 0 : -1;
        break;
      case 3:
        capacity += 4096;
        break;
    }
    constexpr size_t kTail = 16;  // must stay untouched
    std::vector<uint8_t> destination(static_cast<size_t>(std::max<int64_t>(capacity, 0)) + kTail,
                                     kUntouched);
    uint8_t *bytes = how & 0x40 ? nullptr : destination.data();
    const int32_t result =
        whole ? quorix_shim_mfdec_map_nv12(decoder, texture, bytes, static_cast<int32_t>(capacity))
              : quorix_shim_mfdec_map_nv12_region(decoder, texture, x, y, w, h, bytes,
                                                  static_cast<int32_t>(capacity));
    int64_t expected = -1;
    if (decoder && texture && bytes)
      expected = whole ? expected_map_result(frame->desc, 0, 0, 0, 0, capacity)
                       : expected_map_result(frame->desc, x, y, w, h, capacity);
    FUZZ_PROMISE(result == expected,
                 "mapping (%d, %d, %d, %d) with capacity %lld returned %d, not %lld", x, y, w, h,
                 static_cast<long long>(capacity), result, static_cast<long long>(expected));
    const size_t written = result > 0 ? static_cast<size_t>(result) : 0;
    FUZZ_PROMISE(
        all_bytes_are(destination.data() + written, destination.size() - written, kUntouched),
        "mapping returned %d and wrote past it", result);
    if (result > 0 && !whole)
      expect_region_of_whole(decoder, *frame, *map_region(frame->desc, x, y, w, h),
                             destination.data());
  }

  // The region's bytes are those of the same texture mapped whole.
  static void expect_region_of_whole(VideoDecoderShim *decoder, const HeldFrame &frame,
                                     const MapRegion &region, const uint8_t *bytes) {
    const int64_t texture_width = frame.desc.Width, texture_height = frame.desc.Height;
    const MapRegion all{0, 0, texture_width, texture_height};
    std::vector<uint8_t> whole(static_cast<size_t>(bytes_of(all)));
    const int32_t mapped = quorix_shim_mfdec_map_nv12(decoder, frame.record.texture, whole.data(),
                                                      static_cast<int32_t>(whole.size()));
    FUZZ_PROMISE(mapped == static_cast<int32_t>(whole.size()), "mapping whole returned %d", mapped);
    const auto width = static_cast<size_t>(region.width);
    const uint8_t *luma = whole.data() + region.y * texture_width + region.x;
    for (int64_t row = 0; row < region.height; ++row)
      FUZZ_PROMISE(std::memcmp(bytes + row * region.width, luma + row * texture_width, width) == 0,
                   "mapped region luma row %lld differs from the whole mapping",
                   static_cast<long long>(row));
    const uint8_t *chroma =
        whole.data() + (texture_height + region.y / 2) * texture_width + region.x;
    const uint8_t *region_chroma = bytes + region.height * region.width;
    for (int64_t row = 0; row < (region.height + 1) / 2; ++row)
      FUZZ_PROMISE(
          std::memcmp(region_chroma + row * region.width, chroma + row * texture_width, width) == 0,
          "mapped region chroma row %lld differs from the whole mapping",
          static_cast<long long>(row));
  }

  void release(ProgramReader &program) {
    VideoDecoderShim *decoder = decoder_at(program.byte());
    const uint8_t pick = program.byte();
    if (frames_.empty() || pick == 0xFF) {
      quorix_shim_mfdec_release_frame(decoder, nullptr, nullptr);
      return;
    }
    const size_t index = pick % frames_.size();
    quorix_shim_mfdec_release_frame(decoder, frames_[index].record.shared_handle,
                                    frames_[index].record.texture);
    frames_.erase(frames_.begin() + static_cast<std::ptrdiff_t>(index));
  }

  // Another device opens a frame through its shared handle and finds the
  // texture the frame describes.
  void open_shared(ProgramReader &program) {
    const uint8_t pick = program.byte();
    if (frames_.empty()) return;
    const HeldFrame &frame = frames_[pick % frames_.size()];
    if (!frame.record.shared_handle) return;
    ComRef<ID3D11Device> device = new_device();
    ComRef<ID3D11Device1> device1;
    FUZZ_PROMISE(device && SUCCEEDED(device.query(IID_ID3D11Device1, device1)),
                 "no device to open a frame on");
    ComRef<ID3D11Texture2D> opened;
    const HRESULT hr = device1->OpenSharedResource1(frame.record.shared_handle, IID_ID3D11Texture2D,
                                                    opened.put_void());
    FUZZ_PROMISE(SUCCEEDED(hr) && opened, "a frame's shared handle does not open: 0x%08X",
                 static_cast<unsigned>(hr));
    D3D11_TEXTURE2D_DESC desc{};
    opened->GetDesc(&desc);
    FUZZ_PROMISE(desc.Width == frame.desc.Width && desc.Height == frame.desc.Height &&
                     desc.Format == frame.desc.Format,
                 "a frame's shared handle opens a %u x %u texture of format %u, not %u x %u",
                 desc.Width, desc.Height, desc.Format, frame.desc.Width, frame.desc.Height);
  }

  // Whether the platform lists a decoder: 0 or 1, and Media Foundation
  // started and shut down again.
  void query(ProgramReader &program) {
    const int32_t codec = program.pick({0, 1, 2, -1});
    const quorix::fuzz::StartupChange startups;
    const int32_t result = quorix_shim_mfdec_has_hardware(codec);
    FUZZ_PROMISE(result == 0 || result == 1, "has_hardware returned %d", result);
    FUZZ_PROMISE(startups.now() == 0, "has_hardware changed the Media Foundation start-ups");
  }

  const uint8_t *stream_ = nullptr;
  size_t stream_size_ = 0;
  std::vector<size_t> starts_;
  size_t next_unit_ = 0;
  std::vector<VideoDecoderShim *> decoders_;
  std::vector<ComRef<ID3D11Device>> devices_;
  std::vector<HeldFrame> frames_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  quorix::fuzz::SilenceCheck silence(FAILURE_LINES);
  quorix::fuzz::run_program<Host>(data, size, "every decoder destroyed and every frame released");
  return 0;
}
