// The platform's AAC transforms at the transform interface: the caller
// supplies every output sample (sized by cbSize) and a sample too small keeps
// the output for the next call; the encoder takes only the documented types
// and writes the AudioSpecificConfig into the output type the caller sets.
#include <gtest/gtest.h>

#include <vector>

#include "common/com_ref.h"
#include "platform/codecs/aac_decoder_transform.h"
#include "platform/codecs/aac_encoder_transform.h"
#include "platform_session.h"
#include "support/test_paths.h"

namespace quorix::test {
namespace {

ComRef<IMFMediaType> audio_type(REFGUID subtype, UINT32 rate, UINT32 channels) {
  ComRef<IMFMediaType> type;
  EXPECT_EQ(MFCreateMediaType(type.put()), S_OK);
  type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
  type->SetGUID(MF_MT_SUBTYPE, subtype);
  type->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, rate);
  type->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, channels);
  return type;
}

ComRef<IMFSample> sample_of(DWORD capacity, const std::vector<uint8_t> &bytes = {}) {
  ComRef<IMFSample> sample;
  ComRef<IMFMediaBuffer> buffer;
  EXPECT_EQ(MFCreateSample(sample.put()), S_OK);
  EXPECT_EQ(MFCreateMemoryBuffer(capacity, buffer.put()), S_OK);
  BYTE *data = nullptr;
  buffer->Lock(&data, nullptr, nullptr);
  std::copy(bytes.begin(), bytes.end(), data);
  buffer->Unlock();
  buffer->SetCurrentLength(static_cast<DWORD>(bytes.size()));
  sample->AddBuffer(buffer.get());
  return sample;
}

HRESULT pull(IMFTransform *transform, IMFSample *sample) {
  MFT_OUTPUT_DATA_BUFFER output{};
  output.pSample = sample;
  DWORD status = 0;
  return transform->ProcessOutput(0, 1, &output, &status);
}

using AacTransforms = PlatformSession;

TEST_F(AacTransforms, EncoderTakesTheDocumentedTypesAndWritesTheConfigIntoTheOutputType) {
  ComRef<IMFTransform> encoder;
  ASSERT_EQ(platform::codecs::create_aac_encoder_transform(encoder.put()), S_OK);
  ComRef<IMFMediaType> pcm = audio_type(MFAudioFormat_PCM, 48000, 2);
  pcm->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, 16);
  ASSERT_EQ(encoder->SetInputType(0, pcm.get(), 0), S_OK);
  // The output types it offers: the four bitrates at the input's format.
  std::vector<UINT32> offered;
  for (DWORD i = 0;; ++i) {
    ComRef<IMFMediaType> type;
    if (encoder->GetOutputAvailableType(0, i, type.put()) != S_OK) break;
    UINT32 bytes = 0;
    type->GetUINT32(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, &bytes);
    offered.push_back(bytes);
  }
  EXPECT_EQ(offered, (std::vector<UINT32>{24000, 20000, 16000, 12000}));
  const struct {
    UINT32 rate, channels, bytes_per_second, payload;
    HRESULT result;
  } cases[] = {{32000, 2, 16000, 0, MF_E_INVALIDMEDIATYPE},
               {48000, 6, 16000, 0, MF_E_INVALIDMEDIATYPE},
               {48000, 2, 8000, 0, MF_E_INVALIDMEDIATYPE},
               {48000, 2, 16000, 1, MF_E_INVALIDMEDIATYPE},
               {44100, 2, 16000, 0, MF_E_INVALIDMEDIATYPE},  // not the input's rate
               {48000, 2, 16000, 0, S_OK}};
  for (const auto &c : cases) {
    ComRef<IMFMediaType> aac = audio_type(MFAudioFormat_AAC, c.rate, c.channels);
    aac->SetUINT32(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, c.bytes_per_second);
    aac->SetUINT32(MF_MT_AAC_PAYLOAD_TYPE, c.payload);
    EXPECT_EQ(encoder->SetOutputType(0, aac.get(), 0), c.result) << c.rate << " " << c.channels;
    UINT32 size = 0;
    const bool has_user_data = SUCCEEDED(aac->GetBlobSize(MF_MT_USER_DATA, &size));
    EXPECT_EQ(has_user_data, c.result == S_OK);
    if (has_user_data) {
      std::vector<uint8_t> data(size);
      aac->GetBlob(MF_MT_USER_DATA, data.data(), size, nullptr);
      ASSERT_GE(size, 14u);
      EXPECT_EQ(data[0], 0);      // payload type: raw
      EXPECT_EQ(data[12], 0x11);  // AAC-LC, 48 kHz
      EXPECT_EQ(data[13], 0x90);  // stereo
    }
  }
  MFT_OUTPUT_STREAM_INFO info{};
  ASSERT_EQ(encoder->GetOutputStreamInfo(0, &info), S_OK);
  EXPECT_EQ(
      info.dwFlags & (MFT_OUTPUT_STREAM_PROVIDES_SAMPLES | MFT_OUTPUT_STREAM_CAN_PROVIDE_SAMPLES),
      0u);
  EXPECT_EQ(info.cbSize, 1536u);
  // 16-bit input at 24 bits a sample is refused too.
  pcm->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, 24);
  EXPECT_EQ(encoder->SetInputType(0, pcm.get(), 0), MF_E_INVALIDMEDIATYPE);
}

