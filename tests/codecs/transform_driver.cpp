#include "codecs/transform_driver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "codecs/synthetic_video.h"

namespace quorix::test {

namespace {

// The first transform of the enumeration, activated (and unlocked when asynchronous).
ActivatedTransform activate_first_listed(const GUID &category, const MFT_REGISTER_TYPE_INFO *input,
                                         const MFT_REGISTER_TYPE_INFO *output, UINT32 flags) {
  ActivatedTransform result;
  IMFActivate **activates = nullptr;
  UINT32 count = 0;
  HRESULT hr = MFTEnumEx(category, flags, input, output, &activates, &count);
  if (FAILED(hr) || count == 0) {
    ADD_FAILURE() << "MFTEnumEx found no transform, hr " << std::hex << hr;
    return result;
  }
  IMFActivate *first = activates[0];
  wchar_t *name = nullptr;
  UINT32 length = 0;
  if (SUCCEEDED(first->GetAllocatedString(MFT_FRIENDLY_NAME_Attribute, &name, &length))) {
    for (UINT32 i = 0; i < length; ++i) result.name += static_cast<char>(name[i]);
    CoTaskMemFree(name);
  }
  UINT32 async = 0;
  first->GetUINT32(MF_TRANSFORM_ASYNC, &async);
  result.async = async != 0;
  hr = first->ActivateObject(IID_IMFTransform, result.transform.put_void());
  EXPECT_TRUE(SUCCEEDED(hr)) << std::hex << hr;
  for (UINT32 i = 0; i < count; ++i) activates[i]->Release();
  CoTaskMemFree(activates);
  if (result.transform && result.async) {
    ComRef<IMFAttributes> attributes;
    EXPECT_EQ(result.transform->GetAttributes(attributes.put()), S_OK);
    if (attributes) attributes->SetUINT32(MF_TRANSFORM_ASYNC_UNLOCK, 1);
  }
  return result;
}

GUID codec_subtype(VideoCodec codec) {
  return codec == VideoCodec::kHevc ? MFVideoFormat_HEVC : MFVideoFormat_H264;
}

}  // namespace

ActivatedTransform activate_encoder(VideoCodec codec, UINT32 flags) {
  const MFT_REGISTER_TYPE_INFO output{MFMediaType_Video, codec_subtype(codec)};
  return activate_first_listed(MFT_CATEGORY_VIDEO_ENCODER, nullptr, &output, flags);
}

ActivatedTransform activate_decoder(VideoCodec codec, UINT32 flags) {
  const MFT_REGISTER_TYPE_INFO input{MFMediaType_Video, codec_subtype(codec)};
  const MFT_REGISTER_TYPE_INFO output{MFMediaType_Video, MFVideoFormat_NV12};
  return activate_first_listed(MFT_CATEGORY_VIDEO_DECODER, &input, &output, flags);
}

ComRef<IMFMediaType> make_output_type(const StreamFormat &f) {
  ComRef<IMFMediaType> type;
  EXPECT_EQ(MFCreateMediaType(type.put()), S_OK);
  if (!type) return type;
  type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
  type->SetGUID(MF_MT_SUBTYPE,
                f.codec == VideoCodec::kHevc ? MFVideoFormat_HEVC : MFVideoFormat_H264);
  type->SetUINT32(MF_MT_AVG_BITRATE, f.bitrate);
  type->SetUINT32(MF_MT_INTERLACE_MODE, MFVideoInterlace_Progressive);
  MFSetAttributeSize(type.get(), MF_MT_FRAME_SIZE, f.width, f.height);
  MFSetAttributeRatio(type.get(), MF_MT_FRAME_RATE, f.fps_num, f.fps_den);
  MFSetAttributeRatio(type.get(), MF_MT_PIXEL_ASPECT_RATIO, 1, 1);
  type->SetUINT32(MF_MT_MPEG2_PROFILE, f.profile);
  return type;
}

ComRef<IMFMediaType> make_input_type(const StreamFormat &f, int stride) {
  ComRef<IMFMediaType> type;
  EXPECT_EQ(MFCreateMediaType(type.put()), S_OK);
  if (!type) return type;
  type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
  type->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_NV12);
  type->SetUINT32(MF_MT_INTERLACE_MODE, MFVideoInterlace_Progressive);
  MFSetAttributeSize(type.get(), MF_MT_FRAME_SIZE, f.width, f.height);
  MFSetAttributeRatio(type.get(), MF_MT_FRAME_RATE, f.fps_num, f.fps_den);
  MFSetAttributeRatio(type.get(), MF_MT_PIXEL_ASPECT_RATIO, 1, 1);
  if (stride > 0) type->SetUINT32(MF_MT_DEFAULT_STRIDE, static_cast<UINT32>(stride));
  return type;
}

