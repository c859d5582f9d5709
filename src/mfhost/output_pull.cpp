#include "mfhost/output_pull.h"

#include <cstring>

namespace quorix::mfhost {
namespace {

constexpr DWORD kTransformProvidesSamples =
    MFT_OUTPUT_STREAM_PROVIDES_SAMPLES | MFT_OUTPUT_STREAM_CAN_PROVIDE_SAMPLES;

}  // namespace

bool OutputPull::supply_sample(IMFTransform *transform, DWORD default_size) noexcept {
  MFT_OUTPUT_STREAM_INFO info{};
  if (FAILED(transform->GetOutputStreamInfo(0, &info))) info = MFT_OUTPUT_STREAM_INFO{};
  if ((info.dwFlags & kTransformProvidesSamples) != 0) return true;
  ComRef<IMFSample> made;
  if (FAILED(MFCreateSample(made.put())) || !made) return false;
  ComRef<IMFMediaBuffer> buffer;
  const DWORD size = info.cbSize != 0 ? info.cbSize : default_size;
  if (FAILED(MFCreateMemoryBuffer(size, buffer.put())) || !buffer) return false;
  made->AddBuffer(buffer.get());
  supplied_ = std::move(made);
  return true;
}

HRESULT OutputPull::process(IMFTransform *transform) noexcept {
  MFT_OUTPUT_DATA_BUFFER output{};
  output.dwStreamID = 0;
  output.pSample = supplied_.get();
  DWORD status = 0;
  const HRESULT hr = transform->ProcessOutput(0, 1, &output, &status);
  if (output.pSample && output.pSample != supplied_.get())
    produced_ = ComRef<IMFSample>::attach(output.pSample);
  events_ = ComRef<IMFCollection>::attach(output.pEvents);
  result_ = output.pSample;
  return hr;
}

void OutputPull::release() noexcept {
  result_ = nullptr;
  produced_.reset();
  supplied_.reset();
  events_.reset();
}

SampleBytes copy_sample_bytes(IMFSample *sample) noexcept {
  SampleBytes copy;
  ComRef<IMFMediaBuffer> buffer;
  if (FAILED(sample->ConvertToContiguousBuffer(buffer.put())) || !buffer) return copy;
  BYTE *bytes = nullptr;
  DWORD length = 0;
  if (FAILED(buffer->Lock(&bytes, nullptr, &length))) return copy;
  if (length != 0 && bytes) {
    copy.data.reset(static_cast<uint8_t *>(std::malloc(length)));
    if (copy.data) {
      std::memcpy(copy.data.get(), bytes, length);
      copy.size = length;
    }
  }
  buffer->Unlock();
  return copy;
}

}  // namespace quorix::mfhost