TEST_F(AacTransforms, DecoderFillsTheCallersSampleAndKeepsTheBlockWhenItIsTooSmall) {
  ComRef<IMFTransform> decoder;
  ASSERT_EQ(platform::codecs::create_aac_decoder_transform(decoder.put()), S_OK);
  ComRef<IMFMediaType> aac = audio_type(MFAudioFormat_AAC, 48000, 2);
  const std::vector<uint8_t> user_data = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x11, 0x90};
  aac->SetBlob(MF_MT_USER_DATA, user_data.data(), static_cast<UINT32>(user_data.size()));
  ASSERT_EQ(decoder->SetInputType(0, aac.get(), 0), S_OK);
  ComRef<IMFMediaType> out;
  ASSERT_EQ(decoder->GetOutputAvailableType(0, 0, out.put()), S_OK);
  ASSERT_EQ(decoder->SetOutputType(0, out.get(), 0), S_OK);
  MFT_OUTPUT_STREAM_INFO info{};
  ASSERT_EQ(decoder->GetOutputStreamInfo(0, &info), S_OK);
  EXPECT_EQ(info.cbSize, 2048u * 2 * 4);
  EXPECT_EQ(info.dwFlags & MFT_OUTPUT_STREAM_PROVIDES_SAMPLES, 0u);
  // The first unit of 48 kHz stereo AAC-LC made by ffmpeg (behind a 7-byte
  // ADTS header).
  const std::vector<uint8_t> file = read_file(source_path("tests/data/audio/tone_48k_stereo.aac"));
  ASSERT_GT(file.size(), 7u);
  const size_t frame_length = (size_t{file[3]} & 3) << 11 | size_t{file[4]} << 3 | file[5] >> 5;
  ComRef<IMFSample> unit = sample_of(
      static_cast<DWORD>(frame_length),
      std::vector<uint8_t>(file.begin() + 7, file.begin() + static_cast<ptrdiff_t>(frame_length)));
  unit->SetSampleTime(1000);
  ASSERT_EQ(decoder->ProcessInput(0, unit.get(), 0), S_OK);
  EXPECT_EQ(decoder->ProcessInput(0, unit.get(), 0), MF_E_NOTACCEPTING);
  EXPECT_EQ(pull(decoder.get(), nullptr), E_INVALIDARG);
  ComRef<IMFSample> small = sample_of(100);
  EXPECT_EQ(pull(decoder.get(), small.get()), MF_E_BUFFERTOOSMALL);
  ComRef<IMFSample> room = sample_of(info.cbSize);
  ASSERT_EQ(pull(decoder.get(), room.get()), S_OK);
  DWORD length = 0;
  room->GetTotalLength(&length);
  EXPECT_EQ(length, 1024u * 2 * 4);
  LONGLONG time = 0, duration = 0;
  EXPECT_EQ(room->GetSampleTime(&time), S_OK);
  EXPECT_EQ(time, 1000);
  EXPECT_EQ(room->GetSampleDuration(&duration), S_OK);
  EXPECT_EQ(duration, 213333);
  EXPECT_EQ(pull(decoder.get(), room.get()), MF_E_TRANSFORM_NEED_MORE_INPUT);
}

}  // namespace
}  // namespace quorix::test
