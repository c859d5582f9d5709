// The video encoder shim's cost: 1080p H.264 frames per second through the
// shim (worker hand-over, Media Foundation samples, the encoder transform)
// against the same libx264 settings driven directly through libavcodec; the
// texture path (B8G8R8A8 textures of a host device, converted on the encoder
// device's GPU) next to NV12 from memory on the same device-bound encoder,
// and the conversion alone; and the round trip of one call through the
// encoder worker.
#include <benchmark/benchmark.h>
#include <libyuv.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "common/com_ref.h"
#include "mfenc/on_worker.h"
#include "mfenc/operations.h"
#include "platform/codecs/input_picture_copy.h"
#include "platform/d3d11.h"
#include "platform/emu/testing/test_hooks.h"
#include "quorix_codecs.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFps = 30;
constexpr int kBitrate = 4000000;
constexpr int kDistinctFrames = 16;

// A handful of moving NV12 frames, cycled through.
const std::vector<std::vector<uint8_t>> &frames() {
  static const std::vector<std::vector<uint8_t>> made = [] {
    std::vector<std::vector<uint8_t>> list;
    for (int f = 0; f < kDistinctFrames; ++f) {
      std::vector<uint8_t> nv12(static_cast<size_t>(kWidth) * kHeight * 3 / 2);
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
          nv12[static_cast<size_t>(y) * kWidth + x] = static_cast<uint8_t>(
              120 + 70 * std::sin((x + 6.0 * f) / 41.0) * std::cos((y + 3.0 * f) / 33.0));
      for (size_t i = static_cast<size_t>(kWidth) * kHeight; i < nv12.size(); ++i)
        nv12[i] = static_cast<uint8_t>(128 + (i + f) % 32);
      list.push_back(std::move(nv12));
    }
    return list;
  }();
  return made;
}

struct EncoderHandle {
  VideoEncoderShim *encoder = nullptr;
  ~EncoderHandle() { quorix_shim_mfenc_destroy(encoder); }
};

// The software fallback: the synchronous libx264 transform, low latency,
// Baseline profile, as the shim configures it.
void BM_ShimSoftwareH264_1080p(benchmark::State &state) {
  platform::emu::test::ScopedHiddenBuiltins no_hardware(platform::emu::test::is_hardware);
  EncoderHandle handle{quorix_shim_mfenc_create(0, kWidth, kHeight, kBitrate, kFps, 1, 0, nullptr)};
  if (!handle.encoder || quorix_shim_mfenc_is_hardware(handle.encoder) != 0) {
    state.SkipWithError("no software H.264 encoder");
    return;
  }
  int64_t index = 0, bytes = 0;
  for (auto _ : state) {
    const auto &frame = frames()[index % kDistinctFrames];
    int32_t sent;
    do {
      sent = quorix_shim_mfenc_send_nv12(handle.encoder, frame.data(),
                                         static_cast<int32_t>(frame.size()), index * 33333, 0);
      EncoderPacket packet;
      while (quorix_shim_mfenc_receive(handle.encoder, &packet) > 0) {
        bytes += packet.size;
        quorix_shim_mfenc_free(packet.data);
      }
    } while (sent == 1);
    ++index;
  }
  state.SetItemsProcessed(index);
  state.counters["bytes_per_frame"] = static_cast<double>(bytes) / std::max<int64_t>(index, 1);
}
BENCHMARK(BM_ShimSoftwareH264_1080p)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// The peer: libx264 through libavcodec with the settings the transform uses
// (superfast, zerolatency, Baseline, two threads, two-second GOP, CBR-like
// buffer), fed the same NV12 frames converted to I420 as the transform does.
void BM_LibavcodecH264_1080p(benchmark::State &state) {
  const AVCodec *codec = avcodec_find_encoder_by_name("libx264");
  AVCodecContext *c = codec ? avcodec_alloc_context3(codec) : nullptr;
  if (!c) {
    state.SkipWithError("no libx264");
    return;
  }
  c->width = kWidth;
  c->height = kHeight;
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  c->time_base = AVRational{1, kFps};
  c->framerate = AVRational{kFps, 1};
  c->bit_rate = kBitrate;
  c->rc_max_rate = kBitrate;
  c->rc_buffer_size = kBitrate;
  c->gop_size = 2 * kFps;
  c->max_b_frames = 0;
  c->thread_count = 2;  // the transform's choice from 720p up
  c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  av_opt_set(c->priv_data, "preset", "superfast", 0);
  av_opt_set(c->priv_data, "tune", "zerolatency", 0);
  av_opt_set(c->priv_data, "profile", "baseline", 0);
  AVFrame *picture = av_frame_alloc();
  AVPacket *packet = av_packet_alloc();
  if (avcodec_open2(c, nullptr, nullptr) < 0 || !picture || !packet) {
    state.SkipWithError("libx264 does not open");
  } else {
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = kWidth;
    picture->height = kHeight;
    av_frame_get_buffer(picture, 0);
    int64_t index = 0, bytes = 0;
    for (auto _ : state) {
      const auto &frame = frames()[index % kDistinctFrames];
      av_frame_make_writable(picture);
      libyuv::NV12ToI420(frame.data(), kWidth, frame.data() + kWidth * kHeight, kWidth,
                         picture->data[0], picture->linesize[0], picture->data[1],
                         picture->linesize[1], picture->data[2], picture->linesize[2], kWidth,
                         kHeight);
      picture->pts = index;
      avcodec_send_frame(c, picture);
      while (avcodec_receive_packet(c, packet) == 0) {
        bytes += packet->size;
        av_packet_unref(packet);
      }
      ++index;
    }
    state.SetItemsProcessed(index);
    state.counters["bytes_per_frame"] = static_cast<double>(bytes) / std::max<int64_t>(index, 1);
  }
  av_packet_free(&packet);
  av_frame_free(&picture);
  avcodec_free_context(&c);
}
BENCHMARK(BM_LibavcodecH264_1080p)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// ---- the texture path -----------------------------------------------------------