void configure(IMFTransform *transform, const StreamFormat &f, bool low_latency, UINT32 b_frames) {
  ASSERT_EQ(transform->SetOutputType(0, make_output_type(f).get(), 0), S_OK);
  const int stride = (f.width % 2) ? f.width + 1 : 0;
  ASSERT_EQ(transform->SetInputType(0, make_input_type(f, stride).get(), 0), S_OK);
  ComRef<ICodecAPI> codec_api;
  ASSERT_EQ(transform->QueryInterface(IID_ICodecAPI, codec_api.put_void()), S_OK);
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BOOL;
  value.boolVal = low_latency ? VARIANT_TRUE : VARIANT_FALSE;
  EXPECT_EQ(codec_api->SetValue(&CODECAPI_AVLowLatencyMode, &value), S_OK);
  value.vt = VT_UI4;
  value.ulVal = b_frames;
  EXPECT_EQ(codec_api->SetValue(&CODECAPI_AVEncMPVDefaultBPictureCount, &value), S_OK);
}

namespace {

ComRef<IMFSample> sample_around(ComRef<IMFMediaBuffer> buffer, LONGLONG time, LONGLONG duration) {
  ComRef<IMFSample> sample;
  EXPECT_EQ(MFCreateSample(sample.put()), S_OK);
  if (!sample || !buffer) return {};
  EXPECT_EQ(sample->AddBuffer(buffer.get()), S_OK);
  sample->SetSampleTime(time);
  sample->SetSampleDuration(duration);
  return sample;
}

}  // namespace

ComRef<IMFSample> make_nv12_sample(const StreamFormat &f, int frame, LONGLONG time,
                                   LONGLONG duration) {
  const int stride = (f.width + 1) & ~1;
  const std::vector<uint8_t> block = synthetic_nv12(f.width, f.height, stride, frame);
  ComRef<IMFMediaBuffer> buffer;
  EXPECT_EQ(MFCreateMemoryBuffer(static_cast<DWORD>(block.size()), buffer.put()), S_OK);
  if (!buffer) return {};
  BYTE *data = nullptr;
  DWORD max_length = 0, length = 0;
  EXPECT_EQ(buffer->Lock(&data, &max_length, &length), S_OK);
  if (data) std::memcpy(data, block.data(), block.size());
  buffer->Unlock();
  buffer->SetCurrentLength(static_cast<DWORD>(block.size()));
  return sample_around(std::move(buffer), time, duration);
}

ComRef<IMFSample> make_texture_sample(ID3D11Device *device, const StreamFormat &f, int frame,
                                      LONGLONG time, LONGLONG duration) {
  const std::vector<uint8_t> block = synthetic_nv12(f.width, f.height, f.width, frame);
  const CD3D11_TEXTURE2D_DESC desc(DXGI_FORMAT_NV12, static_cast<UINT>(f.width),
                                   static_cast<UINT>(f.height), 1, 1, D3D11_BIND_RENDER_TARGET);
  D3D11_SUBRESOURCE_DATA initial{block.data(), static_cast<UINT>(f.width), 0};
  ComRef<ID3D11Texture2D> texture;
  EXPECT_EQ(device->CreateTexture2D(&desc, &initial, texture.put()), S_OK);
  if (!texture) return {};
  ComRef<IMFMediaBuffer> buffer;
  EXPECT_EQ(MFCreateDXGISurfaceBuffer(IID_ID3D11Texture2D, texture.get(), 0, FALSE, buffer.put()),
            S_OK);
  return sample_around(std::move(buffer), time, duration);
}

