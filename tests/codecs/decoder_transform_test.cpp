// The platform's decoder transforms driven as a Media Foundation client
// drives them, on a stream made by ffmpeg: the device-bound kind's surface
// pool (slices of one texture array, aligned, with the cropping window as
// aperture, a stream change before the first picture, and a stall while the
// client holds every surface), the synchronous kind's refusals and
// system-memory pictures.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <set>
#include <thread>

#include "codecs/platform_session.h"
#include "codecs/transform_driver.h"
#include "platform/codecs/async_video_decoder.h"
#include "support/ffmpeg_streams.h"

namespace quorix::test {
namespace {

using platform::codecs::AsyncVideoDecoder;

// 320x180: 16-aligned surfaces are 320x192 with a 320x180 display area.
const StreamRecipe kStream{"h264_320x180", 0, 320, 180, 24};

constexpr UINT32 kDeviceBoundFlags = MFT_ENUM_FLAG_HARDWARE | MFT_ENUM_FLAG_SORTANDFILTER;
constexpr UINT32 kSoftwareFlags = MFT_ENUM_FLAG_SYNCMFT | MFT_ENUM_FLAG_SORTANDFILTER;

ComRef<IMFMediaType> h264_input(UINT32 width = 0, UINT32 height = 0) {
  ComRef<IMFMediaType> type;
  EXPECT_EQ(MFCreateMediaType(type.put()), S_OK);
  type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
  type->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_H264);
  if (width) MFSetAttributeSize(type.get(), MF_MT_FRAME_SIZE, width, height);
  return type;
}

ComRef<IMFSample> unit_sample(const AccessUnit &unit, LONGLONG time) {
  ComRef<IMFMediaBuffer> buffer;
  EXPECT_EQ(MFCreateMemoryBuffer(static_cast<DWORD>(unit.bytes.size()), buffer.put()), S_OK);
  BYTE *bytes = nullptr;
  buffer->Lock(&bytes, nullptr, nullptr);
  std::memcpy(bytes, unit.bytes.data(), unit.bytes.size());
  buffer->Unlock();
  buffer->SetCurrentLength(static_cast<DWORD>(unit.bytes.size()));
  ComRef<IMFSample> sample;
  EXPECT_EQ(MFCreateSample(sample.put()), S_OK);
  sample->AddBuffer(buffer.get());
  sample->SetSampleTime(time);
  return sample;
}

// Frame size and minimum display aperture of an output type.
struct TypeShape {
  UINT32 width = 0, height = 0;
  MFVideoArea aperture{};
};

TypeShape shape_of(IMFMediaType *type) {
  TypeShape shape;
  MFGetAttributeSize(type, MF_MT_FRAME_SIZE, &shape.width, &shape.height);
  UINT32 size = 0;
  type->GetBlob(MF_MT_MINIMUM_DISPLAY_APERTURE, reinterpret_cast<UINT8 *>(&shape.aperture),
                sizeof shape.aperture, &size);
  return shape;
}

// The next event of an asynchronous transform within `limit`, or MEUnknown.
MediaEventType next_event_within(IMFTransform *transform, std::chrono::milliseconds limit) {
  ComRef<IMFMediaEventGenerator> events;
  transform->QueryInterface(IID_IMFMediaEventGenerator, events.put_void());
  const auto give_up = std::chrono::steady_clock::now() + limit;
  do {
    ComRef<IMFMediaEvent> event;
    if (SUCCEEDED(events->GetEvent(MF_EVENT_FLAG_NO_WAIT, event.put())))
      return type_of(event.get());
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  } while (std::chrono::steady_clock::now() < give_up);
  return MEUnknown;
}

// One ProcessOutput that must give a sample.
ComRef<IMFSample> take_sample(IMFTransform *transform) {
  MFT_OUTPUT_DATA_BUFFER output{};
  DWORD status = 0;
  EXPECT_EQ(transform->ProcessOutput(0, 1, &output, &status), S_OK);
  return ComRef<IMFSample>::attach(output.pSample);
}

// The texture array and slice a sample's buffer names.
struct Surface {
  ComRef<ID3D11Texture2D> texture;
  UINT slice = 0;
};

Surface surface_of(IMFSample *sample) {
  Surface surface;
  ComRef<IMFMediaBuffer> buffer;
  ComRef<IMFDXGIBuffer> dxgi;
  if (!sample || FAILED(sample->GetBufferByIndex(0, buffer.put())) ||
      FAILED(buffer->QueryInterface(IID_IMFDXGIBuffer, dxgi.put_void())))
    return surface;
  dxgi->GetResource(IID_ID3D11Texture2D, surface.texture.put_void());
  dxgi->GetSubresourceIndex(&surface.slice);
  return surface;
}

class DecoderTransform : public PlatformSession {};

TEST_F(DecoderTransform, DeviceBoundPicturesComeInPoolSurfacesHeldUntilTheirSamplesGo) {
  const TestStream &stream = test_stream(kStream);
  ASSERT_EQ(stream.units.size(), 24u);
  ActivatedTransform decoder = activate_decoder(VideoCodec::kH264, kDeviceBoundFlags);
  ASSERT_TRUE(decoder.transform);
  ASSERT_TRUE(decoder.async);
  IMFTransform *transform = decoder.transform.get();
  BoundDevice bound = bind_new_device(transform);
  ASSERT_EQ(transform->SetInputType(0, h264_input().get(), 0), S_OK);
  // Without a frame size there is nothing to offer until the stream is seen.
  ComRef<IMFMediaType> offered;
  EXPECT_EQ(transform->GetOutputAvailableType(0, 0, offered.put()), MF_E_NO_MORE_TYPES);
  transform->ProcessMessage(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, 0);
  transform->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0);