constexpr int kHostTextures = 4;  // a renderer's swap chain: every frame an import cache hit

// Host pictures in B8G8R8A8, and the same pictures as the NV12 the texture
// path makes of them (quorix_rgba_to_i420's arithmetic, BT.709 limited).
struct HostFrames {
  std::vector<std::vector<uint8_t>> bgra, nv12;
};

const HostFrames &host_frames() {
  static const HostFrames made = [] {
    HostFrames frames;
    const size_t luma = static_cast<size_t>(kWidth) * kHeight;
    std::vector<uint8_t> i420(luma * 3 / 2);
    for (int f = 0; f < kHostTextures; ++f) {
      std::vector<uint8_t> bgra(luma * 4);
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
          uint8_t *p = bgra.data() + (static_cast<size_t>(y) * kWidth + x) * 4;
          const double wave = std::sin((x + 6.0 * f) / 41.0) * std::cos((y + 3.0 * f) / 33.0);
          p[0] = static_cast<uint8_t>(128 + 80 * std::sin((x + 6.0 * f) / 41.0));
          p[1] = static_cast<uint8_t>(128 + 80 * std::cos((y + 3.0 * f) / 33.0));
          p[2] = static_cast<uint8_t>(128 + 90 * wave);
          p[3] = 255;
        }
      quorix_rgba_to_i420(bgra.data(), kWidth * 4, kWidth, kHeight, i420.data(), i420.data() + luma,
                          i420.data() + luma * 5 / 4, 0, 1, 1);
      std::vector<uint8_t> nv12(i420.begin(), i420.begin() + static_cast<std::ptrdiff_t>(luma));
      for (size_t i = 0; i < luma / 4; ++i) {
        nv12.push_back(i420[luma + i]);
        nv12.push_back(i420[luma * 5 / 4 + i]);
      }
      frames.bgra.push_back(std::move(bgra));
      frames.nv12.push_back(std::move(nv12));
    }
    return frames;
  }();
  return made;
}

// The host's device and its textures holding the pictures, keyed and shared
// by NT handle as a renderer makes them.
struct HostTextures {
  ComRef<ID3D11Device> device;
  std::vector<ComRef<ID3D11Texture2D>> textures;

  bool make() {
    if (FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr,
                                 D3D11_CREATE_DEVICE_BGRA_SUPPORT, nullptr, 0, D3D11_SDK_VERSION,
                                 device.put(), nullptr, nullptr)))
      return false;
    for (const std::vector<uint8_t> &pixels : host_frames().bgra) {
      const CD3D11_TEXTURE2D_DESC desc(
          DXGI_FORMAT_B8G8R8A8_UNORM, kWidth, kHeight, 1, 1,
          D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET, D3D11_USAGE_DEFAULT, 0, 1, 0,
          D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX | D3D11_RESOURCE_MISC_SHARED_NTHANDLE);
      const D3D11_SUBRESOURCE_DATA data{pixels.data(), kWidth * 4, 0};
      ComRef<ID3D11Texture2D> texture;
      if (FAILED(device->CreateTexture2D(&desc, &data, texture.put()))) return false;
      textures.push_back(std::move(texture));
    }
    return true;
  }
};

