// Submission of one NV12 frame from the host's memory.
#include <cstring>

#include "mfenc/event_waits.h"
#include "mfenc/messages.h"
#include "mfenc/nv12_layout.h"
#include "mfenc/operations.h"
#include "mfenc/sample_submission.h"
#include "mfhost/hresult_text.h"

namespace quorix::mfenc {
namespace {

using mfhost::hresult_bits;

// Copies the frame into a new memory buffer; null (with the reason noted)
// on failure.
ComRef<IMFMediaBuffer> copy_into_buffer(mfhost::LastErrorText &error, const uint8_t *data,
                                        DWORD size) {
  ComRef<IMFMediaBuffer> buffer;
  HRESULT hr = MFCreateMemoryBuffer(size, buffer.put());
  if (FAILED(hr) || !buffer) {
    error.set(messages::kCreateMemoryBuffer, hresult_bits(hr));
    return {};
  }
  BYTE *bytes = nullptr;
  hr = buffer->Lock(&bytes, nullptr, nullptr);
  if (FAILED(hr) || !bytes) {
    error.set(messages::kBufferLock, hresult_bits(hr));
    return {};
  }
  std::memcpy(bytes, data, size);
  buffer->Unlock();
  buffer->SetCurrentLength(size);
  return buffer;
}

}  // namespace

int32_t send_nv12(VideoEncoderShim *encoder, const uint8_t *data, int32_t size,
                  int64_t timestamp_us, int32_t clean_point) noexcept {
  if (!encoder || !data) return -1;
  EncoderCore &core = encoder->core;
  mfhost::LastErrorText &error = core.import_error;
  error.clear();
  Nv12Layout layout = nv12_layout(core.width, core.height);
  if (size < layout.required_size) {
    error.set(messages::kNv12TooSmall, size, layout.required_size, core.width, core.height,
              layout.stride, layout.chroma_rows);
    return -1;
  }
  restart_stream(core);

  ComRef<IMFMediaBuffer> buffer =
      copy_into_buffer(error, data, static_cast<DWORD>(layout.required_size));
  if (!buffer) return -1;
  ComRef<IMFSample> sample = sample_around(core, std::move(buffer));
  if (!sample) return -1;
  const int32_t result = submit_sample(core, std::move(sample), timestamp_us, clean_point,
                                       {messages::kNv12NotAccepting, messages::kNv12ProcessInput});
  if (result != 0) return result;
  encoder->gpu_input.last_submitted_texture.reset();
  return 0;
}

}  // namespace quorix::mfenc