  size_t fed = 0;
  bool changed = false;
  std::deque<ComRef<IMFSample>> held;
  std::set<UINT> slices;
  // Feed against requests, take every output and hold its sample, until the
  // pool has no surface left and the decoder stalls.
  for (;;) {
    const MediaEventType event = next_event_within(transform, std::chrono::milliseconds(300));
    if (event == MEUnknown) break;
    if (event == METransformNeedInput && fed < stream.units.size()) {
      ASSERT_EQ(transform->ProcessInput(0, unit_sample(stream.units[fed], fed).get(), 0), S_OK);
      ++fed;
    } else if (event == METransformHaveOutput) {
      MFT_OUTPUT_DATA_BUFFER output{};
      DWORD status = 0;
      const HRESULT hr = transform->ProcessOutput(0, 1, &output, &status);
      if (!changed) {
        // The format comes out first, as a stream change.
        ASSERT_EQ(hr, MF_E_TRANSFORM_STREAM_CHANGE);
        changed = true;
        ASSERT_EQ(transform->GetOutputAvailableType(0, 0, offered.put()), S_OK);
        const TypeShape shape = shape_of(offered.get());
        EXPECT_EQ(shape.width, 320u);
        EXPECT_EQ(shape.height, 192u);
        EXPECT_EQ(shape.aperture.OffsetX.value, 0);
        EXPECT_EQ(shape.aperture.Area.cx, 320);
        EXPECT_EQ(shape.aperture.Area.cy, 180);
        // Taken with access units already queued behind the change.
        EXPECT_EQ(transform->SetOutputType(0, offered.get(), 0), S_OK);
        continue;
      }
      ASSERT_EQ(hr, S_OK);
      ComRef<IMFSample> sample = ComRef<IMFSample>::attach(output.pSample);
      const Surface surface = surface_of(sample.get());
      ASSERT_TRUE(surface.texture);
      D3D11_TEXTURE2D_DESC desc{};
      surface.texture->GetDesc(&desc);
      EXPECT_EQ(desc.ArraySize, AsyncVideoDecoder::kSurfaces);
      EXPECT_EQ(desc.Width, 320u);
      EXPECT_EQ(desc.Height, 192u);
      slices.insert(surface.slice);
      held.push_back(std::move(sample));
    }
  }
  // Every surface is held: the decoder waits rather than overwrite one.
  EXPECT_EQ(held.size(), AsyncVideoDecoder::kSurfaces);
  EXPECT_EQ(slices.size(), AsyncVideoDecoder::kSurfaces);
  EXPECT_LT(fed, stream.units.size());
  // One sample goes: its surface takes the next picture.
  const UINT freed = surface_of(held.front().get()).slice;
  held.pop_front();
  MediaEventType event = MEUnknown;
  do event = next_event_within(transform, std::chrono::seconds(30));
  while (event == METransformNeedInput);
  ASSERT_EQ(event, METransformHaveOutput);
  const Surface next = surface_of(take_sample(transform).get());
  ASSERT_TRUE(next.texture);
  EXPECT_EQ(next.slice, freed);
  // Every surface is held again and the decoder waits: a flush, which takes
  // the lock the wait is made under, still goes through.
  EXPECT_EQ(transform->ProcessMessage(MFT_MESSAGE_COMMAND_FLUSH, 0), S_OK);
}