// Sends until accepted, taking every packet on the way; bytes received.
template <typename Send>
int64_t send_and_receive(VideoEncoderShim *encoder, Send send) {
  int64_t bytes = 0;
  int32_t sent;
  do {
    sent = send();
    EncoderPacket packet;
    while (quorix_shim_mfenc_receive(encoder, &packet) > 0) {
      bytes += packet.size;
      quorix_shim_mfenc_free(packet.data);
    }
  } while (sent == 1);
  return bytes;
}

// The device-bound encoder (the platform's libx264 behind an asynchronous
// transform): NV12 from memory, then textures converted on its GPU.
void BM_DeviceBoundNv12MemoryH264_1080p(benchmark::State &state) {
  EncoderHandle handle{quorix_shim_mfenc_create(0, kWidth, kHeight, kBitrate, kFps, 1, 0, nullptr)};
  if (!handle.encoder || quorix_shim_mfenc_has_d3d11(handle.encoder) != 1) {
    state.SkipWithError("no device-bound H.264 encoder");
    return;
  }
  int64_t index = 0, bytes = 0;
  for (auto _ : state) {
    const std::vector<uint8_t> &frame = host_frames().nv12[index % kHostTextures];
    bytes += send_and_receive(handle.encoder, [&] {
      return quorix_shim_mfenc_send_nv12(handle.encoder, frame.data(),
                                         static_cast<int32_t>(frame.size()), index * 33333, 0);
    });
    ++index;
  }
  state.SetItemsProcessed(index);
  state.counters["bytes_per_frame"] = static_cast<double>(bytes) / std::max<int64_t>(index, 1);
}
BENCHMARK(BM_DeviceBoundNv12MemoryH264_1080p)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0)
    ->UseRealTime();

void BM_DeviceBoundTextureH264_1080p(benchmark::State &state) {
  EncoderHandle handle{quorix_shim_mfenc_create(0, kWidth, kHeight, kBitrate, kFps, 1, 0, nullptr)};
  HostTextures host;
  if (!handle.encoder || quorix_shim_mfenc_has_d3d11(handle.encoder) != 1 || !host.make()) {
    state.SkipWithError("no device-bound H.264 encoder or host textures");
    return;
  }
  int64_t index = 0, bytes = 0;
  for (auto _ : state) {
    ID3D11Texture2D *texture = host.textures[index % kHostTextures].get();
    bytes += send_and_receive(handle.encoder, [&] {
      return quorix_shim_mfenc_send_d3d11_texture(handle.encoder, texture, index * 33333, 0);
    });
    ++index;
  }
  state.SetItemsProcessed(index);
  state.counters["bytes_per_frame"] = static_cast<double>(bytes) / std::max<int64_t>(index, 1);
}
BENCHMARK(BM_DeviceBoundTextureH264_1080p)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0)
    ->UseRealTime();

// The conversion alone, as the texture path makes it for each frame (the
// import found in the cache, an idle slot, the video processor's Blt and the
// wait for the GPU), without the submission: its share of a texture frame is
// this time over BM_DeviceBoundTextureH264_1080p's.
int32_t convert_into_slot(VideoEncoderShim *encoder, ID3D11Texture2D *texture) noexcept {
  if (quorix::mfenc::mfenc_ensure_vp(*encoder) != 0) return -1;
  return quorix::mfenc::mfenc_blt_to_slot(*encoder, texture);
}