bool take_output(IMFTransform *transform, OutputPacket &packet) {
  MFT_OUTPUT_DATA_BUFFER output{};
  DWORD status = 0;
  const HRESULT hr = transform->ProcessOutput(0, 1, &output, &status);
  if (output.pEvents) output.pEvents->Release();
  if (hr == MF_E_TRANSFORM_NEED_MORE_INPUT) {
    EXPECT_EQ(output.pSample, nullptr);
    return false;
  }
  EXPECT_EQ(hr, S_OK) << std::hex << hr;
  if (FAILED(hr) || !output.pSample) return false;
  ComRef<IMFSample> sample = ComRef<IMFSample>::attach(output.pSample);
  ComRef<IMFMediaBuffer> buffer;
  EXPECT_EQ(sample->ConvertToContiguousBuffer(buffer.put()), S_OK);
  BYTE *data = nullptr;
  DWORD max_length = 0, length = 0;
  if (buffer && SUCCEEDED(buffer->Lock(&data, &max_length, &length))) {
    packet.data.assign(data, data + length);
    buffer->Unlock();
  }
  packet.time = -1;
  packet.duration = -1;
  sample->GetSampleTime(&packet.time);
  sample->GetSampleDuration(&packet.duration);
  UINT32 clean = 0;
  packet.clean_point = SUCCEEDED(sample->GetUINT32(MFSampleExtension_CleanPoint, &clean)) && clean;
  return true;
}

ComRef<IMFMediaEvent> wait_event(IMFTransform *transform) {
  ComRef<IMFMediaEventGenerator> events;
  if (FAILED(transform->QueryInterface(IID_IMFMediaEventGenerator, events.put_void()))) return {};
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < give_up) {
    ComRef<IMFMediaEvent> event;
    const HRESULT hr = events->GetEvent(MF_EVENT_FLAG_NO_WAIT, event.put());
    if (hr != MF_E_NO_EVENTS_AVAILABLE) return event;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ADD_FAILURE() << "no event within a minute";
  return {};
}

MediaEventType type_of(IMFMediaEvent *event) {
  MediaEventType type = MEUnknown;
  if (event) event->GetType(&type);
  return type;
}

std::vector<uint8_t> concatenated(const std::vector<OutputPacket> &packets) {
  std::vector<uint8_t> stream;
  for (const OutputPacket &packet : packets) {
    stream.insert(stream.end(), packet.data.begin(), packet.data.end());
  }
  return stream;
}

std::vector<uint8_t> sequence_header_of(IMFTransform *transform) {
  ComRef<IMFMediaType> type;
  EXPECT_EQ(transform->GetOutputCurrentType(0, type.put()), S_OK);
  std::vector<uint8_t> header;
  UINT32 size = 0;
  if (type && SUCCEEDED(type->GetBlobSize(MF_MT_MPEG_SEQUENCE_HEADER, &size)) && size > 0) {
    header.resize(size);
    EXPECT_EQ(type->GetBlob(MF_MT_MPEG_SEQUENCE_HEADER, header.data(), size, &size), S_OK);
  }
  return header;
}

ComRef<ID3D11Device> new_device() {
  ComRef<ID3D11Device> device;
  const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0};
  EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, levels, 1,
                              D3D11_SDK_VERSION, device.put(), nullptr, nullptr),
            S_OK);
  return device;
}

BoundDevice bind_new_device(IMFTransform *transform) {
  BoundDevice bound;
  bound.device = new_device();
  UINT token = 0;
  EXPECT_EQ(MFCreateDXGIDeviceManager(&token, bound.manager.put()), S_OK);
  if (!bound.device || !bound.manager) return bound;
  EXPECT_EQ(bound.manager->ResetDevice(bound.device.get(), token), S_OK);
  EXPECT_EQ(transform->ProcessMessage(MFT_MESSAGE_SET_D3D_MANAGER,
                                      reinterpret_cast<ULONG_PTR>(bound.manager.get())),
            S_OK);
  return bound;
}

}  // namespace quorix::test