TEST_F(DecoderTransform, DeviceBoundNeedsADevice) {
  const TestStream &stream = test_stream(kStream);
  ActivatedTransform decoder = activate_decoder(VideoCodec::kH264, kDeviceBoundFlags);
  ASSERT_TRUE(decoder.transform);
  ASSERT_EQ(decoder.transform->SetInputType(0, h264_input(320, 180).get(), 0), S_OK);
  decoder.transform->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0);
  EXPECT_EQ(decoder.transform->ProcessInput(0, unit_sample(stream.units[0], 0).get(), 0),
            MF_E_NOT_INITIALIZED);
}

// Without a device the synchronous kind puts pictures in memory: NV12 of
// the surface size, rows of the surface width. While one waits, input is
// refused.
TEST_F(DecoderTransform, SoftwareRefusesWhileAPictureWaitsAndUsesMemoryWithoutADevice) {
  const TestStream &stream = test_stream(kStream);
  ActivatedTransform decoder = activate_decoder(VideoCodec::kH264, kSoftwareFlags);
  ASSERT_TRUE(decoder.transform);
  ASSERT_FALSE(decoder.async);
  IMFTransform *transform = decoder.transform.get();
  ASSERT_EQ(transform->SetInputType(0, h264_input(320, 180).get(), 0), S_OK);
  ComRef<IMFMediaType> offered;
  ASSERT_EQ(transform->GetOutputAvailableType(0, 0, offered.put()), S_OK);
  EXPECT_EQ(shape_of(offered.get()).height, 192u);
  ASSERT_EQ(transform->SetOutputType(0, offered.get(), 0), S_OK);
  size_t fed = 0;
  HRESULT hr = S_OK;
  while (fed < stream.units.size() &&
         (hr = transform->ProcessInput(0, unit_sample(stream.units[fed], fed).get(), 0)) == S_OK)
    ++fed;
  ASSERT_EQ(hr, MF_E_NOTACCEPTING);
  ComRef<IMFSample> sample = take_sample(transform);
  ASSERT_TRUE(sample);
  EXPECT_FALSE(surface_of(sample.get()).texture);  // no IMFDXGIBuffer
  ComRef<IMFMediaBuffer> buffer;
  ASSERT_EQ(sample->GetBufferByIndex(0, buffer.put()), S_OK);
  BYTE *bytes = nullptr;
  DWORD length = 0;
  ASSERT_EQ(buffer->Lock(&bytes, nullptr, &length), S_OK);
  EXPECT_EQ(length, 320u * 192 * 3 / 2);
  // The first picture's luma, as ffmpeg decodes it.
  const std::vector<uint8_t> &reference = stream.pictures.at(0).i420;
  EXPECT_EQ(std::memcmp(bytes, reference.data(), 320 * 180), 0);
  buffer->Unlock();
  EXPECT_EQ(transform->ProcessInput(0, unit_sample(stream.units[fed], fed).get(), 0), S_OK);
}

}  // namespace
}  // namespace quorix::test