void BM_TextureConversionOnly_1080p(benchmark::State &state) {
  EncoderHandle handle{quorix_shim_mfenc_create(0, kWidth, kHeight, kBitrate, kFps, 1, 0, nullptr)};
  HostTextures host;
  if (!handle.encoder || quorix_shim_mfenc_has_d3d11(handle.encoder) != 1 || !host.make()) {
    state.SkipWithError("no device-bound H.264 encoder or host textures");
    return;
  }
  int64_t index = 0;
  for (auto _ : state) {
    ID3D11Texture2D *texture = host.textures[index++ % kHostTextures].get();
    if (quorix::mfenc::on_worker(-1, convert_into_slot, handle.encoder, texture) < 0) {
      state.SkipWithError("conversion failed");
      return;
    }
  }
  state.SetItemsProcessed(index);
}
BENCHMARK(BM_TextureConversionOnly_1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

// The copy the device-bound encoder makes of each picture when it accepts
// the sample (it lets go of the host's sample there), from an NV12 texture
// of its device and from an NV12 memory buffer, against a plain memcpy of
// the same bytes: the copy's cost set beside the encode's tens of
// milliseconds.
struct CopySource {
  ComRef<ID3D11Device> device;
  ComRef<IMFSample> sample;
};

CopySource texture_copy_source() {
  CopySource source;
  const std::vector<uint8_t> &nv12 = host_frames().nv12[0];
  const CD3D11_TEXTURE2D_DESC desc(DXGI_FORMAT_NV12, kWidth, kHeight, 1, 1,
                                   D3D11_BIND_RENDER_TARGET);
  const D3D11_SUBRESOURCE_DATA data{nv12.data(), kWidth, 0};
  ComRef<ID3D11Texture2D> texture;
  ComRef<IMFMediaBuffer> buffer;
  if (FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                               D3D11_SDK_VERSION, source.device.put(), nullptr, nullptr)) ||
      FAILED(source.device->CreateTexture2D(&desc, &data, texture.put())) ||
      FAILED(
          MFCreateDXGISurfaceBuffer(IID_ID3D11Texture2D, texture.get(), 0, FALSE, buffer.put())) ||
      FAILED(MFCreateSample(source.sample.put())) ||
      FAILED(source.sample->AddBuffer(buffer.get()))) {
    source.sample.reset();
  }
  return source;
}

CopySource memory_copy_source() {
  CopySource source;
  const std::vector<uint8_t> &nv12 = host_frames().nv12[0];
  ComRef<IMFMediaBuffer> buffer;
  BYTE *bytes = nullptr;
  if (FAILED(MFCreateMemoryBuffer(static_cast<DWORD>(nv12.size()), buffer.put())) ||
      FAILED(buffer->Lock(&bytes, nullptr, nullptr))) {
    return source;
  }
  std::memcpy(bytes, nv12.data(), nv12.size());
  buffer->Unlock();
  buffer->SetCurrentLength(static_cast<DWORD>(nv12.size()));
  if (FAILED(MFCreateSample(source.sample.put())) ||
      FAILED(source.sample->AddBuffer(buffer.get()))) {
    source.sample.reset();
  }
  return source;
}

void BM_EncoderInputCopy_1080p(benchmark::State &state) {
  const CopySource source = state.range(0) ? texture_copy_source() : memory_copy_source();
  if (!source.sample) {
    state.SkipWithError("no input sample");
    return;
  }
  const platform::codecs::Nv12InputLayout layout{kWidth, kHeight, kWidth};
  for (auto _ : state) {
    ComRef<IMFSample> copy;
    if (FAILED(platform::codecs::copy_input_picture(source.sample.get(), layout,
                                                    source.device.get(), copy.put()))) {
      state.SkipWithError("copy failed");
      return;
    }
    benchmark::DoNotOptimize(copy.get());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kWidth) * kHeight * 3 / 2);
}
BENCHMARK(BM_EncoderInputCopy_1080p)
    ->ArgName("texture")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// The peer: the same bytes copied by one memcpy into a block kept between frames.
void BM_MemcpyPeer_1080p(benchmark::State &state) {
  const std::vector<uint8_t> &nv12 = host_frames().nv12[0];
  std::vector<uint8_t> target(nv12.size());
  for (auto _ : state) {
    std::memcpy(target.data(), nv12.data(), nv12.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(nv12.size()));
}
BENCHMARK(BM_MemcpyPeer_1080p)->Unit(benchmark::kMicrosecond)->UseRealTime();

// One call posted to the worker and collected again.
void BM_WorkerRoundTrip(benchmark::State &state) {
  EncoderHandle handle{quorix_shim_mfenc_create(0, 64, 64, 0, 0, 0, 0, nullptr)};
  if (!handle.encoder) {
    state.SkipWithError("no encoder");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(quorix_shim_mfenc_has_d3d11(handle.encoder));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WorkerRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same call without the hand-over: what a direct function call costs.
void BM_DirectCallPeer(benchmark::State &state) {
  EncoderHandle handle{quorix_shim_mfenc_create(0, 64, 64, 0, 0, 0, 0, nullptr)};
  for (auto _ : state) {
    benchmark::DoNotOptimize(quorix_shim_mfenc_last_import_error(handle.encoder, nullptr, 0));
  }
}
BENCHMARK(BM_DirectCallPeer)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
