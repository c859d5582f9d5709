#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/com_ref.h"
#include "platform/emu/testing/test_hooks.h"
#include "platform/mf.h"

namespace {

ComRef<IMFMediaBuffer> buffer_with(const std::string &bytes, DWORD max_length) {
  ComRef<IMFMediaBuffer> buffer;
  EXPECT_EQ(MFCreateMemoryBuffer(max_length, buffer.put()), S_OK);
  BYTE *data = nullptr;
  EXPECT_EQ(buffer->Lock(&data, nullptr, nullptr), S_OK);
  std::memcpy(data, bytes.data(), bytes.size());
  buffer->Unlock();
  EXPECT_EQ(buffer->SetCurrentLength(static_cast<DWORD>(bytes.size())), S_OK);
  return buffer;
}

std::string contents(IMFMediaBuffer *buffer) {
  BYTE *data = nullptr;
  DWORD length = 0;
  EXPECT_EQ(buffer->Lock(&data, nullptr, &length), S_OK);
  std::string bytes(reinterpret_cast<char *>(data), length);
  buffer->Unlock();
  return bytes;
}

// The count the fuzz targets compare before and after a host's calls: every
// object made is counted until its last reference goes, also one another
// object holds.
TEST(LiveComObjects, CountWhatIsMadeUntilItsLastReleaseGoes) {
  const long before = platform::emu::test::live_com_objects();
  ComRef<IMFSample> sample;
  ASSERT_EQ(MFCreateSample(sample.put()), S_OK);
  ComRef<IMFMediaBuffer> buffer = buffer_with("held", 4);
  EXPECT_EQ(platform::emu::test::live_com_objects(), before + 2);
  ASSERT_EQ(sample->AddBuffer(buffer.get()), S_OK);
  buffer.reset();
  EXPECT_EQ(platform::emu::test::live_com_objects(), before + 2);
  sample.reset();
  EXPECT_EQ(platform::emu::test::live_com_objects(), before);
}

TEST(MemoryBuffer, LengthsAndLock) {
  ComRef<IMFMediaBuffer> buffer;
  ASSERT_EQ(MFCreateMemoryBuffer(16, buffer.put()), S_OK);
  DWORD max_length = 0, current = 99;
  BYTE *data = nullptr;
  EXPECT_EQ(buffer->Lock(&data, &max_length, &current), S_OK);
  EXPECT_NE(data, nullptr);
  EXPECT_EQ(max_length, 16u);
  EXPECT_EQ(current, 0u);
  EXPECT_EQ(buffer->Unlock(), S_OK);
  EXPECT_EQ(buffer->SetCurrentLength(17), E_INVALIDARG);
  EXPECT_EQ(buffer->SetCurrentLength(16), S_OK);
  EXPECT_EQ(buffer->GetCurrentLength(&current), S_OK);
  EXPECT_EQ(current, 16u);
}

TEST(Sample, TimesAreMissingUntilSet) {
  ComRef<IMFSample> sample;
  ASSERT_EQ(MFCreateSample(sample.put()), S_OK);
  LONGLONG value = 0;
  EXPECT_EQ(sample->GetSampleTime(&value), MF_E_NO_SAMPLE_TIMESTAMP);
  EXPECT_EQ(sample->GetSampleDuration(&value), MF_E_NO_SAMPLE_DURATION);
  sample->SetSampleTime(-15);
  sample->SetSampleDuration(333333);
  EXPECT_EQ(sample->GetSampleTime(&value), S_OK);
  EXPECT_EQ(value, -15);
  EXPECT_EQ(sample->GetSampleDuration(&value), S_OK);
  EXPECT_EQ(value, 333333);
  EXPECT_EQ(MFGetAttributeUINT32(sample.get(), MFSampleExtension_CleanPoint, 0), 0u);
  sample->SetUINT32(MFSampleExtension_CleanPoint, 1);
  EXPECT_EQ(MFGetAttributeUINT32(sample.get(), MFSampleExtension_CleanPoint, 0), 1u);
}

TEST(Sample, ContiguousBufferJoinsSeveralAndKeepsOne) {
  ComRef<IMFSample> sample;
  ASSERT_EQ(MFCreateSample(sample.put()), S_OK);
  ComRef<IMFMediaBuffer> single;
  EXPECT_EQ(sample->ConvertToContiguousBuffer(single.put()), E_UNEXPECTED);

  ComRef<IMFMediaBuffer> first = buffer_with("abc", 8);
  ASSERT_EQ(sample->AddBuffer(first.get()), S_OK);
  ASSERT_EQ(sample->ConvertToContiguousBuffer(single.put()), S_OK);
  EXPECT_EQ(single.get(), first.get());  // one buffer is already contiguous

  sample->AddBuffer(buffer_with("", 4).get());
  sample->AddBuffer(buffer_with("defg", 4).get());
  DWORD count = 0, total = 0;
  EXPECT_EQ(sample->GetBufferCount(&count), S_OK);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(sample->GetTotalLength(&total), S_OK);
  EXPECT_EQ(total, 7u);
  ComRef<IMFMediaBuffer> joined;
  ASSERT_EQ(sample->ConvertToContiguousBuffer(joined.put()), S_OK);
  EXPECT_EQ(contents(joined.get()), "abcdefg");
  EXPECT_EQ(sample->GetBufferCount(&count), S_OK);
  EXPECT_EQ(count, 1u);  // the joined buffer replaced the parts
  ComRef<IMFMediaBuffer> kept;
  EXPECT_EQ(sample->GetBufferByIndex(0, kept.put()), S_OK);
  EXPECT_EQ(kept.get(), joined.get());
  EXPECT_EQ(sample->GetBufferByIndex(1, kept.put()), E_INVALIDARG);
}

TEST(Sample, HoldsItsBuffersUntilReleased) {
  ComRef<IMFMediaBuffer> buffer = buffer_with("x", 1);
  ComRef<IMFSample> sample;
  ASSERT_EQ(MFCreateSample(sample.put()), S_OK);
  sample->AddBuffer(buffer.get());
  buffer->AddRef();
  EXPECT_EQ(buffer->Release(), 2u);  // ours and the sample's
  EXPECT_EQ(sample.release(), 0u);
  buffer->AddRef();
  EXPECT_EQ(buffer->Release(), 1u);
}

TEST(Sample, CopyToBufferNeedsRoom) {
  ComRef<IMFSample> sample;
  ASSERT_EQ(MFCreateSample(sample.put()), S_OK);
  sample->AddBuffer(buffer_with("abc", 3).get());
  sample->AddBuffer(buffer_with("de", 2).get());
  ComRef<IMFMediaBuffer> small, fits;
  ASSERT_EQ(MFCreateMemoryBuffer(4, small.put()), S_OK);
  ASSERT_EQ(MFCreateMemoryBuffer(5, fits.put()), S_OK);
  EXPECT_EQ(sample->CopyToBuffer(small.get()), MF_E_BUFFERTOOSMALL);
  EXPECT_EQ(sample->CopyToBuffer(fits.get()), S_OK);
  EXPECT_EQ(contents(fits.get()), "abcde");
}

TEST(MediaFoundation, StartupCountsMatchedShutdowns) {
  EXPECT_EQ(MFStartup(0x10070, MFSTARTUP_LITE), MF_E_BAD_STARTUP_VERSION);
  ASSERT_EQ(MFStartup(MF_VERSION, MFSTARTUP_LITE), S_OK);
  ASSERT_EQ(MFStartup(MF_VERSION), S_OK);
  EXPECT_EQ(MFShutdown(), S_OK);
  EXPECT_EQ(MFShutdown(), S_OK);
}

}  // namespace
